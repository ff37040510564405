// Points the engine's temporary folder at a test folder for the life of the object.
#pragma once

#include <string>

#include "uUpdLib.h"

class ScopedTempDir {
  public:
    explicit ScopedTempDir(const std::string& dir) : old_(sTempDir) { sTempDir = dir; }
    ~ScopedTempDir() { sTempDir = old_; }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  private:
    std::string old_;
};
