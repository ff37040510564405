// The system log (syslog, and so the journal where the system has one): the live viewer of this
// platform. Entries without a listening system logger are dropped silently.
#pragma once

#include <string>

namespace platform {

enum class SystemLogSeverity { Error, Warning, Information, Debug };

// Writes one entry under the program name ident (the first ident given is kept for the
// process). Safe from any thread.
void WriteSystemLog(const std::string& ident, SystemLogSeverity severity, const std::string& text);

}  // namespace platform
