#include "UIHooks.h"

#include <mutex>
#include <thread>

namespace {
struct TPumpHook {
    std::mutex mutex;
    std::function<void()> hook;
    // Window messages belong to the thread that set the hook; work on other threads (package
    // checks, test fetches) has none to let through.
    std::thread::id owner;
};

TPumpHook& Pump() {
    static TPumpHook pump;
    return pump;
}
}  // namespace

void ProcessMessages() {
    std::function<void()> hook;
    {
        TPumpHook& pump = Pump();
        std::lock_guard lock(pump.mutex);
        if (!pump.hook || pump.owner != std::this_thread::get_id()) return;
        hook = pump.hook;
    }
    hook();
}

void SetProcessMessagesHook(std::function<void()> hook) {
    TPumpHook& pump = Pump();
    std::lock_guard lock(pump.mutex);
    pump.hook = std::move(hook);
    pump.owner = std::this_thread::get_id();
}
