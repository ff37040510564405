// Each test process works in a temporary folder of its own and removes it when it ends, so that
// no test leaves anything behind in the shared temporary folder: not its TempDir folders, not the
// run folders (and their shared parents) of the code under test, not Qt's runtime folder.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TTestTempFolder {
  public:
    TTestTempFolder() {
        const char* parent = std::getenv("TMPDIR");
        std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/qltests-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        path_ = pattern;
        // Other users' processes that tests start reach the folders tests share with them.
        ::chmod(path_.c_str(), 0755);
        ::setenv("TMPDIR", path_.c_str(), 1);
        // Qt wants a runtime folder only its user may enter.
        const std::string runtime = path_ + "/runtime";
        if (::mkdir(runtime.c_str(), 0700) == 0) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
    }
    ~TTestTempFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TTestTempFolder(const TTestTempFolder&) = delete;
    TTestTempFolder& operator=(const TTestTempFolder&) = delete;

  private:
    std::string path_;
};
