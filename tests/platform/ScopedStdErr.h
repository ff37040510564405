// Standard error sent to a pseudo-terminal or to a file while the object lives, so that a test sees
// what the program writes there; the old standard error comes back afterwards.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "TempDir.h"

class ScopedStdErr {
  public:
    enum class Target { terminal, file };

    explicit ScopedStdErr(Target target) {
        int writer = -1;
        terminal_ = target == Target::terminal;
        if (terminal_) {
            reader_ = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (reader_ < 0 || ::grantpt(reader_) != 0 || ::unlockpt(reader_) != 0)
                throw std::runtime_error("no pseudo-terminal");
            writer = ::open(::ptsname(reader_), O_RDWR | O_NOCTTY);
        } else {
            reader_ = ::open(folder_.File("stderr.txt").c_str(), O_RDWR | O_CREAT, 0600);
            writer = ::dup(reader_);
        }
        if (writer < 0) throw std::runtime_error("cannot redirect standard error");
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(writer, STDERR_FILENO);
        ::close(writer);
    }
    ~ScopedStdErr() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(reader_);
    }
    ScopedStdErr(const ScopedStdErr&) = delete;
    ScopedStdErr& operator=(const ScopedStdErr&) = delete;

    // Everything written so far, with the terminal's CR LF line ends back to LF.
    std::string Captured() {
        std::string text;
        char buffer[4096];
        if (terminal_) {
            // The terminal hands written text on a moment later: wait for the first piece, then
            // take what follows it closely.
            pollfd waiting{reader_, POLLIN, 0};
            for (int waitMs = 2000; ::poll(&waiting, 1, waitMs) > 0; waitMs = 100) {
                ssize_t n = ::read(reader_, buffer, sizeof buffer);
                if (n <= 0) break;
                text.append(buffer, size_t(n));
            }
        } else {
            ::lseek(reader_, 0, SEEK_SET);
            for (ssize_t n; (n = ::read(reader_, buffer, sizeof buffer)) > 0;)
                text.append(buffer, size_t(n));
        }
        std::string plain;
        for (char c : text)
            if (c != '\r') plain += c;
        return plain;
    }

  private:
    TempDir folder_;
    int reader_ = -1;
    int saved_ = -1;
    bool terminal_ = false;
};
