// A LAN update reads each file of the network update directory once, into the run's private
// folder that no other user can write, and checks and uses only that copy: what is checked is
// what is used.
#pragma once

#include <cstdint>
#include <string>

#include "RunContext.h"

class TReleaseSigning;

// The network update directory the product INI names, as a folder of this computer:
// NetworkUpdateDir, else where the share of NetworkUpdateDirUNC is mounted here (the UNC text
// itself when it is not). With the delimiter, or empty.
std::string ConfiguredNetworkUpdateDir(TCorIniFile& productIni);

// The private copy of the network update directory's fileName.
std::string NetworkCopyPath(const TRunParameters& params, const std::string& fileName);
// The path the user knows a file by: a private copy by the folder's own path.
std::string ShownPath(const TRunParameters& params, const TRunState& state,
                      const std::string& path);

class TNetworkCopies {
  public:
    // Reads the run folder and the network update directory; a new copy makes the signing forget
    // what it found of the old one.
    TNetworkCopies(const TRunParameters& params, const TRunState& state, TReleaseSigning& signing);

    std::string NetworkCopyPath(const std::string& fileName) const {
        return ::NetworkCopyPath(params_, fileName);
    }
    std::string ShownPath(const std::string& path) const {
        return ::ShownPath(params_, state_, path);
    }
    // Copies the folder's fileName to NetworkCopyPath, whole and at most maxBytes; a link or
    // anything but a plain file is refused. Empty when copied, else why not, naming the folder's
    // file ("FILE NOT FOUND ERROR, " + its path when it is missing).
    std::string CopyFromNetworkUpdateDir(const std::string& fileName, int64_t maxBytes);

  private:
    const TRunParameters& params_;
    const TRunState& state_;
    TReleaseSigning& signing_;
};
