/*
 * Shows a window that asks the user to wait, driven by free functions that share one pointer to
 * the current window. StartProgress fills, places and shows it, UpdateProgress changes its texts,
 * and EndProgress closes it. The first show posts a click on a hidden button, through which
 * Activate runs the caller's work from the event loop. That work, or events processed on the way,
 * may end the window, so code that goes on afterwards holds a QPointer and tests it.
 */
#include "fProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include "CorButton.h"
#include "CorvDlg.h"
#include "RzCsIntf.h"
#include "UIHooks.h"

namespace {

// Becomes null by itself when the window is destroyed, whichever way that happens.
QPointer<TfmProgress> progressForm;

std::string Joined(const std::string& caption, const std::string& text1, const std::string& text2) {
    return caption + " / " + text1 + " / " + text2;
}

}  // namespace

TfmProgress::TfmProgress(bool stayOnTop) {
    setObjectName("fmProgress");
    setWindowTitle("Progress");
    // No close button: the window manager offers no Close, and closeEvent refuses the rest.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (stayOnTop) flags |= Qt::WindowStaysOnTopHint;
    // Set before the first show, because setWindowFlags hides a window that is already visible.
    setWindowFlags(flags);
    setFixedSize(360, 160);

    // The busy indicator stands in for the file-copy animation.
    aniProgress = new QProgressBar(this);
    aniProgress->setObjectName("aniProgress");
    aniProgress->setGeometry(20, 12, 320, 16);
    // A minimum and maximum of 0 make Qt draw a moving bar instead of a percentage.
    aniProgress->setRange(0, 0);
    aniProgress->setTextVisible(false);

    pnMessages = new QFrame(this);
    pnMessages->setObjectName("pnMessages");
    pnMessages->setGeometry(10, 40, 340, 110);
    lbText1 = new QLabel(pnMessages);
    lbText1->setObjectName("lbText1");
    lbText1->setGeometry(8, 4, 324, 76);
    lbText1->setAlignment(Qt::AlignCenter);
    lbText1->setWordWrap(true);
    lbText2 = new QLabel(pnMessages);
    lbText2->setObjectName("lbText2");
    lbText2->setGeometry(8, 84, 324, 20);
    lbText2->hide();

    // Stays hidden; it serves only as the target of the click that showEvent posts.
    btnActivate = new TCorButton("Activate", this);
    btnActivate->setObjectName("btnActivate");
    btnActivate->hide();
    connect(btnActivate, &TCorButton::Click, this, &TfmProgress::Activate);
}

void TfmProgress::showEvent(QShowEvent* event) {
    TCorFormNoDB::showEvent(event);
    // A window hidden and shown again before its activation posts a second click, which Activate
    // ignores.
    if (!active_) PostClick(btnActivate);
}

void TfmProgress::closeEvent(QCloseEvent* event) {
    // Only EndProgress ends the window; it hides or frees it without asking.
    event->ignore();
}

void TfmProgress::keyPressEvent(QKeyEvent* event) {
    const bool altF4 = event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier);
    // QDialog answers Escape with reject, which would end a modal wait before the work is done.
    if (event->key() == Qt::Key_Escape || altF4) {
        event->accept();
        return;
    }
    TCorFormNoDB::keyPressEvent(event);
}

void TfmProgress::Activate() {
    if (active_) return;
    // Set before events are processed, so another click delivered there returns at once and the
    // work runs only once.
    active_ = true;
    QPointer<TfmProgress> self(this);
    ProcessMessages();
    if (self && OnProgressActivate) OnProgressActivate();
    // If the work has already called EndProgress, the window is hidden or gone, and closing it a
    // second time is skipped.
    if (self && modal_ && isVisible()) done(mrOk);
}

TfmProgress* ProgressForm() {
    return progressForm;
}

TfmProgress& NewProgressForm(bool stayOnTop) {
    EndProgress();
    progressForm = new TfmProgress(stayOnTop);
    return *progressForm;
}

int StartProgress(const std::string& caption, const std::string& text1, const std::string& text2,
                  bool modal) {
    CodeSiteLog().SendValue("Progress Start", Joined(caption, text1, text2));
    QPointer<TfmProgress> form = progressForm ? progressForm.data() : &NewProgressForm();
    UpdateProgress(caption, text1, text2);
    QWidget* over = QApplication::activeWindow();
    // The progress window may itself be the active one, and it cannot be placed over itself.
    if (!over || over == form) over = MainForm();
    PositionFormOver(form, over);
    if (!modal) {
        if (MainForm()) {
            form->show();
            ProcessMessages();
        }
        return 0;
    }
    int result = 0;
    if (MainForm()) {
        // Set only when a modal loop follows, since it tells EndProgress to leave the freeing to
        // this function.
        form->modal_ = true;
        result = form->exec();
    } else if (form->OnProgressActivate) {
        form->OnProgressActivate();
    }
    // A modal window lives for its one showing.
    if (form) {
        // The work may have called NewProgressForm. The shared pointer then belongs to the new
        // window and is kept, while only the old one is deleted here.
        if (progressForm == form) progressForm = nullptr;
        delete form.data();
    }
    return result;
}

void ShowProgress(const std::string& caption, const std::string& text1, const std::string& text2,
                  bool stayOnTop) {
    NewProgressForm(stayOnTop);
    StartProgress(caption, text1, text2, false);
}

void UpdateProgress(const std::string& caption, const std::string& text1,
                    const std::string& text2) {
    // ShowProgress comes back here through StartProgress, but by then the window exists, so the
    // recursion ends after one round.
    if (!progressForm) {
        ShowProgress(caption, text1, text2, false);
        return;
    }
    TfmProgress& form = *progressForm;
    const std::string currentCaption = form.windowTitle().toStdString();
    CodeSiteLog().SendValue(
        "Progress Update",
        Joined(caption.empty() ? currentCaption : caption,
               text1.empty() ? form.lbText1->text().toStdString() : text1, text2));
    KeepFormOnScreen(&form);
    // Before activation the texts change without showing the window, which lets StartProgress
    // place it first.
    if (form.active_) {
        form.show();
        form.raise();
    }
    if (!caption.empty())
        form.setWindowTitle(QString::fromStdString(caption));
    else if (currentCaption.empty())
        form.setWindowTitle("Progress...");
    // Empty text 1 with text 2 "50%" keeps the first label; both empty clears it.
    if (!text1.empty() || text2.empty()) form.lbText1->setText(QString::fromStdString(text1));
    form.text2_ = text2;
    FitTextToLabel(form.lbText2, text2);
    form.lbText2->setVisible(!text2.empty());
    if (form.active_) ProcessMessages();
}

void EndProgress() {
    if (!progressForm) return;
    TfmProgress* form = progressForm;
    CodeSiteLog().SendValue("Progress end",
                            Joined(form->windowTitle().toStdString(),
                                   form->lbText1->text().toStdString(), form->text2_));
    if (form->modal_) {
        // StartProgress frees it once its modal loop returns.
        form->done(mrOk);
        return;
    }
    // Cleared before the deferred deletion, so a call made in the meantime creates a new window
    // instead of using the dying one.
    progressForm = nullptr;
    form->hide();
    // Later, as this may run inside the window's own activation.
    form->deleteLater();
}

void SetProgressVisible(bool visible) {
    // A window that was created but not yet started stays hidden.
    if (ProgressActive()) progressForm->setVisible(visible);
}

bool ProgressActive() {
    return progressForm && (progressForm->Active() || progressForm->isVisible());
}
