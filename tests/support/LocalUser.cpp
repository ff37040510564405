#include "LocalUser.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

// The command's exit status and what it printed.
int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// useradd and userdel give up while another of them holds the password files (tests of other
// processes make and remove users at the same time): they are tried again for a while.
int RunUserCommand(const std::string& command, std::string& output) {
    int status = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        status = RunCommand(command, output);
        if (status == 0 || output.find("lock") == std::string::npos) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
}

}  // namespace

LocalUser::LocalUser() : name_("qlt" + std::to_string(::getpid())) {
    if (::geteuid() != 0) {
        problem_ = "making a user needs root";
        return;
    }
    std::string output;
    // One left by a test of an earlier process with the same id, killed before its clean-up.
    if (::getpwnam(name_.c_str())) RunUserCommand("userdel " + name_, output);
    if (RunUserCommand("useradd -M -U -s /usr/sbin/nologin " + name_, output) != 0) {
        problem_ = "useradd failed: " + output;
        return;
    }
    added_ = true;
    const passwd* entry = ::getpwnam(name_.c_str());
    if (!entry) {
        problem_ = "useradd made no entry for " + name_;
        return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
}

LocalUser::~LocalUser() {
    std::string output;
    if (added_ && RunUserCommand("userdel " + name_, output) != 0)
        std::fprintf(stderr, "userdel %s failed: %s\n", name_.c_str(), output.c_str());
}

void LocalUser::Own(const std::string& path) const {
    namespace fs = std::filesystem;
    ::lchown(path.c_str(), uid_, gid_);
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(path, ec))
        ::lchown(entry.path().c_str(), uid_, gid_);
}

std::vector<std::string> LocalUser::Launcher() const {
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
            "--regid=" + std::to_string(gid_), "--clear-groups"};
}
