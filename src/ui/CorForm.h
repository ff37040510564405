// The product family's form base and the few form functions its windows share.
#pragma once

#include <QDialog>
#include <string>

#include "AppExceptions.h"
#include "CorvDlgCore.h"
#include "SysUtils.h"

class QAbstractButton;
class QLabel;

// The form library's white-background option: forms of the button-face colour show white. The
// program's entry switches it on.
void SetWhiteFormBackground(bool on);
bool WhiteFormBackground();

// Every window of the family. A form is either a window of its own or embedded: a borderless
// child that fills its owner (CreateEmbedded).
class TCorFormNoDB : public QDialog, public TObject, public TControlIdentity, public TFormCaption {
    Q_OBJECT
  public:
    explicit TCorFormNoDB(QWidget* owner = nullptr);

    // Makes the form a borderless child filling owner, which must be a widget.
    virtual void CreateEmbedded(QWidget* owner);
    bool Embedded() const { return embedded_; }
    // The first enclosing window that is not itself an embedded form; nullptr for a window.
    QWidget* EnclosingForm() const { return enclosingForm_; }

    // The button Escape presses (a button's Cancel in the family's forms); none by default, when
    // Escape rejects the form.
    void SetCancelButton(QAbstractButton* button) { cancelButton_ = button; }

    // Whether the form shows its owner's background; true by default.
    bool ParentBackground() const { return parentBackground_; }
    void SetParentBackground(bool on);
    bool ParentBackgroundSet() const { return parentBackgroundSet_; }

    const char* ClassName() const override { return metaObject()->className(); }
    std::string ControlName() const override { return objectName().toStdString(); }
    bool IsWindowed() const override { return true; }
    std::string Caption() const override { return windowTitle().toStdString(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void ApplyColours();

    QAbstractButton* cancelButton_ = nullptr;
    bool embedded_ = false;
    QWidget* enclosingForm_ = nullptr;
    bool parentBackground_ = true;
    bool parentBackgroundSet_ = false;
    bool coloursApplied_ = false;
};

// A cursor shown over the whole application while it lives; the one before returns after.
class TScopedCursor {
  public:
    explicit TScopedCursor(Qt::CursorShape shape);
    ~TScopedCursor();
    TScopedCursor(const TScopedCursor&) = delete;
    TScopedCursor& operator=(const TScopedCursor&) = delete;
};

// The program's main window: the one the program registers (the wizard registers itself when it
// shows). Windows without an owner centre over it; without one, the progress window is never
// shown. nullptr unregisters; a main window that is deleted unregisters itself.
void SetMainForm(QWidget* form);
QWidget* MainForm();

// The help context of a control (0 for none); the Help buttons look for the nearest one.
int HelpContextOf(const QWidget* control);
void SetHelpContext(QWidget* control, int context);
// The program's help file; empty when it has none, and then no Help command opens anything.
void SetApplicationHelpFile(const std::string& fileName);
const std::string& ApplicationHelpFile();
// Opens the help file with the desktop's viewer for its kind and logs the topic asked for: the
// viewers of this platform take no topic number, so the file opens at its start.
void ShowHelpTopic(int context);

// Gives control the focus only when it can take it: visible on a showing window, enabled and
// focusable. Never raises.
void SafeFocus(QWidget* control);
// Centres form over other (an embedded form: over its enclosing window; none: over the screen),
// then KeepFormOnScreen.
void PositionFormOver(QWidget* form, const QWidget* other);
// Moves form up and left until its bottom right corner is in the work area, then down and right
// until its top left corner is, shrinking it to the work area when it is larger.
void KeepFormOnScreen(QWidget* form);
// The button's click runs from the event loop, after the work in hand.
void PostClick(QAbstractButton* button);
// The caption a button or a menu item shows for its text: without the "&" that marks its access
// key ("&&" shows one "&").
QString PlainCaption(const QString& text);
// Shows text in label, a path shortened in the middle to fit the label's width and any other text
// cut at the end with "..".
void FitTextToLabel(QLabel* label, const std::string& text);
// The text FitTextToLabel shows in `width` pixels of label's font.
std::string FittedLabelText(const QLabel& label, const std::string& text, int width);
