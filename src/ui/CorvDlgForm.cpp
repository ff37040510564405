#include "CorvDlgForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "CorButton.h"
#include "CorTimer.h"
#include "DiagnosticsSending.h"
#include "RzCsIntf.h"
#include "SendDiagnostics.h"
#include "uCorGlobals.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace {

// The form's measures at 96 dots per inch.
constexpr int kFontPixels = 11;
constexpr int kIconOffset = 8;
constexpr int kButtonWidth = 77;
constexpr int kButtonHeight = 25;
constexpr int kButtonTop = 4;
constexpr int kButtonGap = 8;
constexpr int kMoreWidth = 64;
constexpr int kButtonPanelHeight = 30;
constexpr int kStatusPanelHeight = 20;
constexpr int kStatusMargin = 4;
constexpr int kCheckBoxIndent = 8;
constexpr int kCheckBoxBottom = 4;
constexpr int kMinimumWidth = 250;
constexpr int kMinimumHeight = 130;
// Room around the text: beside it, and above and below it besides the two panels.
constexpr int kTextWidthRoom = 30;
constexpr int kTextHeightRoom = 45;
constexpr int kMeasuredLines = 50;
constexpr int kLinesWithoutScrollBars = 10;

struct ButtonSpec {
    TMsgDlgBtn button;
    const char* caption;
    const char* name;
    int result;  // mrNone: the button closes nothing
};
// Display order.
constexpr ButtonSpec kButtons[] = {
    {mbYes, "&Yes", "Yes", mrYes},
    {mbNo, "&No", "No", mrNo},
    {mbOK, "OK", "OK", mrOk},
    {mbCancel, "Cancel", "Cancel", mrCancel},
    {mbAbort, "&Abort", "Abort", mrAbort},
    {mbRetry, "&Retry", "Retry", mrRetry},
    {mbIgnore, "&Ignore", "Ignore", mrIgnore},
    {mbAll, "&All", "All", mrAll},
    {mbHelp, "&Help", "Help", mrNone},
    {mbAccept, "Accept", "Accept", mrAccept},
    {mbPrint, "&Print", "Print", mrNone},
};

// A slot's body: nothing it raises reaches the event loop.
template <class Body>
auto Guarded(TObject* sender, Body body) {
    return [sender, body] { RunGuarded(sender, body); };
}

std::optional<QStyle::StandardPixmap> IconOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning:
            return QStyle::SP_MessageBoxWarning;
        case TMsgDlgType::mtError:
        case TMsgDlgType::mtUnexpectedError:
            return QStyle::SP_MessageBoxCritical;
        case TMsgDlgType::mtInformation:
            return QStyle::SP_MessageBoxInformation;
        case TMsgDlgType::mtConfirmation:
            return QStyle::SP_MessageBoxQuestion;
        case TMsgDlgType::mtCustom:
            break;
    }
    return std::nullopt;
}

// What a time-out answers: the caller's result, else that of the first button that has one.
int TimeOutResult(const TMessageRequest& request) {
    if (request.timeoutResult != mrNone) return request.timeoutResult;
    for (const ButtonSpec& spec : kButtons)
        if ((request.buttons & spec.button) && spec.result != mrNone) return spec.result;
    return mrNone;
}

QStringList LinesOf(const std::string& text) {
    return QString::fromStdString(text).split("\r\n");
}

// The HTML without its divisions of hidden details: the text browser knows no "display: none",
// so what is hidden must not be there at all.
std::string WithoutHiddenDetails(std::string html) {
    const std::string open = "<div class='hide'>";
    for (size_t start; (start = html.find(open)) != std::string::npos;) {
        const std::string upper = UpperCase(html);
        size_t end = html.size();
        int depth = 0;
        for (size_t pos = start; pos < upper.size();) {
            const size_t nextOpen = upper.find("<DIV", pos);
            const size_t nextClose = upper.find("</DIV>", pos);
            if (nextClose == std::string::npos) break;
            if (nextOpen < nextClose) {
                ++depth;
                pos = nextOpen + 4;
            } else {
                pos = nextClose + 6;
                if (--depth == 0) {
                    end = pos;
                    break;
                }
            }
        }
        html.erase(start, end - start);
    }
    return html;
}

// The text's extent in font: its first lines, tabs as eight blanks. HTML lines are measured as
// the browser lays them out: table rows a little larger, bold lines in bold, cells as two blanks
// with room to spare, other tags left out, and the browser's wider line spacing.
QSize MeasureText(const std::string& text, bool isHtml, const QFont& font) {
    static const QRegularExpression cell("<t[dh](\\s[^>]*)?>",
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag("<[^>]*>");
    const QStringList lines = LinesOf(text);
    const int measured = int(std::min<qsizetype>(lines.size(), kMeasuredLines));
    double widest = 0;
    double tallest = 0;
    for (int i = 0; i < measured; ++i) {
        QString line = lines[i];
        line.replace('\t', QString(8, ' '));
        QFont lineFont = font;
        double widthFactor = 1;
        double heightFactor = 1;
        if (isHtml) {
            if (line.contains("<tr", Qt::CaseInsensitive))
                lineFont.setPixelSize(qRound(font.pixelSize() * 1.05));
            if (line.contains("<strong>", Qt::CaseInsensitive) ||
                line.contains("<b>", Qt::CaseInsensitive))
                lineFont.setBold(true);
            const qsizetype cells = line.count(cell);
            line.replace(cell, "  ");
            line.remove(tag);
            widthFactor = double(cells) / 10 + 1;
            heightFactor = 1.15;
        }
        const QFontMetrics metrics(lineFont);
        widest = std::max(widest, metrics.horizontalAdvance(line) * widthFactor);
        tallest = std::max(tallest, metrics.height() * heightFactor);
    }
    return QSize(int(std::ceil(widest)), int(std::ceil(tallest)) * measured);
}

// The window a message centres on: the active one, else the application's main (a visible
// window of its own), else none, which means the screen.
QWidget* WindowToCentreOn() {
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && !window->parentWidget() &&
            (type == Qt::Window || type == Qt::Dialog))
            return window;
    }
    return nullptr;
}

QScreen* ScreenOf(const QWidget* window) {
    QScreen* screen = window ? window->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

// A read-only memo with the margins of the family's message memo.
class TMessageMemo : public QPlainTextEdit {
  public:
    TMessageMemo(QWidget* parent, const QMargins& margins) : QPlainTextEdit(parent) {
        setViewportMargins(margins);
    }
};

}  // namespace

// The buttons centred at every resize, "More >>" at the right.
class TCorvMessageDlgForm::TButtonPanel : public QWidget {
  public:
    TButtonPanel(QWidget* parent, QSize buttonSize, int gap, int top)
        : QWidget(parent), buttonSize_(buttonSize), gap_(gap), top_(top) {}

    std::vector<TCorButton*> buttons;
    TCorButton* more = nullptr;

  protected:
    void resizeEvent(QResizeEvent*) override {
        const int count = int(buttons.size());
        const int total = count * buttonSize_.width() + std::max(count - 1, 0) * gap_;
        int left = (width() - total) / 2;
        for (TCorButton* button : buttons) {
            button->setGeometry(QRect(QPoint(left, top_), buttonSize_));
            left += buttonSize_.width() + gap_;
        }
        if (more)
            more->setGeometry(width() - more->width(), top_, more->width(), buttonSize_.height());
    }

  private:
    QSize buttonSize_;
    int gap_;
    int top_;
};

TCorvMessageDlgForm::TCorvMessageDlgForm(const TMessageRequest& request, QWidget* owner)
    : TCorFormNoDB(owner), request_(request), detailsHidden_(request.hasDetails) {
    setObjectName("CorvMessageDlgForm");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromStdString(request.caption));
    SetHelpContext(this, request.helpContext);
    centredOn_ = WindowToCentreOn();
    scale_ = ScreenOf(centredOn_)->logicalDotsPerInch() / 96.0;
    // The family's "Tahoma" of 11 pixels is the desktop's own sans-serif font at that size.
    QFont messageFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    messageFont.setPixelSize(Scaled(kFontPixels));
    setFont(messageFont);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QWidget(this);
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    BuildIconPanel(body);
    BuildMessageView(body);
    layout->addWidget(body, 1);
    layout->addWidget(BuildStatusPanel());
    TButtonPanel* buttonPanel = BuildButtonPanel();
    layout->addWidget(buttonPanel);
    // Room below the text: the panels, the check box and the margin around the text.
    extraHeight_ = Scaled(kButtonPanelHeight + kTextHeightRoom + kStatusPanelHeight);
    if (!request.checkBoxCaption.empty()) {
        checkBox_ = new QCheckBox(QString::fromStdString(request.checkBoxCaption), this);
        checkBox_->setObjectName("CheckBox");
        checkBox_->setChecked(request.checked);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(Scaled(kCheckBoxIndent), 0, Scaled(kCheckBoxIndent),
                                Scaled(kCheckBoxBottom));
        row->addWidget(checkBox_);
        layout->addLayout(row);
        extraHeight_ += checkBox_->sizeHint().height() + Scaled(kCheckBoxBottom);
    }
    BuildMenu();

    const int buttonCount = int(buttonPanel->buttons.size());
    setMinimumSize(Scaled(std::max(kMinimumWidth, (buttonCount + 2) * kButtonWidth)),
                   Scaled(kMinimumHeight));
    const std::string& text = detailsHidden_ ? request.shownText : request.fullText;
    html_ = detailsHidden_ ? WithoutHiddenDetails(request.html) : request.html;
    SetMessageText(text);
    FitToText(text);
    Position();

    if (request.timeoutSeconds >= 1) {
        timeOutTimer_ = std::make_unique<TCorTimer>("TimeOutTimer");
        timeOutTimer_->SetEnabled(false);
        timeOutTimer_->SetInterval(request.timeoutSeconds * 1000);
        timeOutTimer_->OnTimer = [this] { TimeOut(); };
        connect(&clock_, &QTimer::timeout, this, Guarded(this, [this] { timeOutTimer_->Tick(); }));
    }
}

TCorvMessageDlgForm::~TCorvMessageDlgForm() = default;

void TCorvMessageDlgForm::BuildIconPanel(QWidget* body) {
    iconPanel_ = new QWidget(body);
    iconPanel_->setObjectName("IconPanel");
    auto* image = new QLabel(iconPanel_);
    image->setObjectName("IconImage");
    body->layout()->addWidget(iconPanel_);
    const auto icon = IconOf(request_.type);
    if (!icon) {
        iconPanel_->hide();
        return;
    }
    // The style's icon may come smaller than the size asked for: the panel fits what it gives.
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    const QPixmap pixmap = style()->standardIcon(*icon, nullptr, this).pixmap(size, size);
    const QSize shown = pixmap.deviceIndependentSize().toSize();
    image->setPixmap(pixmap);
    image->setGeometry(QRect(QPoint(Scaled(kIconOffset), Scaled(kIconOffset)), shown));
    iconPanel_->setFixedWidth(shown.width() + Scaled(2 * kIconOffset));
}

void TCorvMessageDlgForm::BuildMessageView(QWidget* body) {
    QAbstractScrollArea* view = nullptr;
    if (request_.isHtml) {
        browser_ = new QTextBrowser(body);
        browser_->setOpenExternalLinks(true);
        browser_->setTextInteractionFlags(Qt::TextBrowserInteraction |
                                          Qt::TextSelectableByKeyboard);
        view = browser_;
    } else {
        memo_ = new TMessageMemo(body, QMargins(Scaled(7), 0, Scaled(3), 0));
        memo_->setReadOnly(true);
        memo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        view = memo_;
    }
    view->setObjectName("MessageView");
    view->setFrameShape(QFrame::NoFrame);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { menu_->exec(view->viewport()->mapToGlobal(at)); });
    view->installEventFilter(this);
    body->layout()->addWidget(view);
}

QWidget* TCorvMessageDlgForm::BuildStatusPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("StatusPanel");
    panel->setFixedHeight(Scaled(kStatusPanelHeight));
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(Scaled(kStatusMargin), 0, Scaled(kStatusMargin), 0);
    // The family's inactive-caption colour of the status line is the desktop's greyed text.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText,
                     palette().color(QPalette::Disabled, QPalette::WindowText));
    for (const auto& [name, text] : {std::pair{"StatusDate", request_.statusDate},
                                     std::pair{"StatusProgram", request_.statusProgram}}) {
        auto* label = new QLabel(QString::fromStdString(text), panel);
        label->setObjectName(name);
        label->setPalette(colours);
        layout->addWidget(label);
    }
    layout->insertStretch(1);
    return panel;
}

TCorvMessageDlgForm::TButtonPanel* TCorvMessageDlgForm::BuildButtonPanel() {
    auto* panel = new TButtonPanel(this, QSize(Scaled(kButtonWidth), Scaled(kButtonHeight)),
                                   Scaled(kButtonGap), Scaled(kButtonTop));
    panel->setObjectName("ButtonPanel");
    panel->setFixedHeight(Scaled(kButtonPanelHeight));
    TCorButton* defaultButton = nullptr;
    for (const ButtonSpec& spec : kButtons) {
        if (!(request_.buttons & spec.button)) continue;
        auto* button = new TCorButton(spec.caption, panel);
        button->setObjectName(spec.name);
        panel->buttons.push_back(button);
        if (spec.result != mrNone) {
            const int result = spec.result;
            connect(button, &TCorButton::Click, this, [this, result] { done(result); });
            if (!defaultButton) defaultButton = button;
        } else if (spec.button == mbPrint) {
            connect(button, &TCorButton::Click, this, [this] { PrintText(); });
        } else if (request_.helpContext < 1 && !request_.helpKeyword.empty()) {
            // Help files by keyword are not available on this platform yet: the keyword is
            // logged for support instead.
            connect(button, &TCorButton::Click, this,
                    [this] { CodeSiteLog().SendValue("Help keyword", request_.helpKeyword); });
        } else {
            button->SetKind(TCorButtonKind::pbkHelp);
        }
    }
    if (defaultButton) {
        defaultButton->setDefault(true);
        defaultButton->setFocus();
    }
    moreButton_ = new TCorButton("More >>", panel);
    moreButton_->setObjectName("MoreButton");
    moreButton_->setFlat(true);
    moreButton_->setToolTip("More details");
    moreButton_->setFixedWidth(Scaled(kMoreWidth));
    moreButton_->setVisible(detailsHidden_);
    connect(moreButton_, &TCorButton::Click, this, [this] { ShowDetails(); });
    panel->more = moreButton_;
    return panel;
}

void TCorvMessageDlgForm::BuildMenu() {
    menu_ = new QMenu(this);
    auto add = [this](const char* text, const QKeySequence& key) {
        QAction* action = menu_->addAction(text);
        action->setShortcut(key);
        // The form's keys work wherever its focus is.
        addAction(action);
        return action;
    };
    auto run = [this](QAction* action, auto body) {
        connect(action, &QAction::triggered, this, Guarded(this, body));
    };
    run(add("Copy", QKeySequence(Qt::CTRL | Qt::Key_C)), [this] { CopyText(); });
    run(add("Select All", QKeySequence(Qt::CTRL | Qt::Key_A)), [this] {
        if (browser_)
            browser_->selectAll();
        else
            memo_->selectAll();
    });
    run(add("Send to Corvanta", QKeySequence(Qt::ALT | Qt::Key_F10)),
        [this] { SendReport(request_.fullText); });
    // No word processor to automate here: the item stays hidden.
    add("Send to Word", {})->setVisible(false);
    run(add("Send to Email", {}), [this] {
        EmailDiagnostics(ApplicationTitle() + " Dialog: " + request_.caption, request_.fullText);
    });
    run(add("Print", {}), [this] { PrintText(); });
}

QAbstractScrollArea* TCorvMessageDlgForm::MessageView() const {
    if (browser_) return browser_;
    return memo_;
}

TMessageReply TCorvMessageDlgForm::Reply() const {
    TMessageReply reply;
    reply.modalResult = result();
    reply.checked = checkBox_ ? checkBox_->isChecked() : request_.checked;
    reply.timedOut = timedOut_;
    return reply;
}

void TCorvMessageDlgForm::SetMessageText(const std::string& text) {
    const QStringList lines = LinesOf(text);
    lineCount_ = int(lines.size());
    if (browser_)
        browser_->setHtml(QString::fromStdString(html_));
    else
        memo_->setPlainText(lines.join('\n'));
}

void TCorvMessageDlgForm::ShowDetails() {
    if (!detailsHidden_) return;
    detailsHidden_ = false;
    if (browser_) html_ = MessageHtml(request_.fullText, false);
    SetMessageText(request_.fullText);
    moreButton_->hide();
    FitToText(request_.fullText);
    if (isVisible()) KeepFormOnScreen(this);
}

void TCorvMessageDlgForm::CopyText() {
    if (detailsHidden_) ShowDetails();
    auto copyAll = [](auto& view) {
        if (!view.textCursor().hasSelection()) view.selectAll();
        view.copy();
    };
    if (browser_)
        copyAll(*browser_);
    else
        copyAll(*memo_);
}

void TCorvMessageDlgForm::PrintText() {
    // Saved first, as the family's printed dialogs are, so that support can find what was printed.
    const std::string file = GetUniqueAppTempFileName("Dialog", "htm");
    const QString html = browser_ ? QString::fromStdString(html_) : memo_->document()->toHtml();
    QFile saved(QString::fromStdString(file));
    if (!saved.open(QIODevice::WriteOnly | QIODevice::Truncate) || saved.write(html.toUtf8()) < 0)
        throw EInOutError("Cannot write the message to " + file);
    saved.close();
    CodeSiteLog().SendValue("Print", file);
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QTextDocument document;
    document.setDefaultFont(font());
    document.setHtml(html);
    document.print(&printer);
}

void TCorvMessageDlgForm::FitToText(const std::string& text) {
    const QSize textSize = MeasureText(text, request_.isHtml, font());
    const QRect screen = ScreenOf(centredOn_)->geometry();
    const QSize limit(screen.width() * (screen.width() <= 800 ? 95 : 80) / 100,
                      screen.height() * (screen.height() <= 600 ? 99 : 95) / 100);
    const int iconWidth = iconPanel_->isHidden() ? 0 : iconPanel_->width();
    const QSize wanted(iconWidth + textSize.width() + Scaled(kTextWidthRoom),
                       textSize.height() + extraHeight_);
    limited_ = wanted.width() > limit.width() || wanted.height() > limit.height();
    fittedSize_ = wanted.boundedTo(limit).expandedTo(minimumSize());
    resize(fittedSize_);
    UpdateScrollBars();
}

void TCorvMessageDlgForm::UpdateScrollBars() {
    if (!memo_) return;
    const bool shrunk =
        width() < fittedSize_.width() * 0.9 || height() < fittedSize_.height() * 0.9;
    const Qt::ScrollBarPolicy policy = lineCount_ > kLinesWithoutScrollBars || limited_ || shrunk
                                           ? Qt::ScrollBarAsNeeded
                                           : Qt::ScrollBarAlwaysOff;
    memo_->setVerticalScrollBarPolicy(policy);
    memo_->setHorizontalScrollBarPolicy(policy);
}

void TCorvMessageDlgForm::Position() {
    PositionFormOver(this, centredOn_);
    if (request_.left >= 0 || request_.top >= 0)
        move(request_.left >= 0 ? request_.left : x(), request_.top >= 0 ? request_.top : y());
}

int TCorvMessageDlgForm::Scaled(int pixels) const {
    return qRound(pixels * scale_);
}

void TCorvMessageDlgForm::TimeOut() {
    clock_.stop();
    timeOutTimer_->SetEnabled(false);
    timedOut_ = true;
    done(TimeOutResult(request_));
}

void TCorvMessageDlgForm::showEvent(QShowEvent* event) {
    TCorFormNoDB::showEvent(event);
    if (!shownBefore_ && timeOutTimer_) {
        timeOutTimer_->SetEnabled(true);
        clock_.start(timeOutTimer_->Interval());
    }
    shownBefore_ = true;
    raise();
    activateWindow();
}

void TCorvMessageDlgForm::resizeEvent(QResizeEvent* event) {
    TCorFormNoDB::resizeEvent(event);
    UpdateScrollBars();
}

bool TCorvMessageDlgForm::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+C in the message view copies the whole text as the form's Copy does; Ctrl+Shift+C
    // copies the selection only. The view would otherwise take both keys for itself.
    const QEvent::Type type = event->type();
    if (watched == MessageView() &&
        (type == QEvent::ShortcutOverride || type == QEvent::KeyPress)) {
        const QKeyCombination key = static_cast<QKeyEvent*>(event)->keyCombination();
        const bool copyAll = key == (Qt::CTRL | Qt::Key_C);
        const bool copySelection = key == (Qt::CTRL | Qt::SHIFT | Qt::Key_C);
        if (copyAll || copySelection) {
            event->accept();
            if (type == QEvent::KeyPress)
                Guarded(this, [this, copyAll] {
                    if (copyAll)
                        CopyText();
                    else if (browser_)
                        browser_->copy();
                    else
                        memo_->copy();
                })();
            return true;
        }
    }
    return TCorFormNoDB::eventFilter(watched, event);
}

void TCorvMessageDlgForm::reject() {
    done(mrCancel);
}

TMessageReply TQtMessagePresenter::ShowMessage(const TMessageRequest& request) {
    try {
        const QCoreApplication* application = QCoreApplication::instance();
        if (!qobject_cast<const QApplication*>(application) ||
            QThread::currentThread() != application->thread())
            throw Exception("The message dialog shows only on the user-interface thread");
        if (!QGuiApplication::primaryScreen()) throw Exception("There is no screen to show on");
        // The arrow while the user answers, whatever the caller shows.
        TScopedCursor cursor(Qt::ArrowCursor);
        TCorvMessageDlgForm form(request);
        form.exec();
        return form.Reply();
    } catch (const std::exception& e) {
        CodeSiteLog().SendException("[TQtMessagePresenter.ShowMessage] " + request.caption, e);
        return {};
    }
}

int TQtMessagePresenter::ScreenPixelsPerInch() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? int(screen->logicalDotsPerInch() + 0.5) : 0;
}

bool TQtMessagePresenter::SaveScreenShot(const std::string& jpegFile) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    return screen->grabWindow(0).save(QString::fromStdString(jpegFile), "JPG", 60);
}
