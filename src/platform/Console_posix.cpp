/*
 * Asks isatty about standard error; every answer but 1 means no.
 */
#include "Console.h"

#include <unistd.h>

namespace platform {

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace platform
