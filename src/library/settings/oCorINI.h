// The INI store through which every INI file of the system is opened. It chooses where a file
// named without a folder lives, keeps tabs inside values in the escaped form "+#9+", offers a
// read of very long values, and under a debugger (or in debug mode) keeps a register of live
// instances that the end-of-program report lists.
#pragma once

#include <string>

#include "IniFiles.h"

class TCorIniFile : public TIniFile {
  public:
    // fileName "*" names the program's own INI file; a bare name goes through the location rules.
    explicit TCorIniFile(const std::string& fileName);
    ~TCorIniFile() override;
    const char* ClassName() const override { return "TCorIniFile"; }
    // 32 hexadecimal digits, new for every instance.
    const std::string& InstanceId() const { return instanceId_; }

    // Trailing spaces leave Default; every "+#9+" of the result (a returned default too) becomes
    // a tab.
    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue) override;
    // Every tab of value is stored as "+#9+".
    void WriteString(const std::string& section, const std::string& ident,
                     const std::string& value) override;
    void ReadSectionValues(const std::string& section, TStringList& strings) override;
    // Up to 524,287 characters, exactly as stored: Default is used unchanged and nothing is
    // decoded.
    virtual std::string ReadLongString(const std::string& section, const std::string& ident,
                                       const std::string& defaultValue);

    // How many instances were created in this process.
    static int CreatedCount();

  private:
    std::string instanceId_;
};

// Where TCorIniFile(fileName) reads and writes.
std::string LocateCorIniFile(const std::string& fileName);

// One-shot helpers: open, do one operation, free.
std::string ReadIniString(const std::string& fileName, const std::string& section,
                          const std::string& ident, const std::string& defaultValue);
bool ReadIniBool(const std::string& fileName, const std::string& section, const std::string& ident,
                 bool defaultValue);
void WriteIniString(const std::string& fileName, const std::string& section,
                    const std::string& ident, const std::string& value);
void WriteIniBool(const std::string& fileName, const std::string& section, const std::string& ident,
                  bool value);

// At program end: when the live register exists and is not empty, logs the block "CorIni Dump
// Data" with the created count and one "Unfreed CorIni" line per live instance; then frees the
// register. Safe to call more than once.
void ReportUnfreedCorIniFiles();
