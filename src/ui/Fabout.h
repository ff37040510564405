// The About box: the product's name and version, the run's folders and the maker's web address.
#pragma once

#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "CorForm.h"

class QFrame;
class TCorButton;

// What the About box tells about the run; the wizard fills it from its engine, so the box needs
// no engine of its own.
struct TAboutDetails {
    std::string AppName;
    std::string ProgramFile;  // the program whose version and date are shown
    std::string ProgramDir;
    std::string UpdateDir;
    std::string NetworkUpdateDir;  // empty or blank when not set
    std::string TempDir;           // the engine's temporary folder
};

// Built for one modal use. Clicking a folder label opens the folder when it exists; clicking the
// web address opens it.
class TfmAbout : public TCorFormNoDB {
    Q_OBJECT
  public:
    explicit TfmAbout(const TAboutDetails& details, QWidget* owner = nullptr);

    // Opens a folder or the web address: the desktop's file manager or browser by default.
    std::function<void(const QUrl&)> OpenUrl;

    QFrame* panMain;
    QLabel* ProgramIcon;
    QLabel* lbProductName;
    QLabel* lbVersion;
    QLabel* lbDate;
    QLabel* lbExe;
    QLabel* lbUpdates;
    QLabel* lbNetDir;
    QLabel* lbTempDir;
    QLabel* lbWeb;
    QLabel* lbMaker;
    TCorButton* OKButton;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct TLink {
        QLabel* label;
        QUrl target;  // empty when there is nothing to open
    };
    QLabel* AddLink(const std::string& name, const std::string& text, QUrl target);
    void Highlight(QLabel* label, bool on);
    void Open(const TLink& link);

    std::vector<TLink> links_;
};
