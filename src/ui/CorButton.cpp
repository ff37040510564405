/*
 * Turns a Qt click into one logged, guarded command. The constructor connects clicked() to
 * RunClick, which drops nested clicks, then either shows help or emits Click and afterwards closes
 * the window if the kind asks for it. The kind set through SetKind decides both the glyph and that
 * last step.
 */
#include "CorButton.h"

#include <QApplication>
#include <QDialog>
#include <QStyle>

#include "AppExceptions.h"
#include "CorForm.h"
#include "CorvDlg.h"
#include "RzCsIntf.h"

TCorButton::TCorButton(const QString& text, QWidget* parent, TCorButtonKind kind)
    : QPushButton(text, parent), kind_(kind) {
    SetKind(kind);
    connect(this, &QPushButton::clicked, this, &TCorButton::RunClick);
}

void TCorButton::SetKind(TCorButtonKind kind) {
    kind_ = kind;
    // SP_CustomBase serves as the mark for no glyph, so changing to pbkCustom also removes an
    // earlier icon.
    QStyle::StandardPixmap glyph = QStyle::SP_CustomBase;
    switch (kind) {
        case TCorButtonKind::pbkOK:
        case TCorButtonKind::pbkOKNoMR:
            glyph = QStyle::SP_DialogOkButton;
            break;
        case TCorButtonKind::pbkCancel:
            glyph = QStyle::SP_DialogCancelButton;
            break;
        case TCorButtonKind::pbkHelp:
            glyph = QStyle::SP_DialogHelpButton;
            break;
        case TCorButtonKind::pbkClose:
        case TCorButtonKind::pbkCloseNoMR:
            glyph = QStyle::SP_DialogCloseButton;
            break;
        case TCorButtonKind::pbkCustom:
            break;
    }
    setIcon(glyph == QStyle::SP_CustomBase ? QIcon() : style()->standardIcon(glyph));
}

int TCorButton::ModalResult() const {
    switch (kind_) {
        case TCorButtonKind::pbkOK:
            return mrOk;
        case TCorButtonKind::pbkCancel:
            return mrCancel;
        default:
            return mrNone;
    }
}

void TCorButton::RunClick() {
    // A click that the running handler's message pumping lets through is not a new command.
    if (clicking_) return;
    clicking_ = true;
    const QWidget* owner = window();
    CodeSiteLog().SendValue("CLICK", (owner ? owner->objectName().toStdString() : std::string()) +
                                         "." + objectName().toStdString());
    RunGuarded(nullptr, [this] {
        if (kind_ == TCorButtonKind::pbkHelp) {
            ShowHelp();
            return;
        }
        // The handler runs before any closing, so it still finds its form open.
        emit Click();
        // ModalResult is mrNone for pbkClose, so it needs its own branch; close() also lets the
        // window's close event refuse, which done() does not ask.
        if (kind_ == TCorButtonKind::pbkClose) {
            window()->close();
        } else if (ModalResult() != mrNone) {
            if (auto* form = qobject_cast<QDialog*>(window())) form->done(ModalResult());
        }
    });
    clicking_ = false;
}

void TCorButton::ShowHelp() {
    // The nearest control with a help context: the focused one or its parents, else the button's.
    int context = 0;
    for (const QWidget* control = QApplication::focusWidget(); control && !context;
         control = control->parentWidget())
        context = HelpContextOf(control);
    // Runs only if the focus chain gave 0; if this one does too, ShowHelpTopic gets 0.
    for (const QWidget* control = this; control && !context; control = control->parentWidget())
        context = HelpContextOf(control);
    ShowHelpTopic(context);
}
