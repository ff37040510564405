// What a caption shortened in the middle (ShowPathCaption) looks like to the user.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <string>

// The control shows the start of its whole caption (its prefix and the folder's first characters)
// and the folder's end, an ellipsis between them, within its width; its tooltip holds the whole
// caption. On a button a "&" of the folder shows as itself, written "&&".
inline void ExpectShortenedInTheMiddle(const QWidget* control, const std::string& whole) {
    SCOPED_TRACE(whole);
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    const auto* label = qobject_cast<const QLabel*>(control);
    ASSERT_TRUE(button || label);
    const QString shown = button ? button->text() : label->text();
    const auto caption = [button](const std::string& text) {
        const QString caption = QString::fromStdString(text);
        return button ? QString(caption).replace("&", "&&") : caption;
    };
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(caption(whole.substr(0, whole.find('/') + 5))))
        << "the caption's start stays: " << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(caption(whole.substr(whole.size() - 8))))
        << "and the folder's end: " << shown.toStdString();
    EXPECT_LE(control->sizeHint().width(), control->width()) << "the caption fits";
    EXPECT_EQ(control->toolTip().toStdString(), whole);
}
