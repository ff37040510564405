// The keyboard on a window: which of its controls Tab should reach, a walk of Tab or Shift+Tab
// round the window, and whether the focused control shows that it has the focus.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace keyboardtest {

// A control by its class, name and caption, for messages.
inline std::string Describe(const QWidget* control) {
    if (!control) return "(nothing)";
    std::string text = control->metaObject()->className();
    if (!control->objectName().isEmpty()) text += " " + control->objectName().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        text += " \"" + button->text().toStdString() + "\"";
    return text;
}

// Shows the window and makes it the active one, where the keyboard goes.
inline void ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

// A kind of control that takes input. The parts of a compound control (an item view's viewport,
// an editable combo box's editor, a tab bar's scroll buttons) are reached as the compound.
inline bool TakesInput(const QWidget* control, const QWidget* window) {
    const bool input =
        qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QLineEdit*>(control) ||
        qobject_cast<const QComboBox*>(control) || qobject_cast<const QAbstractSpinBox*>(control) ||
        qobject_cast<const QAbstractItemView*>(control) ||
        qobject_cast<const QPlainTextEdit*>(control) || qobject_cast<const QTextEdit*>(control) ||
        qobject_cast<const QTabBar*>(control);
    if (!input) return false;
    for (const QWidget* above = control->parentWidget(); above && above != window;
         above = above->parentWidget())
        if (qobject_cast<const QComboBox*>(above) ||
            qobject_cast<const QAbstractScrollArea*>(above) ||
            qobject_cast<const QTabBar*>(above) || qobject_cast<const QAbstractSpinBox*>(above))
            return false;
    return true;
}

// The exclusive set a radio button belongs to (its button group, or its parent for automatic
// exclusivity); nullptr for any other control.
inline const QObject* RadioSet(const QWidget* control) {
    const auto* radio = qobject_cast<const QRadioButton*>(control);
    if (!radio) return nullptr;
    if (radio->group() && radio->group()->exclusive()) return radio->group();
    return radio->autoExclusive() ? radio->parentWidget() : nullptr;
}

// A stop Tab should make: a control, or a set of exclusive radio buttons entered at its chosen
// item (at any item while none is chosen).
struct TStop {
    const QWidget* shown = nullptr;   // a control of the stop, for messages
    const QWidget* chosen = nullptr;  // where the stop must be made; none: at any of its items
};

// The stops Tab should make on the window: every control that takes input and is shown and
// enabled, a set of exclusive radio buttons counting once. Keyed by the control or its set.
inline std::map<const QObject*, TStop> ExpectedStops(const QWidget* window) {
    std::map<const QObject*, TStop> stops;
    for (const QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(window) || !control->isEnabled() || !TakesInput(control, window))
            continue;
        const QObject* set = RadioSet(control);
        TStop& stop = stops[set ? set : control];
        if (!stop.shown) stop.shown = control;
        if (!set || static_cast<const QRadioButton*>(control)->isChecked()) stop.chosen = control;
    }
    return stops;
}

// Presses Tab (forward) or Shift+Tab on the focused control until the focus is back where it
// started: the controls it reached, in order, the start last. Fails when a press leaves the focus
// where it was or the walk does not come round.
inline std::vector<QWidget*> WalkTab(const QWidget* window, bool forward, const std::string& name) {
    std::vector<QWidget*> stops;
    QWidget* start = QApplication::focusWidget();
    if (!start || !window->isAncestorOf(start)) {
        ADD_FAILURE() << name << ": the focus is not on the window but on " << Describe(start);
        return stops;
    }
    QWidget* focus = start;
    for (int press = 0; press < 100; ++press) {
        QTest::keyClick(focus, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget* next = QApplication::focusWidget();
        // A window of one control comes round at once.
        if (next == start) {
            stops.push_back(next);
            return stops;
        }
        if (next == focus) {
            ADD_FAILURE() << name << ": " << (forward ? "Tab" : "Shift+Tab") << " stays on "
                          << Describe(focus);
            return stops;
        }
        stops.push_back(next);
        focus = next;
    }
    ADD_FAILURE() << name << ": Tab never comes back to " << Describe(start);
    return stops;
}

// Tab goes round every control of the window that takes input, one after the other, each once,
// and Shift+Tab goes round them in the opposite order.
inline void ExpectTabGoesRound(QWidget* window, const std::string& name) {
    const std::vector<QWidget*> forward = WalkTab(window, true, name);
    std::map<const QObject*, TStop> missing = ExpectedStops(window);
    std::set<const QWidget*> seen;
    for (const QWidget* stop : forward) {
        EXPECT_TRUE(seen.insert(stop).second) << name << ": reached twice: " << Describe(stop);
        const QObject* set = RadioSet(stop);
        const auto expected = missing.find(set ? set : stop);
        if (expected == missing.end()) {
            ADD_FAILURE() << name << ": Tab stops on " << Describe(stop)
                          << ", which is no control to stop on";
            continue;
        }
        if (expected->second.chosen && expected->second.chosen != stop)
            ADD_FAILURE() << name << ": its radio buttons are entered at " << Describe(stop)
                          << " rather than at the chosen " << Describe(expected->second.chosen);
        missing.erase(expected);
    }
    for (const auto& [key, stop] : missing)
        ADD_FAILURE() << name << ": Tab never reaches " << Describe(stop.shown);
    if (forward.empty()) return;
    const std::vector<QWidget*> backward = WalkTab(window, false, name);
    std::vector<QWidget*> expectedBackward(forward.rbegin() + 1, forward.rend());
    expectedBackward.push_back(forward.back());
    EXPECT_EQ(backward, expectedBackward) << name << ": Shift+Tab goes another way round";
}

// Whether the control looks different with the focus than with the focus on `elsewhere`, each
// given the focus by the program (not by the keyboard).
inline bool ShowsFocusMark(QWidget* control, QWidget* elsewhere) {
    control->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(control->hasFocus()) << Describe(control);
    const QImage focused = control->grab().toImage();
    elsewhere->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(elsewhere->hasFocus()) << Describe(elsewhere);
    return control->grab().toImage() != focused;
}

}  // namespace keyboardtest
