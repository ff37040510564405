// The proxy tests share the one fixed port of the authenticating proxy with whatever else runs on
// the machine.
#pragma once

#include <unistd.h>

#include <string>

#include "Processes.h"
#include "uTCPSettings.h"

// Who holds the proxy's port when another user's program does ("" when nobody or only this
// user's processes do): the proxy tests cannot run then, and say so instead of failing.
inline std::string ApsPortHeldByAnotherUser() {
    for (const platform::PortListener& listener : platform::LoopbackListeners(kApsListenPort)) {
        if (listener.userId == ::geteuid()) continue;
        std::string holder = "user " + std::to_string(listener.userId);
        for (const platform::ProcessRecord& process : listener.holders)
            holder += ", " + process.name + " (process " + std::to_string(process.pid) + ")";
        return holder;
    }
    return "";
}

// In a fixture's SetUp: skips the test, naming the holder, when another user's program has the
// port.
#define SKIP_WHEN_APS_PORT_IS_TAKEN()                                                          \
    do {                                                                                       \
        if (const std::string holder = ApsPortHeldByAnotherUser(); !holder.empty())            \
            GTEST_SKIP() << "port " << kApsListenPort << " of the proxy is held by " << holder \
                         << ": the proxy tests need it";                                       \
    } while (false)
