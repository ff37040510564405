/*
 * Checks whether standard error is recognised as a terminal and whether a remote session is
 * recognised from environment variables.
 */
#include "Console.h"

#include <gtest/gtest.h>

#include "RemoteSession.h"
#include "ScopedStdErr.h"
#include "TempDir.h"

namespace {

TEST(Console, StandardErrorIsATerminalOnlyWhenOneIsThere) {
    {
        // The inner block ends this redirection before the next one begins.
        ScopedStdErr terminal(ScopedStdErr::Target::terminal);
        EXPECT_TRUE(platform::StandardErrorIsTerminal());
    }
    ScopedStdErr file(ScopedStdErr::Target::file);
    EXPECT_FALSE(platform::StandardErrorIsTerminal());
}

TEST(RemoteSession, SecureShellAndRemoteDesktopVariables) {
    const char* const names[] = {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XRDP_SESSION"};
    // The tests may themselves run over a remote connection, so all four are blanked before one at
    // a time is set.
    ScopedEnv a(names[0], ""), b(names[1], ""), c(names[2], ""), d(names[3], "");
    EXPECT_FALSE(platform::IsRemoteSession()) << "empty values count as unset";
    for (const char* name : names) {
        ScopedEnv set(name, "1");
        EXPECT_TRUE(platform::IsRemoteSession()) << name;
    }
}

}  // namespace
