#include "Fabout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <tuple>

#include "CorButton.h"
#include "PathCaption.h"
#include "ProgramVersion.h"
#include "RzCsIntf.h"
#include "uFileLib.h"
#include "uProductSettings.h"
#include "uStrLib.h"

namespace {

constexpr int kHelpContext = 1;
// The product's name: 27 pixels high in at most two lines; a longer name gets a smaller font,
// down to the smallest size, so that the box keeps room for its folders.
constexpr int kTitlePixels = 27;
constexpr int kTitleLines = 2;
constexpr int kSmallestTitlePixels = 12;

// The desktop's sans font stands in for Arial, at the same size.
QFont DesktopSans(bool bold) {
    // A copy, so the application's own font is left alone; callers add the size and slant they
    // need.
    QFont font = QApplication::font();
    font.setBold(bold);
    return font;
}

// A product setting the box can do without: a missing one is logged and shows nothing.
std::string OptionalSetting(const std::string& section, const std::string& key) {
    try {
        return ProductSetting(section, key);
    } catch (const std::exception& e) {
        CodeSiteLog().SendException("About box", e);
        return std::string();
    }
}

// An empty dir gives an empty URL, which Open takes as nothing to open.
QUrl FolderUrl(const std::string& dir) {
    return QUrl::fromLocalFile(QString::fromStdString(dir));
}

// Sets the title's font to the largest size at which its text takes at most kTitleLines lines of
// the label's width.
void FitTitleFont(QLabel* title) {
    QFont font = title->font();
    const QRect room(0, 0, title->contentsRect().width(), 0);
    for (int pixels = kTitlePixels;; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        const int height =
            metrics.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, title->text()).height();
        if (height <= kTitleLines * metrics.lineSpacing() || pixels == kSmallestTitlePixels) break;
    }
    title->setFont(font);
}

}  // namespace

// Outside the anonymous namespace: the resource's initialiser is a global function.
static QPixmap MakerLogo() {
    // Registers the compiled-in images before the path below is looked up; a path that is not
    // found gives a null pixmap, which the constructor tests for.
    Q_INIT_RESOURCE(ui);
    return QPixmap(":/COR_LOGO_BLUE");
}

TfmAbout::TfmAbout(const TAboutDetails& details, QWidget* owner)
    : TCorFormNoDB(owner), OpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setObjectName("fmAbout");
    SetHelpContext(this, kHelpContext);
    const QString productName = QString::fromStdString(details.AppName + " Software Updates");
    setWindowTitle("About " + productName);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(549, 373);

    panMain = new QFrame(this);
    panMain->setObjectName("panMain");
    panMain->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panMain->setMouseTracking(true);
    panMain->installEventFilter(this);
    auto* panelLayout = new QVBoxLayout(panMain);

    ProgramIcon = new QLabel(panMain);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setAlignment(Qt::AlignCenter);
    if (const QPixmap logo = MakerLogo(); !logo.isNull()) ProgramIcon->setPixmap(logo);
    panelLayout->addWidget(ProgramIcon);

    lbProductName = new QLabel(productName, panMain);
    lbProductName->setObjectName("lbProductName");
    QFont titleFont = DesktopSans(true);
    titleFont.setItalic(true);
    titleFont.setPixelSize(kTitlePixels);
    lbProductName->setFont(titleFont);
    QPalette titleColours = lbProductName->palette();
    titleColours.setColor(QPalette::WindowText, QColor(0xB0, 0xC4, 0xDE));  // light steel blue
    lbProductName->setPalette(titleColours);
    lbProductName->setAlignment(Qt::AlignCenter);
    lbProductName->setWordWrap(true);
    panelLayout->addWidget(lbProductName);

    const TDateTime date = GetFileDateTime(details.ProgramFile);
    lbVersion =
        new QLabel(QString::fromStdString(ProgramVersionText(details.ProgramFile)), panMain);
    lbVersion->setObjectName("lbVersion");
    lbDate = new QLabel(date < 0 ? QString() : QString::fromStdString(DateToStr(date)), panMain);
    lbDate->setObjectName("lbDate");
    for (QLabel* label : {lbVersion, lbDate}) {
        label->setAlignment(Qt::AlignCenter);
        panelLayout->addWidget(label);
    }

    const bool netDirSet = !TrimBlanks(details.NetworkUpdateDir).empty();
    lbExe = AddLink("lbExe", "", FolderUrl(details.ProgramDir));
    lbUpdates = AddLink("lbUpdates", "", FolderUrl(details.UpdateDir));
    lbNetDir = AddLink("lbNetDir", "", netDirSet ? FolderUrl(details.NetworkUpdateDir) : QUrl());
    lbTempDir = AddLink("lbTempDir", "", FolderUrl(details.TempDir));
    const std::tuple<QLabel*, const char*, std::string> folders[] = {
        {lbExe, "Install dir: ", details.ProgramDir},
        {lbUpdates, "Temp updates dir: ", details.UpdateDir},
        {lbNetDir, "Network updates dir: ", netDirSet ? details.NetworkUpdateDir : "<not set>"},
        {lbTempDir, "Temporary dir: ", details.TempDir},
    };
    for (const auto& [label, prefix, dir] : folders) {
        QFont font = DesktopSans(true);
        font.setPointSize(11);
        label->setFont(font);
        // A long folder is shortened in the middle; the tooltip shows it whole.
        ShowPathCaption(label, prefix, dir);
        panelLayout->addWidget(label);
    }
    panelLayout->addStretch();

    const std::string web = OptionalSetting("Hosts", "Web");
    lbWeb = AddLink("lbWeb", web,
                    web.empty() ? QUrl() : QUrl::fromUserInput(QString::fromStdString(web)));
    lbWeb->setAlignment(Qt::AlignCenter);
    panelLayout->addWidget(lbWeb);
    lbMaker = new QLabel(QString::fromStdString(OptionalSetting("Product", "Maker")), panMain);
    lbMaker->setObjectName("lbMaker");
    lbMaker->setAlignment(Qt::AlignCenter);
    panelLayout->addWidget(lbMaker);

    OKButton = new TCorButton("&OK", this, TCorButtonKind::pbkOK);
    SetCancelButton(OKButton);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panMain, 1);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
    // The title's width is known once the box and then its panel are laid out.
    layout->activate();
    panelLayout->activate();
    FitTitleFont(lbProductName);
    PositionFormOver(this, MainForm());
}

// Needs panMain, which becomes the label's parent and so deletes it; links_ holds only a plain
// pointer. The caller still has to put the label in a layout.
QLabel* TfmAbout::AddLink(const std::string& name, const std::string& text, QUrl target) {
    auto* label = new QLabel(QString::fromStdString(text), panMain);
    label->setObjectName(QString::fromStdString(name));
    label->installEventFilter(this);
    links_.push_back({label, std::move(target)});
    return label;
}

bool TfmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panMain && event->type() == QEvent::MouseMove) {
        // Moving over the panel itself, not over a link, clears every highlight.
        const QWidget* under =
            panMain->childAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // On the bare panel childAt gives null, so no label matches and all links lose their
        // highlight.
        for (const TLink& link : links_)
            if (link.label != under) Highlight(link.label, false);
    }
    for (const TLink& link : links_) {
        if (watched != link.label) continue;
        switch (event->type()) {
            case QEvent::Enter:
                Highlight(link.label, true);
                break;
            case QEvent::Leave:
                Highlight(link.label, false);
                break;
            case QEvent::MouseButtonRelease:
                // The highlight goes first, so it is already off while the target opens.
                Highlight(link.label, false);
                Open(link);
                // The release is used up here; the other events watched go on to the base class as
                // well.
                return true;
            default:
                break;
        }
    }
    return TCorFormNoDB::eventFilter(watched, event);
}

// Off means plain black and the arrow cursor, not whatever the label had before it was first
// highlighted.
void TfmAbout::Highlight(QLabel* label, bool on) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, on ? Qt::blue : Qt::black);
    label->setPalette(colours);
    label->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TfmAbout::Open(const TLink& link) {
    // Covers a network folder that is not set and a missing web address.
    if (link.target.isEmpty()) return;
    // Checked at the click, not when the box is built, since a folder can come or go meanwhile.
    // The web address is no local file and skips this check.
    if (link.target.isLocalFile() && !DirectoryExists(link.target.toLocalFile().toStdString()))
        return;
    try {
        // An OpenUrl that a caller has emptied throws std::bad_function_call, which is logged
        // below like other failures.
        OpenUrl(link.target);
    } catch (const std::exception& e) {
        // A folder or address that cannot be opened is not the box's concern.
        CodeSiteLog().SendException("About box", e);
    }
}
