// The entry and exit entries that the engine's steps write to the log.
#pragma once

#include <string>

#include "RzCsIntf.h"

// Logs the method's entry now and its exit when the block ends, also by an exception.
class TStepLog {
  public:
    explicit TStepLog(std::string name) : name_(std::move(name)) {
        CodeSiteLog().EnterMethod(name_);
    }
    ~TStepLog() { CodeSiteLog().ExitMethod(name_); }
    TStepLog(const TStepLog&) = delete;
    TStepLog& operator=(const TStepLog&) = delete;

  private:
    std::string name_;
};
