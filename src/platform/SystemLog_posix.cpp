#include "SystemLog.h"

#include <syslog.h>

#include <mutex>

namespace platform {

void WriteSystemLog(const std::string& ident, SystemLogSeverity severity, const std::string& text) {
    // openlog keeps the pointer it is given, so the name must live as long as the process.
    static const std::string* kept = nullptr;
    static std::once_flag opened;
    std::call_once(opened, [&] {
        kept = new std::string(ident);
        ::openlog(kept->c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
    });
    int priority = LOG_INFO;
    switch (severity) {
        case SystemLogSeverity::Error:
            priority = LOG_ERR;
            break;
        case SystemLogSeverity::Warning:
            priority = LOG_WARNING;
            break;
        case SystemLogSeverity::Information:
            priority = LOG_INFO;
            break;
        case SystemLogSeverity::Debug:
            priority = LOG_DEBUG;
            break;
    }
    ::syslog(LOG_USER | priority, "%s", text.c_str());
}

}  // namespace platform
