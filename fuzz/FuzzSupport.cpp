#include "FuzzSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "CorvDlg.h"
#include "CorvDlgCore.h"
#include "DebugOptions.h"
#include "RzCsIntf.h"
#include "uFileLib.h"
#include "uStrLib.h"

namespace fs = std::filesystem;

namespace {

// Answers every message at once: no one is there to read it.
class SilentPresenter : public TMessagePresenter {
  public:
    TMessageReply ShowMessage(const TMessageRequest&) override { return TMessageReply{}; }
};

// Installed before the first input: the debug options and the message core as in the program,
// but entries go nowhere and messages are answered silently.
struct QuietProcess {
    QuietProcess() {
        InstallDebugOptions();
        InstallMessageSink(&CorvDlgCore());
        logger.SetEnabled(false);
        InstallCodeSiteLogger(&logger);
        SetMessagePresenter(&presenter);
    }
    ~QuietProcess() {
        SetMessagePresenter(nullptr);
        InstallCodeSiteLogger(nullptr);
    }
    TCodeSiteLogger logger;
    SilentPresenter presenter;
};

struct PrivateFolder {
    PrivateFolder() {
        std::string pattern = AddBackslash(GetTempDir()) + "qlfuzz.XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("fuzz: no private folder");
            std::abort();
        }
        path = AddBackslash(pattern);
    }
    ~PrivateFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string path;
};

QuietProcess& Quiet() {
    static QuietProcess quiet;
    return quiet;
}

}  // namespace

const std::string& FuzzFolder() {
    Quiet();
    static PrivateFolder folder;
    return folder.path;
}

std::string WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = FuzzFolder() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    FuzzCheck(bool(out), "the input file is written");
    // A file changed a moment ago is read again at every call of the INI reader, which would
    // make a run measure that instead of the parsing.
    std::error_code ignored;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(1), ignored);
    return path;
}

void EmptyFuzzFolder() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(FuzzFolder(), ignored)) {
        std::error_code error;
        // Extracted entries may arrive read-only; the folder they are in decides.
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(entry.path(), error);
    }
}

void FuzzCheck(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz: expectation failed: %s\n", what);
    std::abort();
}
