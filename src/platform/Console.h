// The terminal the program was started from, if any.
#pragma once

namespace platform {

// Standard error is a terminal: a person may be watching it. False when it is redirected to a
// file or a pipe, or closed.
bool StandardErrorIsTerminal();

}  // namespace platform
