#include "fSitesCfg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "CorButton.h"
#include "CorvDlg.h"
#include "StrGrids.h"
#include "dUpdate.h"
#include "uFileTransfer.h"

namespace {

constexpr int kCheckCol = 1;
constexpr int kColWidths[] = {20, 20, 170, 170};

}  // namespace

TfmSitesCfg::TfmSitesCfg(TdmUpdate& engine, QWidget* owner)
    : TCorFormNoDB(owner), Sites(engine.Sites()), engine_(engine) {
    setObjectName("fmSitesCfg");
    setWindowTitle("Site Config");
    auto* layout = new QVBoxLayout(this);

    sgSites = new TStringGridCb(this);
    sgSites->setObjectName("sgSites");
    sgSites->SetColCount(4);
    sgSites->SetFixedRows(1);
    sgSites->SetFixedCols(1);
    sgSites->SetDefaultRowHeight(17);
    for (int col = 0; col < 4; ++col) sgSites->SetColWidth(col, kColWidths[col]);
    sgSites->SetColSizing(true);
    sgSites->OnCbClick = [this](TStringGridCb*, int, bool, int row) {
        RunGuarded(this, [&] { SiteCheckClick(row); });
    };
    layout->addWidget(sgSites, 1);

    gbOptions = new QGroupBox("Options", this);
    gbOptions->setObjectName("gbOptions");
    auto* options = new QVBoxLayout(gbOptions);
    cbTryOtherSites = new QCheckBox("On error try other sites", gbOptions);
    cbTryOtherSites->setObjectName("cbTryOtherSites");
    cbForceBeta = new QCheckBox("Force redirect to beta site", gbOptions);
    cbForceBeta->setObjectName("cbForceBeta");
    connect(cbForceBeta, &QCheckBox::toggled, this,
            [this] { RunGuarded(this, [this] { cbForceBetaClick(); }); });
    options->addWidget(cbTryOtherSites);
    options->addWidget(cbForceBeta);
    layout->addWidget(gbOptions);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnSave = new TCorButton("Save", this, TCorButtonKind::pbkOK);
    btnSave->setObjectName("btnSave");
    btnSave->setDefault(true);
    connect(btnSave, &TCorButton::Click, this,
            [this] { RunGuarded(this, [this] { SaveChoices(); }); });
    btnCancel = new TCorButton("Cancel", this, TCorButtonKind::pbkCancel);
    btnCancel->setObjectName("btnCancel");
    SetCancelButton(btnCancel);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(440, 300);
}

void TfmSitesCfg::LoadGrid() {
    sgSites->SetRowCount(2);
    for (int col = 0; col < sgSites->ColCount(); ++col) {
        sgSites->SetCells(col, 0, "");
        sgSites->SetCells(col, 1, "");
    }
    sgSites->RemoveCheckBox(kCheckCol, 1);
    sgSites->SetCells(2, 0, "FTP");
    sgSites->SetCells(3, 0, "HTTP");
    if (Sites.Count() > 0) sgSites->SetRowCount(Sites.Count() + 1);
    for (int site = 0; site < Sites.Count(); ++site) {
        const int row = site + 1;
        sgSites->SetCells(0, row, std::to_string(row));
        sgSites->SetCheckBox(kCheckCol, row, site == SiteIndex);
        sgSites->SetCells(2, row, uFileTransfer::ExtractURIHost(Sites.GetCol2(site)));
        sgSites->SetCells(3, row, uFileTransfer::ExtractURIHost(Sites.GetCol3(site)));
    }
    cbTryOtherSites->setChecked(TryOtherSites);
    // Loading the state must not ask for the beta password.
    const QSignalBlocker detached(cbForceBeta);
    cbForceBeta->setVisible(BetaAvailable);
    cbForceBeta->setChecked(ForceBeta);
    cbForceBeta->setEnabled(!ForceBeta);
}

void TfmSitesCfg::SiteCheckClick(int row) {
    for (int other = sgSites->FixedRows(); other < sgSites->RowCount(); ++other)
        if (sgSites->CheckBox(kCheckCol, other))
            sgSites->SetCheckBox(kCheckCol, other, other == row);
}

bool TfmSitesCfg::BetaPasswordAccepted() {
    if (!engine_.AskSpecialAccessPassword("Use Beta Site", "Enter password to use Beta updates")) {
        ShowInfoMsg("Incorrect password");
        return false;
    }
    return MsgDlg("Once enabled you cannot undo this setting. Are you sure you want to continue?",
                  TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
}

void TfmSitesCfg::cbForceBetaClick() {
    if (!cbForceBeta->isChecked() || BetaPasswordAccepted()) return;
    const QSignalBlocker detached(cbForceBeta);
    cbForceBeta->setChecked(false);
}

void TfmSitesCfg::SaveChoices() {
    for (int row = sgSites->FixedRows(); row < sgSites->RowCount(); ++row)
        if (const TCellCheckBox* box = sgSites->CheckBox(kCheckCol, row); box && box->Checked)
            SiteIndex = row - sgSites->FixedRows();
    TryOtherSites = cbTryOtherSites->isChecked();
    ForceBeta = cbForceBeta->isChecked();
}

int ConfigureSites(TdmUpdate& engine, QWidget* owner) {
    TfmSitesCfg form(engine, owner);
    form.SiteIndex = engine.State().SiteIndex;
    form.TryOtherSites = engine.State().TryOtherSites;
    form.BetaAvailable =
        engine.ConfigIni().ReadBool(engine.Parameters().VersionExeName, "BetaAvailible", false);
    form.ForceBeta =
        engine.ConfigIni().ReadBool(engine.Parameters().VersionExeName, "ForceBeta", false);
    form.LoadGrid();
    PositionFormOver(&form, MainForm());
    const int result = form.exec();
    if (result == mrOk)
        engine.SaveSiteConfiguration(
            {form.SiteIndex, form.TryOtherSites, form.BetaAvailable, form.ForceBeta});
    return result;
}
