/*
 * Gives tests scratch folders and environment variables that last as long as an object does.
 * ScratchTmpDir builds on ScopedEnv: its tmp_ member changes TMPDIR before the constructor body
 * runs, and puts the old value back when the object goes.
 */
#include "TempDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "uFileLib.h"

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qltest-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Read-only files and folders of a test must not stop the clean-up.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
    std::string path = File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
}

std::string TempDir::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

unsigned PermissionBits(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    const char* old = std::getenv(name_.c_str());
    // Kept apart from oldValue_ because a variable set to "" must come back as "", while one that
    // was unset must be removed again.
    hadValue_ = old != nullptr;
    if (old) oldValue_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (hadValue_)
        ::setenv(name_.c_str(), oldValue_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScratchTmpDir::ScratchTmpDir(const std::string& folder) : tmp_("TMPDIR", folder) {
    // Whichever folder of its own the process had is made again, here.
    std::filesystem::remove_all(GetRunTempDir());
    // Cutting by length needs the run folder's path to begin with folder exactly as it was passed:
    // "/t/a/" and "/t/a/run/" give "run/".
    runFolder_ = GetRunTempDir().substr(folder.size());
}
