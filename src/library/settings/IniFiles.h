// The INI file class: reads and writes one INI file through the private-profile format. Nothing
// of the file is kept in the object; every read sees the file as it is on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"
#include "DateUtils.h"

class TIniFile : public TObject {
  public:
    explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
    const char* ClassName() const override { return "TIniFile"; }
    const std::string& FileName() const { return fileName_; }

    // At most 2,047 characters; Default (trailing blanks removed) when the key is missing.
    virtual std::string ReadString(const std::string& section, const std::string& ident,
                                   const std::string& defaultValue);
    // Raises EIniFileException "Unable to write to <file>" when the file cannot be written.
    virtual void WriteString(const std::string& section, const std::string& ident,
                             const std::string& value);
    // Decimal, "$" or "0x" hexadecimal; a value that does not parse yields Default.
    virtual int ReadInteger(const std::string& section, const std::string& ident, int defaultValue);
    virtual void WriteInteger(const std::string& section, const std::string& ident, int value);
    // Read as an integer, any non-zero value meaning true; written as "1" or "0".
    virtual bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue);
    virtual void WriteBool(const std::string& section, const std::string& ident, bool value);
    // Bytes as hexadecimal digit pairs; a missing or malformed value reads as no bytes.
    virtual std::vector<uint8_t> ReadBinaryStream(const std::string& section,
                                                  const std::string& ident);
    // Dates and times in the program's fixed formats (dd/mm/yyyy, hh:nn:ss); a value that does not
    // parse yields Default.
    virtual TDateTime ReadDate(const std::string& section, const std::string& ident,
                               TDateTime defaultValue);
    virtual TDateTime ReadDateTime(const std::string& section, const std::string& ident,
                                   TDateTime defaultValue);
    virtual double ReadFloat(const std::string& section, const std::string& ident,
                             double defaultValue);
    virtual TDateTime ReadTime(const std::string& section, const std::string& ident,
                               TDateTime defaultValue);
    virtual void WriteBinaryStream(const std::string& section, const std::string& ident,
                                   const std::vector<uint8_t>& value);
    virtual void WriteDate(const std::string& section, const std::string& ident, TDateTime value);
    virtual void WriteDateTime(const std::string& section, const std::string& ident,
                               TDateTime value);
    virtual void WriteFloat(const std::string& section, const std::string& ident, double value);
    virtual void WriteTime(const std::string& section, const std::string& ident, TDateTime value);
    // Replaces strings with the key names of the section, in file order.
    virtual void ReadSection(const std::string& section, TStringList& strings);
    // Replaces strings with the section names, in file order.
    virtual void ReadSections(TStringList& strings);
    // Replaces strings with one "key=value" line per key of the section, in file order.
    virtual void ReadSectionValues(const std::string& section, TStringList& strings);
    virtual void EraseSection(const std::string& section);
    virtual void DeleteKey(const std::string& section, const std::string& ident);
    // Writes are immediate; nothing is pending.
    virtual void UpdateFile() {}
    virtual bool ValueExists(const std::string& section, const std::string& ident);
    bool SectionExists(const std::string& section);

  protected:
    // Raises the write error unless ok.
    void CheckWrite(bool ok) const;

  private:
    std::string fileName_;
};
