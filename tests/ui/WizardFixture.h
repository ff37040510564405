// The update wizard opened in this process on a program folder laid out by `cmake --install`,
// with its modal dialogs answered as they open.
#pragma once

#include <gtest/gtest.h>
#include <sys/time.h>

#include <QApplication>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "CorButton.h"
#include "CorvDlgForm.h"
#include "DebugOptions.h"
#include "EngineRun.h"
#include "Environment.h"
#include "RadioGroup.h"
#include "StrGrids.h"
#include "fUpdate.h"
#include "uParamLib.h"
#include "uProductSettings.h"
#include "uUpdLib.h"

namespace wizardtest {

namespace fs = std::filesystem;

inline std::string S(const QString& text) {
    return text.toStdString();
}

// The caption a button or a menu item shows: its text without the access key's "&".
inline std::string Caption(const QString& text) {
    return S(PlainCaption(text));
}

// Answers the modal dialogs that open while it lives and keeps what they said. A message is
// answered by the button that `answer` names for its text ("OK", "Yes", "No"); the password
// prompt with `password`, or by Cancel when there is none.
class ModalAnswers {
  public:
    using TAnswer = std::function<std::string(const std::string& text)>;

    explicit ModalAnswers(TAnswer answer = [](const std::string&) { return "OK"; })
        : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { AnswerShowing(); });
        timer_.start(20);
    }

    // Some message held this text.
    bool Said(const std::string& part) const {
        for (const std::string& message : messages)
            if (message.find(part) != std::string::npos) return true;
        return false;
    }
    std::string All() const {
        std::string all;
        for (const std::string& message : messages) all += "[" + message + "]\n";
        return all;
    }

    std::vector<std::string> messages;  // each message's text, its lines joined by "\n"
    std::vector<std::string> details;   // each message's text after "More >>"
    std::vector<std::string> prompts;   // each input dialog's title and label
    std::optional<std::string> password;

  private:
    void AnswerShowing() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* message = qobject_cast<TCorvMessageDlgForm*>(modal)) {
            const std::string text = MessageText(*message);
            messages.push_back(text);
            if (auto* more = message->findChild<TCorButton*>("MoreButton");
                more && more->isVisible())
                QTest::mouseClick(more, Qt::LeftButton);
            details.push_back(MessageText(*message));
            const QString name = QString::fromStdString(answer_(text));
            if (auto* button = message->findChild<TCorButton*>(name)) {
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                ADD_FAILURE() << "no button " << S(name) << " on: " << text;
                message->done(mrCancel);
            }
        } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            prompts.push_back(S(input->windowTitle() + ": " + input->labelText()));
            if (password) {
                input->setTextValue(QString::fromStdString(*password));
                input->accept();
            } else {
                input->reject();
            }
        }
    }
    static std::string MessageText(const QWidget& message) {
        const QWidget* view = message.findChild<QWidget*>("MessageView");
        if (auto* browser = qobject_cast<const QTextBrowser*>(view))
            return S(browser->toPlainText());
        if (auto* memo = qobject_cast<const QPlainTextEdit*>(view)) return S(memo->toPlainText());
        return {};
    }

    TAnswer answer_;
    QTimer timer_;
};

// Runs an action on the first modal dialog of type T that opens while it lives.
template <class T>
class OnModal {
  public:
    explicit OnModal(std::function<void(T&)> action) : action_(std::move(action)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                timer_.stop();
                seen = true;
                action_(*dialog);
            }
        });
        timer_.start(20);
    }

    bool seen = false;

  private:
    std::function<void(T&)> action_;
    QTimer timer_;
};

inline std::string Lines(const QPlainTextEdit* memo) {
    return S(memo->toPlainText());
}

// Sets a file's modification time to a local date and time.
inline void SetModified(const std::string& path, int year, int month, int day, int hour,
                        int minute) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    const time_t time = std::mktime(&local);
    const timeval times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

class Wizard : public EngineRunTest {
  protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        // In this process the transfer settings come from the user's folder, not the program's.
        root.Write("appdata/VESK/CorTCPIP.ini", "[SoftwareUpdates]\r\nProtocol=HTTP\r\n");
        FreeParamCache();
        ResetDebugOptions();
        // Messages show in the message dialog, whatever an earlier test left installed.
        SetMessagePresenter(&dialogs_);
    }
    void TearDown() override {
        // The engine goes with the window: its lock and its temporary folder with it.
        wizard.reset();
        platform::SetProgramArguments(std::vector<std::string>{});
        FreeParamCache();
        ResetDebugOptions();
        SetApplicationTitle(savedTitle_);
        QApplication::setApplicationDisplayName(savedDisplayName_);
        SetMessagePresenter(savedPresenter_);
    }

    // A site address where nothing listens.
    static std::string DeadSite() {
        return "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/site/";
    }
    // The PARAMS file a calling program hands over that wants no password prompt.
    static std::string NoPrompt() {
        return "PASSWORD=" + ProductSetting("Passwords", "NoPromptPassword") + "\r\n";
    }
    // Stages a command line naming a PARAMS file with these lines (paramsName in the test's
    // folder), opens the wizard on the program folder and lets its activation run (with automatic
    // mode, the whole run).
    TfmUpdate& Open(const std::string& paramsLines, bool autoRun = false,
                    const std::string& paramsName = "params.ini") {
        return OpenIn(programDir, paramsLines, autoRun, paramsName);
    }
    // The same for the program installed in dir.
    TfmUpdate& OpenIn(const std::string& dir, const std::string& paramsLines, bool autoRun = false,
                      const std::string& paramsName = "params.ini") {
        const std::string params = root.Write(paramsName, "[Params]\r\n" + paramsLines);
        platform::SetProgramArguments(std::vector<std::string>{"/PARAMS:" + params});
        FreeParamCache();
        wizard = std::make_unique<TfmUpdate>(autoRun, dir + "qlUpdate");
        QSignalSpy activated(wizard->btnActivate, &TCorButton::Click);
        wizard->show();
        EXPECT_TRUE(activated.wait(30000)) << "the activation ran";
        return *wizard;
    }
    // Presses a button of the wizard as the user does; it has to be there to press.
    void Press(TCorButton* button) {
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << S(button->objectName());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Clicks an item of a radio group on its round button, where a click chooses it.
    static void Choose(TRadioGroup* group, int index) {
        QRadioButton* item = group->findChildren<QRadioButton*>().at(index);
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
    }
    // The rows of the selection page's grid, each its cells joined by " | ".
    std::vector<std::string> GridRows() const {
        std::vector<std::string> rows;
        const TExtStringGrid& grid = *wizard->sgDownIntro;
        for (int row = 0; row < grid.RowCount(); ++row) {
            std::string cells;
            for (int col = 0; col < grid.ColCount(); ++col)
                cells += (col ? " | " : "") + grid.Cells(col, row);
            rows.push_back(cells);
        }
        return rows;
    }
    std::string Read(const std::string& file) const { return TempDir::Read(programDir + file); }
    // The names in a folder of the program folder, none when it is missing.
    std::vector<std::string> Entries(const std::string& folder) const {
        return fs::exists(programDir + folder) ? FolderEntries(programDir + folder)
                                               : std::vector<std::string>{};
    }

    std::unique_ptr<TfmUpdate> wizard;

  private:
    std::string savedTitle_ = ApplicationTitle();
    QString savedDisplayName_ = QApplication::applicationDisplayName();
    TQtMessagePresenter dialogs_;
    TMessagePresenter* savedPresenter_ = MessagePresenter();
};

}  // namespace wizardtest
