// A fixture for the transfer settings dialogs: a temporary folder as the user's application data,
// no proxy in the environment, and the log recorded.
#pragma once

#include <gtest/gtest.h>

#include "Recorders.h"
#include "TempDir.h"

class TcpDialogFixture : public testing::Test {
  protected:
    TempDir root;
    ScopedEnv appData{"APPDATA", root.Path() + "appdata"};
    ScopedEnv httpProxy{"http_proxy", ""};
    ScopedEnv httpProxyUpper{"HTTP_PROXY", ""};
    ScopedEnv allProxy{"all_proxy", ""};
    ScopedEnv noProxy{"no_proxy", ""};
    RecordingLogger log;

    // The user's own copy, where the editors find it; the shared copy beside it.
    std::string LocalFile() const { return root.File("appdata/VESK/CorTCPIP.ini"); }
    std::string SharedFile() const { return root.File("CorTCPIP.ini"); }
};
