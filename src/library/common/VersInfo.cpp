// The block is a tree of nodes: wLength, wValueLength, wType, a NUL-terminated UTF-16LE key,
// padding to a 4-byte boundary, the value, padding, then the children, each on a 4-byte boundary.
// Every node is checked to lie inside its parent; a child that does not ends its parent's list.
#include "VersInfo.h"

#include <fmt/format.h>

#include <algorithm>

#include "Environment.h"
#include "VersionResource.h"
#include "uStrLib.h"

namespace {

constexpr size_t kNodeHeaderSize = 6;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr size_t kFixedInfoSize = 52;
constexpr const char* kRootKey = "VS_VERSION_INFO";
constexpr const char* kStandardKeys[] = {"CompanyName",  "FileDescription", "FileVersion",
                                         "InternalName", "LegalCopyRight",  "OriginalFileName",
                                         "ProductName",  "ProductVersion"};

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(Le16(b, at)) | uint32_t(Le16(b, at + 2)) << 16;
}
size_t Align4(size_t offset) {
    return (offset + 3) & ~size_t(3);
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// UTF-16LE text in [from, to) up to its first NUL, as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint8_t>& b, size_t from, size_t to) {
    std::string out;
    for (size_t at = from; at + 2 <= to; at += 2) {
        const char32_t unit = Le16(b, at);
        if (unit == 0) break;
        if (unit >= 0xD800 && unit < 0xDC00 && at + 4 <= to) {
            const char32_t low = Le16(b, at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
}

// One node of the block, all offsets into the block.
struct Node {
    size_t end = 0;
    std::string key;
    size_t valueStart = 0;
    size_t valueEnd = 0;
    size_t childrenStart = 0;
};

// The node at offset, which must lie wholly before limit with its key and any binary value;
// nothing when it does not.
std::optional<Node> ParseNode(const std::vector<uint8_t>& b, size_t offset, size_t limit) {
    if (offset > limit || limit - offset < kNodeHeaderSize) return std::nullopt;
    const size_t length = Le16(b, offset);
    const size_t valueLength = Le16(b, offset + 2);
    const bool isText = Le16(b, offset + 4) == 1;
    if (length < kNodeHeaderSize || length > limit - offset) return std::nullopt;

    Node node;
    node.end = offset + length;
    size_t keyEnd = offset + kNodeHeaderSize;
    while (keyEnd + 2 <= node.end && Le16(b, keyEnd) != 0) keyEnd += 2;
    if (keyEnd + 2 > node.end) return std::nullopt;
    node.key = Utf16ToUtf8(b, offset + kNodeHeaderSize, keyEnd);
    node.valueStart = std::min(Align4(keyEnd + 2), node.end);

    // A text length counts characters; some compilers count bytes, so a text value runs to its
    // NUL or the node's end instead.
    const size_t valueBytes = isText ? valueLength * 2 : valueLength;
    if (valueLength == 0) {
        node.valueEnd = node.valueStart;
    } else if (isText) {
        node.valueEnd = node.end;
    } else if (valueBytes <= node.end - node.valueStart) {
        node.valueEnd = node.valueStart + valueBytes;
    } else {
        return std::nullopt;
    }
    node.childrenStart = std::min(Align4(node.valueStart + valueBytes), node.end);
    return node;
}

// The child of parent whose key matches, ignoring case.
std::optional<Node> FindChild(const std::vector<uint8_t>& b, const Node& parent,
                              const std::string& key) {
    for (size_t at = parent.childrenStart; at < parent.end;) {
        auto child = ParseNode(b, at, parent.end);
        if (!child) break;
        if (SameText(child->key, key)) return child;
        at = Align4(child->end);
    }
    return std::nullopt;
}

// The node at a path of keys separated by "\", starting below the root.
std::optional<Node> FindNode(const std::vector<uint8_t>& b, const std::string& path) {
    auto node = ParseNode(b, 0, b.size());
    for (size_t from = 0; node && from < path.size();) {
        size_t to = path.find('\\', from);
        if (to == std::string::npos) to = path.size();
        if (to > from) node = FindChild(b, *node, path.substr(from, to - from));
        from = to + 1;
    }
    return node;
}

TVersionNumbers VersionNumbers(const std::vector<uint8_t>& b, size_t at) {
    // The most significant pair comes first: high word major, low word minor.
    return {Le16(b, at + 2), Le16(b, at), Le16(b, at + 6), Le16(b, at + 4)};
}

}  // namespace

TVersionInfo::TVersionInfo() {
    SetFileName("");
}

TVersionInfo::TVersionInfo(const std::string& fileName) {
    SetFileName(fileName);
}

void TVersionInfo::SetFileName(const std::string& fileName) {
    fileName_ = fileName;
    Clear();
    // The controls never keep showing the previous file's values, not even after a failure.
    try {
        ReadBlock(fileName.empty() ? platform::ExecutablePath() : fileName);
    } catch (const EVersionInfo&) {
        RefreshControls();
        throw;
    }
    RefreshControls();
}

void TVersionInfo::Clear() {
    block_.clear();
    translations_.clear();
    fileVersion_.reset();
    productVersion_.reset();
}

void TVersionInfo::ReadBlock(const std::string& fileName) {
    platform::VersionResource resource = platform::ReadVersionResource(fileName);
    if (resource.state == platform::VersionResourceState::None) return;
    const auto root = resource.state == platform::VersionResourceState::Found
                          ? ParseNode(resource.block, 0, resource.block.size())
                          : std::nullopt;
    if (!root || root->key != kRootKey)
        throw EVersionInfo("Cannot retrieve Version Information for " + fileName);
    block_ = std::move(resource.block);

    if (root->valueEnd - root->valueStart >= kFixedInfoSize &&
        Le32(block_, root->valueStart) == kFixedInfoSignature) {
        fileVersion_ = VersionNumbers(block_, root->valueStart + 8);
        productVersion_ = VersionNumbers(block_, root->valueStart + 16);
    }
    if (const auto table = FindNode(block_, "\\VarFileInfo\\Translation")) {
        for (size_t at = table->valueStart; at + 4 <= table->valueEnd; at += 4)
            translations_.push_back({Le16(block_, at), Le16(block_, at + 2)});
    }
}

std::string TVersionInfo::QueryString(const std::string& subBlock) const {
    const auto node = FindNode(block_, subBlock);
    return node ? Utf16ToUtf8(block_, node->valueStart, node->valueEnd) : std::string();
}

std::string TVersionInfo::GetVersionString(const std::string& key) const {
    if (translations_.empty()) return "";
    const TTranslation& first = translations_.front();
    return QueryString(
        fmt::format("\\StringFileInfo\\{:04x}{:04x}\\{}", first.Language, first.CodePage, key));
}

std::string TVersionInfo::GetVersionStringByIndex(int index) const {
    if (index < CtlCompanyName || index > CtlProductVersion) return "";
    return GetVersionString(kStandardKeys[index - 1]);
}

void TVersionInfo::SetCtl(TVersionInfoCtl index, TStatusLabel* control) {
    controls_[index - 1] = control;
    RefreshControl(index);
}

void TVersionInfo::RefreshControls() const {
    for (int index = CtlCompanyName; index <= CtlProductVersion; ++index)
        RefreshControl(TVersionInfoCtl(index));
}

void TVersionInfo::RefreshControl(TVersionInfoCtl index) const {
    if (TStatusLabel* control = Ctl(index)) control->SetCaption(GetVersionStringByIndex(index));
}
