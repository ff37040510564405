// Whether the user works on this machine from another one.
#pragma once

namespace platform {

// The session is remote: a secure-shell login (SSH_CONNECTION, SSH_CLIENT or SSH_TTY set) or a
// remote-desktop session (XRDP_SESSION set, as xrdp does).
bool IsRemoteSession();

}  // namespace platform
