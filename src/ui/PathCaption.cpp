#include "PathCaption.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <algorithm>

namespace {

// However narrow its window, a caption keeps its prefix and this many characters of the path.
constexpr int kLeastPathCharacters = 12;

// Follows its control's width and shows as much of the path as fits there.
class TPathCaption : public QObject {
  public:
    explicit TPathCaption(QWidget* control) : QObject(control), control_(control) {
        setObjectName(kName);
        control->installEventFilter(this);
    }

    static TPathCaption* Of(const QWidget* control) {
        return control->findChild<TPathCaption*>(kName, Qt::FindDirectChildrenOnly);
    }

    void Show(const QString& prefix, const QString& path) {
        prefix_ = prefix;
        path_ = path;
        control_->setToolTip(Whole());
        // The whole caption first: the layout sizes the window from it.
        SetText(path_);
        const QFontMetrics metrics(control_->font());
        control_->setMinimumWidth(AroundText() + DrawnWidth(prefix_) +
                                  kLeastPathCharacters * metrics.averageCharWidth());
        // Fitted once the window has taken the size the whole caption asks for.
        QMetaObject::invokeMethod(this, &TPathCaption::Fit, Qt::QueuedConnection);
    }

    QString Whole() const { return prefix_ + path_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::FontChange:
            case QEvent::StyleChange:
                Fit();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    static constexpr const char* kName = "PathCaption";

    QAbstractButton* Button() const { return qobject_cast<QAbstractButton*>(control_); }

    // The width of text as the control draws it: a button shows "&&" as one "&".
    int DrawnWidth(const QString& text) const {
        const QFontMetrics metrics(control_->font());
        return Button() ? metrics.size(Qt::TextShowMnemonic, text).width()
                        : metrics.horizontalAdvance(text);
    }

    // What the control puts around its text: a button's indicator, a label's margins.
    int AroundText() const {
        const auto* label = qobject_cast<const QLabel*>(control_);
        const QString text = Button() ? Button()->text() : label ? label->text() : QString();
        return std::max(0, control_->sizeHint().width() - DrawnWidth(text));
    }

    void Fit() {
        const QFontMetrics metrics(control_->font());
        const int room = control_->width() - AroundText();
        // The prefix and the path measured apart may round to a pixel less than the caption.
        QString shown = path_;
        for (int pathRoom = room - DrawnWidth(prefix_);
             DrawnWidth(Caption(shown)) > room && pathRoom > 0; --pathRoom)
            shown = metrics.elidedText(path_, Qt::ElideMiddle, pathRoom);
        SetText(shown);
    }

    // The control's text for the path shown: on a button, a "&" of the path is a character, not
    // an access key.
    QString Caption(const QString& shownPath) const {
        return prefix_ + (Button() ? QString(shownPath).replace('&', "&&") : shownPath);
    }

    void SetText(const QString& shownPath) {
        if (QAbstractButton* button = Button()) {
            button->setText(Caption(shownPath));
        } else if (auto* label = qobject_cast<QLabel*>(control_)) {
            label->setTextFormat(Qt::PlainText);
            label->setText(Caption(shownPath));
        }
    }

    QWidget* control_;
    QString prefix_;
    QString path_;
};

}  // namespace

void ShowPathCaption(QWidget* control, const QString& prefix, const std::string& path) {
    TPathCaption* caption = TPathCaption::Of(control);
    if (!caption) caption = new TPathCaption(control);
    caption->Show(prefix, QString::fromStdString(path));
}

QString WholePathCaption(const QWidget* control) {
    const TPathCaption* caption = TPathCaption::Of(control);
    return caption ? caption->Whole() : QString();
}
