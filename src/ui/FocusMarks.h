// The mark of the focused control, shown at all times: however the focus came to a control (the
// program, the mouse, the keyboard), the user can see where the keyboard's input goes.
#pragma once

class QApplication;

// Makes every window of the application show its focused control's mark, and push buttons show
// it apart from their default-button look. Once, after the application object exists.
void ShowFocusMarksAlways(QApplication& application);
