/*
 * Answers true at the first of four environment variables that is set and not empty.
 */
#include "RemoteSession.h"

#include <cstdlib>
#include <initializer_list>

namespace platform {

bool IsRemoteSession() {
    for (const char* name : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XRDP_SESSION"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace platform
