// The version the program shows of itself: in the wizard's footer, the About box and the message
// dialog's status line and details.
#pragma once

#include <string>

// The version text of programFile's version resource where it has one (a Windows build of the
// program); otherwise the version this program is built as, since a program of this platform
// carries no version resource.
std::string ProgramVersionText(const std::string& programFile);
