// Debug options for one test: a "CorDebug.ini" in a folder of the test's own, found through
// APPDATA, so that tests running at the same time in other processes never see it.
#pragma once

#include <fstream>
#include <string>

#include "DebugOptions.h"
#include "TempDir.h"
#include "uDebug.h"

class DebugOptionFile {
  public:
    // options: lines of section [Options], such as "Main1480Debug=1".
    explicit DebugOptionFile(const std::string& options) : appData_("APPDATA", folder_.Path()) {
        std::ofstream(folder_.File("CorDebug.ini")) << "[Options]\n" << options << "\n";
        ResetDebugOptions();
        // Decided now, while the file is there.
        IsDebugMode();
    }
    ~DebugOptionFile() { ResetDebugOptions(); }
    DebugOptionFile(const DebugOptionFile&) = delete;
    DebugOptionFile& operator=(const DebugOptionFile&) = delete;

  private:
    TempDir folder_;
    ScopedEnv appData_;
};
