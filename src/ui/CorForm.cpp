#include "CorForm.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QVariant>

#include "Ffastexe.h"
#include "RzCsIntf.h"
#include "uDebug.h"

namespace {

bool whiteFormBackground = false;
QPointer<QWidget> mainForm;

constexpr const char* kHelpContextProperty = "helpContext";

QRect WorkAreaOf(const QWidget* form) {
    QScreen* screen = QGuiApplication::screenAt(form->frameGeometry().center());
    if (!screen) screen = form->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

void SetWhiteFormBackground(bool on) {
    whiteFormBackground = on;
}

bool WhiteFormBackground() {
    return whiteFormBackground;
}

TCorFormNoDB::TCorFormNoDB(QWidget* owner) : QDialog(owner) {
    setObjectName(QString());
}

void TCorFormNoDB::CreateEmbedded(QWidget* owner) {
    embedded_ = owner != nullptr;
    if (!owner) return;
    setParent(owner, Qt::Widget);
    setWindowFlags(Qt::Widget);
    setGeometry(owner->rect());
    owner->installEventFilter(this);
    for (QWidget* above = owner; above; above = above->parentWidget()) {
        auto* form = qobject_cast<TCorFormNoDB*>(above);
        if (above->isWindow() && !(form && form->Embedded())) {
            enclosingForm_ = above;
            break;
        }
    }
    if (enclosingForm_ && DebugOption("AllWhite")) {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, enclosingForm_->palette().color(QPalette::Window));
        setPalette(colours);
    }
}

void TCorFormNoDB::SetParentBackground(bool on) {
    parentBackground_ = on;
    parentBackgroundSet_ = true;
    setAutoFillBackground(!on);
}

bool TCorFormNoDB::eventFilter(QObject* watched, QEvent* event) {
    // An embedded form follows its owner's size.
    if (embedded_ && watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QDialog::eventFilter(watched, event);
}

void TCorFormNoDB::keyPressEvent(QKeyEvent* event) {
    // Embedded, Enter and Escape belong to the enclosing form and its buttons.
    if (embedded_) {
        event->ignore();
        return;
    }
    // Escape presses the cancel button, which closes with its own result.
    if (cancelButton_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelButton_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TCorFormNoDB::showEvent(QShowEvent* event) {
    if (!coloursApplied_) {
        ApplyColours();
        coloursApplied_ = true;
    }
    // However wide its names and paths have made it, a window opens inside the screen.
    if (isWindow() && !event->spontaneous()) KeepFormOnScreen(this);
    QDialog::showEvent(event);
}

void TCorFormNoDB::ApplyColours() {
    // The desktops this runs on always draw themed windows, so a button-face form turns white
    // whether or not the white-background option is on; an embedded form of AllWhite has its
    // enclosing form's colour already.
    if (embedded_ && DebugOption("AllWhite")) return;
    QPalette colours = palette();
    if (colours.color(QPalette::Window) == colours.color(QPalette::Button)) {
        colours.setColor(QPalette::Window, Qt::white);
        setPalette(colours);
        setAutoFillBackground(true);
    }
}

TScopedCursor::TScopedCursor(Qt::CursorShape shape) {
    QGuiApplication::setOverrideCursor(shape);
}

TScopedCursor::~TScopedCursor() {
    QGuiApplication::restoreOverrideCursor();
}

void SetMainForm(QWidget* form) {
    mainForm = form;
}

QWidget* MainForm() {
    return mainForm;
}

int HelpContextOf(const QWidget* control) {
    return control ? control->property(kHelpContextProperty).toInt() : 0;
}

void SetHelpContext(QWidget* control, int context) {
    control->setProperty(kHelpContextProperty, context);
}

namespace {
std::string& HelpFile() {
    static std::string fileName;
    return fileName;
}
}  // namespace

void SetApplicationHelpFile(const std::string& fileName) {
    HelpFile() = fileName;
}

const std::string& ApplicationHelpFile() {
    return HelpFile();
}

void ShowHelpTopic(int context) {
    CodeSiteLog().SendInteger("Help topic", context);
    if (!HelpFile().empty()) CorShellExec(HelpFile(), {});
}

void SafeFocus(QWidget* control) {
    if (!control || !control->isVisible() || !control->isEnabled()) return;
    if (control->focusPolicy() == Qt::NoFocus) return;
    control->setFocus(Qt::OtherFocusReason);
}

void PositionFormOver(QWidget* form, const QWidget* other) {
    if (const auto* embedded = qobject_cast<const TCorFormNoDB*>(other);
        embedded && embedded->Embedded())
        other = embedded->EnclosingForm();
    QRect over = other ? other->frameGeometry() : WorkAreaOf(form);
    QRect frame = form->frameGeometry();
    frame.moveCenter(over.center());
    form->move(frame.topLeft());
    KeepFormOnScreen(form);
}

void KeepFormOnScreen(QWidget* form) {
    const QRect area = WorkAreaOf(form);
    if (area.isEmpty()) return;
    const QRect frame = form->frameGeometry();
    // The frame's border and title around the client area.
    const int extraWidth = frame.width() - form->width();
    const int extraHeight = frame.height() - form->height();
    if (frame.width() > area.width() || frame.height() > area.height())
        form->resize(std::min(form->width(), area.width() - extraWidth),
                     std::min(form->height(), area.height() - extraHeight));
    const QRect frameNow = form->frameGeometry();
    QRect placed = frameNow;
    if (placed.right() > area.right()) placed.moveRight(area.right());
    if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
    if (placed.left() < area.left()) placed.moveLeft(area.left());
    if (placed.top() < area.top()) placed.moveTop(area.top());
    // A window that fits where it is keeps the place the window manager would give it.
    if (placed.topLeft() != frameNow.topLeft()) form->move(placed.topLeft());
}

void PostClick(QAbstractButton* button) {
    // A queued call of click(): the same as a posted press and release, and it reaches a hidden
    // button too.
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

QString PlainCaption(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

std::string FittedLabelText(const QLabel& label, const std::string& text, int width) {
    // Cut in characters, not bytes, so that a name in UTF-8 is never split.
    QString shown = QString::fromStdString(text);
    while (shown.endsWith('/') || shown.endsWith('\\')) shown.chop(1);
    const QFontMetrics metrics(label.font());
    const auto fits = [&](const QString& candidate) {
        return metrics.horizontalAdvance(candidate) <= width;
    };
    if (fits(shown)) return shown.toStdString();
    const bool isPath = shown.contains('/') || shown.contains('\\');
    if (!isPath) {
        QString cut = shown;
        while (!cut.isEmpty() && !fits(cut + "..")) cut.chop(1);
        return (cut + "..").toStdString();
    }
    // The path's start: a network path's two separators, a drive with its separator, the root
    // of an absolute path, or else its first four characters.
    QString start;
    if (shown.startsWith("//") || shown.startsWith("\\\\"))
        start = shown.left(2);
    else if (shown.size() >= 3 && shown[1] == ':')
        start = shown.left(3);
    else if (shown.startsWith('/'))
        start = "/";
    else
        start = shown.left(4);
    QString end = shown.mid(start.size());
    while (!end.isEmpty() && !fits(start + "..." + end)) end.remove(0, 1);
    return (start + "..." + end).toStdString();
}

void FitTextToLabel(QLabel* label, const std::string& text) {
    label->setText(QString::fromStdString(FittedLabelText(*label, text, label->width())));
}
