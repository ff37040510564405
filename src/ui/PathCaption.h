// Captions that end in a path (a folder of the run, a network folder), fitted to the width their
// window gives them instead of widening the window past the screen.
#pragma once

#include <QString>
#include <string>

class QWidget;

// Shows prefix + path on a label or a button (a radio button), the path shortened in the middle
// with an ellipsis whenever the whole caption does not fit the control, and the whole caption as
// its tooltip. The control asks its layout for the whole caption's width but takes less when the
// window is narrower; the path is fitted once the events in hand have run, and again whenever the
// control's width changes.
void ShowPathCaption(QWidget* control, const QString& prefix, const std::string& path);
// The whole caption of a control that ShowPathCaption fits; an empty text for any other.
QString WholePathCaption(const QWidget* control);
