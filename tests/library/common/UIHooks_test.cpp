#include "UIHooks.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Work on another thread (a package check, a test fetch) never runs the window's event loop.
TEST(UIHooks, MessagesArePumpedOnlyOnTheThreadThatSetTheHook) {
    int pumped = 0;
    SetProcessMessagesHook([&pumped] { ++pumped; });
    ProcessMessages();
    std::thread([] { ProcessMessages(); }).join();
    SetProcessMessagesHook(nullptr);
    ProcessMessages();
    EXPECT_EQ(pumped, 1);
}

}  // namespace
