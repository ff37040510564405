// Version resources of executables and libraries: the fixed version numbers and the string values
// ("FileVersion", "CompanyName", ...) of a file's VS_VERSION_INFO block. Windows executables carry
// the block on any platform; other files have none and give empty values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SysUtils.h"
#include "UIHooks.h"

// A version block that a file claims but that cannot be read.
QL_DECLARE_EXCEPTION(EVersionInfo, Exception);

// The four numbers of a version in the block's fixed part.
struct TVersionNumbers {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Release = 0;
    uint16_t Build = 0;
    bool operator==(const TVersionNumbers&) const = default;
};

// One (language, code page) pair of the translation table, e.g. 0x0809 and 0x04E4 (1252).
struct TTranslation {
    uint16_t Language = 0;
    uint16_t CodePage = 0;
};

// The standard keys by index (1 to 8), which are also the indexes of the linked controls.
enum TVersionInfoCtl {
    CtlCompanyName = 1,
    CtlFileDescription,
    CtlFileVersion,
    CtlInternalName,
    CtlLegalCopyRight,
    CtlOriginalFileName,
    CtlProductName,
    CtlProductVersion,
};

// The version block of one file, owned by the object and replaced by each SetFileName.
// Typical use: TVersionInfo(fileName).GetVersionString("FileVersion").
class TVersionInfo : public TObject {
  public:
    // Reads the running executable's block.
    TVersionInfo();
    // Reads fileName's block (see SetFileName).
    explicit TVersionInfo(const std::string& fileName);
    const char* ClassName() const override { return "TVersionInfo"; }

    // The name last given to SetFileName; empty stands for the running executable.
    const std::string& FileName() const { return fileName_; }
    // Drops the previous block, reads fileName's (empty: the running executable's) and refreshes
    // the linked controls. A missing file or one without version resource leaves every value
    // empty; a block the file claims but that cannot be read raises EVersionInfo
    // "Cannot retrieve Version Information for " + fileName, and leaves the object empty.
    void SetFileName(const std::string& fileName);

    // The raw block; empty when the file has none.
    const std::vector<uint8_t>& Block() const { return block_; }
    // The pairs of "\VarFileInfo\Translation"; strings come from the first one only.
    const std::vector<TTranslation>& Translations() const { return translations_; }
    // FILEVERSION and PRODUCTVERSION of the fixed part; nothing without a sound fixed part.
    const std::optional<TVersionNumbers>& FixedFileVersion() const { return fileVersion_; }
    const std::optional<TVersionNumbers>& FixedProductVersion() const { return productVersion_; }

    // The text value at a sub-block path such as "\StringFileInfo\080904e4\FileVersion", in
    // UTF-8. Keys match without regard to case, as Windows matches them; empty when the path
    // leads nowhere.
    std::string QueryString(const std::string& subBlock) const;
    // The value key of the first translation; empty without block, translation table or value.
    std::string GetVersionString(const std::string& key) const;
    // GetVersionString of the standard key with that index (1 "CompanyName" to 8
    // "ProductVersion"); empty for any other index.
    std::string GetVersionStringByIndex(int index) const;

    // Links a control that shows the value of its index from now on, and after every
    // SetFileName; nullptr unlinks. The object does not own the control: unlink it before the
    // control goes.
    void SetCtl(TVersionInfoCtl index, TStatusLabel* control);
    TStatusLabel* Ctl(TVersionInfoCtl index) const { return controls_[index - 1]; }

  private:
    void ReadBlock(const std::string& fileName);
    void Clear();
    void RefreshControls() const;
    void RefreshControl(TVersionInfoCtl index) const;

    std::string fileName_;
    std::vector<uint8_t> block_;
    std::vector<TTranslation> translations_;
    std::optional<TVersionNumbers> fileVersion_;
    std::optional<TVersionNumbers> productVersion_;
    std::array<TStatusLabel*, CtlProductVersion> controls_{};
};
