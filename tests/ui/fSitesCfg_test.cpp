// The site dialog over an engine's sites: the grid of check boxes, the options, the beta password,
// and ConfigureSites with what it saves in "qlUpdate.cfg" and the product INI.
#include "fSitesCfg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "../updater/EngineFixture.h"
#include "CorButton.h"
#include "IniFiles.h"
#include "StrGrids.h"
#include "uAccessCode.h"

namespace {

std::string S(const QString& text) {
    return text.toStdString();
}

void ClickCheckBox(TStringGridCb& grid, int row) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.model()->index(row, 1)).center());
}

// Clicks the box itself, where a click toggles it.
void Click(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

std::vector<bool> Ticks(const TStringGridCb& grid) {
    std::vector<bool> ticks;
    for (int row = 1; row < grid.RowCount(); ++row) ticks.push_back(grid.CheckBox(1, row)->Checked);
    return ticks;
}

class SiteDialog : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        TransferProtocol("HTTP");
        host.enterCode = [this](const std::string& caption, const std::string& prompt) {
            prompts.push_back(caption + ": " + prompt);
            return entry;
        };
    }
    TdmUpdate& ThreeSites(const std::string& beta = "") {
        Config(
            "[CorQuillet.exe]\r\n"
            "FTPDir0=ftp://joe:secret@ftp.zero.example:2121/pub/\r\n"
            "HTTPDir0=http://www.zero.example/rel/\r\n"
            "FTPDir1=ftp://ftp.one.example/\r\nHTTPDir1=https://user@one.example:8443/x/\r\n"
            "HTTPDir2=http://two.example/\r\nUPIN=AB1234\r\n" +
            beta);
        return MakeEngine();
    }
    // Runs ConfigureSites with drive working the dialog once it shows.
    int Configure(TdmUpdate& engine, const std::function<void(TfmSitesCfg&)>& drive) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TfmSitesCfg*>(QApplication::activeModalWidget());
            if (!dialog) return ADD_FAILURE() << "no dialog";
            drive(*dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                dialog->reject();
            }
        });
        return ConfigureSites(engine);
    }
    std::string Cfg() const { return TempDir::Read(programDir + "qlUpdate.cfg"); }
    std::string ProductIni() const { return TempDir::Read(programDir + "CorQuillet.ini"); }

    RecordingPresenter messages;
    std::optional<std::string> entry;  // what the user types at the password prompt
    std::vector<std::string> prompts;
};

TEST_F(SiteDialog, TheGridShowsEachSitesHostsAndTicksTheCurrentOne) {
    TdmUpdate& engine = ThreeSites();
    TfmSitesCfg dialog(engine);
    dialog.SiteIndex = 1;
    dialog.LoadGrid();
    dialog.show();
    EXPECT_EQ(S(dialog.windowTitle()), "Site Config");
    const TStringGridCb& grid = *dialog.sgSites;
    ASSERT_EQ(grid.ColCount(), 4);
    ASSERT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(grid.FixedCols(), 1);
    EXPECT_EQ(grid.DefaultRowHeight(), 17);
    EXPECT_TRUE(grid.ColSizing());
    std::vector<int> widths;
    for (int col = 0; col < 4; ++col) widths.push_back(grid.columnWidth(col));
    EXPECT_EQ(widths, (std::vector<int>{20, 20, 170, 170}));
    const std::vector<std::vector<std::string>> cells = {
        {"", "", "FTP", "HTTP"},
        {"1", "", "ftp.zero.example", "www.zero.example"},
        {"2", "", "ftp.one.example", "one.example"},
        {"3", "", "", "two.example"},
    };
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(grid.Cells(col, row), cells[row][col]) << col << "," << row;
    EXPECT_EQ(grid.CheckBox(1, 0), nullptr);
    EXPECT_EQ(Ticks(grid), (std::vector<bool>{false, true, false}));

    // Loading again starts from an empty grid.
    engine.Sites().Delete(2);
    dialog.SiteIndex = 0;
    dialog.LoadGrid();
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(Ticks(grid), (std::vector<bool>{true, false}));
}

TEST_F(SiteDialog, TickingARowUnticksTheOthersAndSaveAnswersIt) {
    TfmSitesCfg dialog(ThreeSites());
    dialog.SiteIndex = 0;
    dialog.LoadGrid();
    dialog.show();
    ClickCheckBox(*dialog.sgSites, 3);
    EXPECT_EQ(Ticks(*dialog.sgSites), (std::vector<bool>{false, false, true}));
    ClickCheckBox(*dialog.sgSites, 3);
    EXPECT_EQ(Ticks(*dialog.sgSites), (std::vector<bool>{false, false, true}))
        << "a click on the ticked row keeps it ticked";
    dialog.cbTryOtherSites->setChecked(true);
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(dialog.SiteIndex, 2);
    EXPECT_TRUE(dialog.TryOtherSites);
    EXPECT_FALSE(dialog.ForceBeta);
}

TEST_F(SiteDialog, TheBetaBoxFollowsItsInputs) {
    TdmUpdate& engine = ThreeSites();
    struct Case {
        bool betaAvailable, forceBeta, tryOtherSites;
        bool visible, checked, enabled;
    } cases[] = {
        {false, false, true, false, false, true},
        {true, false, false, true, false, true},
        {true, true, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.betaAvailable) + std::to_string(c.forceBeta));
        TfmSitesCfg dialog(engine);
        dialog.BetaAvailable = c.betaAvailable;
        dialog.ForceBeta = c.forceBeta;
        dialog.TryOtherSites = c.tryOtherSites;
        dialog.LoadGrid();
        dialog.show();
        EXPECT_EQ(S(dialog.gbOptions->title()), "Options");
        EXPECT_EQ(S(dialog.cbTryOtherSites->text()), "On error try other sites");
        EXPECT_EQ(S(dialog.cbForceBeta->text()), "Force redirect to beta site");
        EXPECT_EQ(dialog.cbTryOtherSites->isChecked(), c.tryOtherSites);
        EXPECT_EQ(dialog.cbForceBeta->isVisible(), c.visible);
        EXPECT_EQ(dialog.cbForceBeta->isChecked(), c.checked);
        EXPECT_EQ(dialog.cbForceBeta->isEnabled(), c.enabled);
        EXPECT_EQ(S(dialog.btnSave->text()), "Save");
        EXPECT_EQ(S(dialog.btnCancel->text()), "Cancel");
    }
    EXPECT_TRUE(prompts.empty()) << "loading asks for no password";
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SiteDialog, TickingForceBetaNeedsThePasswordAndAYes) {
    TdmUpdate& engine = ThreeSites();
    const std::string confirm =
        "Once enabled you cannot undo this setting. Are you sure you want to continue?";
    struct Case {
        const char* name;
        std::optional<std::string> entry;
        int confirmation;
        bool ticked;
        std::vector<std::string> said;
    } cases[] = {
        {"cancelled prompt", std::nullopt, mrYes, false, {"Incorrect password"}},
        {"accepted, then No", CurrentSpecialAccessCode(), mrNo, false, {confirm}},
        {"accepted, then Yes", CurrentSpecialAccessCode(), mrYes, true, {confirm}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entry = c.entry;
        prompts.clear();
        messages.shown.clear();
        messages.answer = [&](const std::string&) { return c.confirmation; };
        TfmSitesCfg dialog(engine);
        dialog.BetaAvailable = true;
        dialog.LoadGrid();
        dialog.show();
        Click(dialog.cbForceBeta);
        EXPECT_EQ(prompts,
                  (std::vector<std::string>{"Use Beta Site: Enter password to use Beta updates"}));
        EXPECT_EQ(messages.shown, c.said);
        EXPECT_EQ(dialog.cbForceBeta->isChecked(), c.ticked);
        if (!c.ticked) continue;
        prompts.clear();
        messages.shown.clear();
        Click(dialog.cbForceBeta);
        EXPECT_FALSE(dialog.cbForceBeta->isChecked());
        EXPECT_TRUE(prompts.empty() && messages.shown.empty()) << "unticking asks nothing";
    }
}

TEST_F(SiteDialog, ConfigureSitesSavesTheChoices) {
    TdmUpdate& engine = ThreeSites("BetaAvailible=1\r\n");
    entry = CurrentSpecialAccessCode();
    messages.answer = [](const std::string&) { return mrYes; };
    EXPECT_EQ(
        Configure(engine,
                  [&](TfmSitesCfg& dialog) {
                      EXPECT_EQ(Ticks(*dialog.sgSites), (std::vector<bool>{true, false, false}));
                      EXPECT_TRUE(dialog.cbForceBeta->isVisible());
                      ClickCheckBox(*dialog.sgSites, 3);
                      Click(dialog.cbTryOtherSites);
                      Click(dialog.cbForceBeta);
                      QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
                  }),
        mrOk);
    EXPECT_EQ(engine.State().SiteIndex, 0);
    EXPECT_EQ(engine.Sites().GetCol3(0), "http://two.example/") << "the chosen site goes first";
    EXPECT_TRUE(engine.State().TryOtherSites);
    TIniFile cfg(programDir + "qlUpdate.cfg");
    // The file keeps the dialog's order; only the run's list starts with the chosen site.
    EXPECT_EQ(cfg.ReadString("CorQuillet.exe", "HTTPDir2", ""), "http://two.example/");
    EXPECT_EQ(cfg.ReadString("CorQuillet.exe", "FTPDir0", ""),
              "ftp://joe:secret@ftp.zero.example:2121/pub/");
    EXPECT_EQ(cfg.ReadString("CorQuillet.exe", "UPIN", "gone"), "gone");
    EXPECT_EQ(cfg.ReadString("CorQuillet.exe", "ForceBeta", ""), "1");
    EXPECT_EQ(cfg.ReadString("CorQuillet.exe", "BetaAvailible", ""), "1");
    EXPECT_EQ(
        TIniFile(programDir + "CorQuillet.ini").ReadString("SoftwareUpdates", "TryOtherSites", ""),
        "1");
}

TEST_F(SiteDialog, CancelSavesNothing) {
    TdmUpdate& engine = ThreeSites();
    engine.Context().State.SiteIndex = 2;
    const std::string cfg = Cfg(), ini = ProductIni();
    EXPECT_EQ(
        Configure(engine,
                  [&](TfmSitesCfg& dialog) {
                      EXPECT_EQ(Ticks(*dialog.sgSites), (std::vector<bool>{false, false, true}));
                      EXPECT_FALSE(dialog.cbForceBeta->isVisible());
                      ClickCheckBox(*dialog.sgSites, 1);
                      Click(dialog.cbTryOtherSites);
                      QTest::keyClick(&dialog, Qt::Key_Escape);
                  }),
        mrCancel);
    EXPECT_EQ(Cfg(), cfg);
    EXPECT_EQ(ProductIni(), ini);
    EXPECT_EQ(engine.State().SiteIndex, 2);
    EXPECT_EQ(engine.Sites().GetCol3(0), "http://www.zero.example/rel/");
}

}  // namespace
