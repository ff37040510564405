#include "FocusMarks.h"

#include <QApplication>
#include <QEvent>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

namespace {

// Qt's styles draw the focus mark only once the keyboard has moved the focus in a window
// (WA_KeyboardFocusChange); the window is flagged whenever a control of it takes the focus.
class TFocusFlagger : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType())
            static_cast<QWidget*>(watched)->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        return false;
    }
};

// Fusion shows a focused push button as it shows the default one, so the focus on the default
// button (Next, Save, OK) would not show: a focused button also gets the focus frame.
class TFocusFrameStyle : public QProxyStyle {
  public:
    // Over the style the application would use (the platform's, or the one chosen with -style).
    TFocusFrameStyle() : QProxyStyle(QApplication::style()->name()) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_PushButton || !(option->state & State_HasFocus)) return;
        QStyleOptionFocusRect frame;
        frame.QStyleOption::operator=(*option);
        frame.rect = subElementRect(SE_PushButtonFocusRect, option, widget);
        drawPrimitive(PE_FrameFocusRect, &frame, painter, widget);
    }
};

}  // namespace

void ShowFocusMarksAlways(QApplication& application) {
    application.installEventFilter(new TFocusFlagger(&application));
    QApplication::setStyle(new TFocusFrameStyle);
}
