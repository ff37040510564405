#include "uFileLib.h"

#include "Environment.h"
#include "FileSystem.h"
#include "Folders.h"
#include "uStrLib.h"

namespace {
constexpr char kDelimiter = '/';

size_t LastDelimiter(const std::string& fileName) {
    return fileName.rfind(kDelimiter);
}

// The test file that stands for a file name of the given length class.
std::string TestFilePrefix(bool longName) {
    return longName ? "TestLongFileName" : "TEST";
}
}  // namespace

std::string GetExePath() {
    return ExtractFilePath(platform::ExecutablePath());
}
std::string GetExeFileName() {
    return ExtractFileName(platform::ExecutablePath());
}
std::string GetWindowsDir() {
    return AddBackslash(platform::WindowsFolder());
}
std::string GetTempDir() {
    return AddBackslash(platform::TempFolder());
}

bool FileExists(const std::string& fileName) {
    return platform::FileExists(fileName);
}
bool DirectoryExists(const std::string& dir) {
    return platform::DirectoryExists(dir);
}

std::string MakeValidFileName(const std::string& text) {
    const bool unc = text.size() >= 2 && text[0] == '\\' && text[1] == '\\';
    const bool drive = text.size() >= 2 &&
                       std::toupper(static_cast<unsigned char>(text[0])) >= 'A' &&
                       std::toupper(static_cast<unsigned char>(text[0])) <= 'Z' && text[1] == ':';
    std::string result;
    for (char c : text) {
        if (std::string("\"'*/<>?|").find(c) != std::string::npos) continue;
        if (c == '\\' && !unc && !drive) continue;
        if (c == ':' && !drive) continue;
        result += c;
    }
    return result;
}

std::string GetUniqueFileName(const std::string& dir, const std::string& prefix,
                              const std::string& ext) {
    std::string extension = ext.empty() ? "TMP" : ext;
    std::string name = TrimRightBlanks(MakeValidFileName(prefix));
    if (name.empty()) name = "TMP";
    if (dir.empty() || !platform::DirectoryExists(dir))
        throw EInOutError("Invalid directory name \"" + dir + "\" [GetUniqueFileName]");
    if (extension.find('.') == std::string::npos) extension = "." + extension;
    const std::string folder = AddBackslash(dir);
    // 000 to 999, then 000 once more before giving up.
    for (int n = 0;; ++n) {
        std::string candidate = folder + name + ZeroPad(n, 3) + extension;
        if (!platform::FileExists(candidate) && !platform::DirectoryExists(candidate)) {
            if (!platform::CreateNewFile(candidate))
                throw EInOutError("Cannot create file \"" + candidate + "\"");
            return candidate;
        }
        if (n > 999)
            throw Exception("Failed to create unique file in: " + folder + "\r" +
                            "To many unique files exist.");
    }
}

bool CheckFileAccess(const std::string& fileName, int openMode) {
    if (!platform::FileExists(fileName))
        throw Exception(fileName + " does not exist [CheckFileAccess]");
    switch (openMode & 3) {
        case 0:
            return platform::CanOpen(fileName, platform::FileAccess::Read);
        case 1:
            return platform::CanOpen(fileName, platform::FileAccess::Write);
        default:
            return platform::CanOpen(fileName, platform::FileAccess::ReadWrite);
    }
}

bool CanWriteToDir(const std::string& dir, bool longName) {
    try {
        if (!platform::DirectoryExists(dir)) return false;
        std::string test = GetUniqueFileName(dir, TestFilePrefix(longName), "TMP");
        bool exists = platform::FileExists(test);
        platform::DeleteFile(test);
        return exists;
    } catch (const std::exception&) {
        return false;
    }
}

bool CanWriteFile(const std::string& fileName) {
    std::string test;
    try {
        if (platform::FileExists(fileName)) return CheckFileAccess(fileName, 66);
        std::string dir = ExtractFilePath(fileName);
        if (dir.empty() || !platform::DirectoryExists(dir)) return false;
        test =
            GetUniqueFileName(dir, TestFilePrefix(ExtractFileName(fileName).size() >= 12), "TMP");
        bool ok = platform::FileExists(test) && CheckFileAccess(test, 66);
        platform::DeleteFile(test);
        return ok;
    } catch (const std::exception&) {
        if (!test.empty()) platform::DeleteFile(test);
        return false;
    }
}

std::string ExtractFilePath(const std::string& fileName) {
    size_t slash = LastDelimiter(fileName);
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string ExtractFileDir(const std::string& fileName) {
    size_t slash = LastDelimiter(fileName);
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

std::string ExtractFileName(const std::string& fileName) {
    size_t slash = LastDelimiter(fileName);
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    size_t slash = LastDelimiter(fileName);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return fileName.substr(dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
    return fileName.substr(0, fileName.size() - ExtractFileExt(fileName).size()) + ext;
}
