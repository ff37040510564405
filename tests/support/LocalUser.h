// A second local user of this computer for a test that shares files between users: made with
// useradd (no home folder, no login shell, a group of its own) and removed with userdel when the
// object goes, whatever the test's outcome. Needs root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class LocalUser {
  public:
    LocalUser();
    ~LocalUser();
    LocalUser(const LocalUser&) = delete;
    LocalUser& operator=(const LocalUser&) = delete;

    // False when the user could not be made (not root, or useradd failed); Problem() says why.
    bool Made() const { return uid_ != 0; }
    const std::string& Problem() const { return problem_; }
    const std::string& Name() const { return name_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }

    // Gives the user path and everything below it.
    void Own(const std::string& path) const;
    // The launcher that runs a program as the user, with its own group alone.
    std::vector<std::string> Launcher() const;

  private:
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool added_ = false;  // useradd made it: userdel removes it
    std::string problem_;
};
