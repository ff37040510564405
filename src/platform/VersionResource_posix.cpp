// Reads the version resource straight from the PE image: DOS header, PE signature, COFF and
// optional headers, section table, then the resource tree. The file is read piece by piece; every
// piece is checked to lie in the file (and, for section data, in its section) before it is read.
#include "VersionResource.h"

#include <fstream>
#include <optional>

namespace platform {
namespace {

constexpr uint16_t kRtVersion = 16;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kResourceDirectory = 2;  // index in the optional header's data directories
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint64_t kDirectoryHeaderSize = 16;
constexpr uint64_t kDirectoryEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;

uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Raised inside the reader once the image claims a resource tree that cannot be read.
struct ImageDamaged {};

// The file and its size; a read succeeds only when the whole range lies inside the file.
class ImageFile {
  public:
    explicit ImageFile(const std::string& path) : in_(path, std::ios::binary) {
        if (!in_.seekg(0, std::ios::end)) return;
        const std::streamoff end = in_.tellg();
        if (end >= 0) size_ = uint64_t(end);
    }

    uint64_t Size() const { return size_; }

    bool Read(uint64_t offset, void* out, uint64_t count) {
        if (offset > size_ || count > size_ - offset) return false;
        in_.clear();
        in_.seekg(std::streamoff(offset));
        in_.read(static_cast<char*>(out), std::streamsize(count));
        return uint64_t(in_.gcount()) == count;
    }

  private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

struct Section {
    uint64_t virtualAddress;
    uint64_t rawSize;
    uint64_t rawOffset;
};

// The parts of the headers the resource reader needs.
class Image {
  public:
    // Nothing when the file is not a PE32 or PE32+ image with complete headers.
    static std::optional<Image> Open(ImageFile& file) {
        uint8_t dos[64];
        if (!file.Read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
        const uint64_t peOffset = Le32(dos + 0x3C);
        uint8_t pe[4 + kCoffHeaderSize];
        if (!file.Read(peOffset, pe, sizeof pe) || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 ||
            pe[3] != 0)
            return std::nullopt;
        const uint16_t sectionCount = Le16(pe + 4 + 2);
        const uint16_t optionalSize = Le16(pe + 4 + 16);

        std::vector<uint8_t> optional(optionalSize);
        const uint64_t optionalOffset = peOffset + sizeof pe;
        if (optionalSize < 2 || !file.Read(optionalOffset, optional.data(), optionalSize))
            return std::nullopt;
        // The data directories follow the fixed fields, whose length differs for PE32+.
        uint64_t directories;
        switch (Le16(optional.data())) {
            case 0x10B:
                directories = 96;
                break;
            case 0x20B:
                directories = 112;
                break;
            default:
                return std::nullopt;
        }

        Image image(file);
        const uint64_t resourceEntry = directories + 8 * kResourceDirectory;
        if (resourceEntry + 8 <= optionalSize &&
            Le32(optional.data() + directories - 4) > kResourceDirectory) {
            image.resourceRva_ = Le32(optional.data() + resourceEntry);
            image.resourceSize_ = Le32(optional.data() + resourceEntry + 4);
        }

        std::vector<uint8_t> table(sectionCount * kSectionHeaderSize);
        if (!file.Read(optionalOffset + optionalSize, table.data(), table.size()))
            return std::nullopt;
        for (uint64_t at = 0; at < table.size(); at += kSectionHeaderSize)
            image.sections_.push_back(
                {Le32(&table[at + 12]), Le32(&table[at + 16]), Le32(&table[at + 20])});
        return image;
    }

    bool HasResources() const { return resourceRva_ != 0 && resourceSize_ != 0; }

    // The file offset of count bytes at rva; they must lie in the raw data of one section and in
    // the file.
    uint64_t FileOffset(uint64_t rva, uint64_t count) const {
        for (const Section& s : sections_) {
            if (rva < s.virtualAddress || rva - s.virtualAddress >= s.rawSize) continue;
            const uint64_t inSection = rva - s.virtualAddress;
            const uint64_t offset = s.rawOffset + inSection;
            if (count > s.rawSize - inSection || offset > file_.Size() ||
                count > file_.Size() - offset)
                throw ImageDamaged{};
            return offset;
        }
        throw ImageDamaged{};
    }

    void ReadRva(uint64_t rva, void* out, uint64_t count) const {
        if (!file_.Read(FileOffset(rva, count), out, count)) throw ImageDamaged{};
    }

    // Reads at an offset inside the resource tree, which is where the tree's own links point.
    void ReadResource(uint64_t offset, void* out, uint64_t count) const {
        ReadRva(resourceRva_ + offset, out, count);
    }

  private:
    explicit Image(ImageFile& file) : file_(file) {}

    ImageFile& file_;
    std::vector<Section> sections_;
    uint32_t resourceRva_ = 0;
    uint32_t resourceSize_ = 0;
};

// The tree offset that the entry with the numeric id (or, without one, the first entry of any
// kind) of the directory at dirOffset leads to; nothing when there is no such entry. The entry
// must lead to a subdirectory when toDirectory, else to a data entry.
std::optional<uint32_t> FindEntry(const Image& image, uint32_t dirOffset,
                                  std::optional<uint16_t> id, bool toDirectory) {
    uint8_t header[kDirectoryHeaderSize];
    image.ReadResource(dirOffset, header, sizeof header);
    const uint32_t namedCount = Le16(header + 12);
    const uint32_t idCount = Le16(header + 14);
    // Named entries come first; a numeric id is only looked for among the others.
    for (uint32_t i = id ? namedCount : 0; i < namedCount + idCount; ++i) {
        uint8_t entry[kDirectoryEntrySize];
        image.ReadResource(dirOffset + kDirectoryHeaderSize + i * kDirectoryEntrySize, entry,
                           sizeof entry);
        const uint32_t name = Le32(entry);
        const uint32_t target = Le32(entry + 4);
        if (id && ((name & kHighBit) || (name & 0xFFFF) != *id)) continue;
        if (bool(target & kHighBit) != toDirectory) throw ImageDamaged{};
        return target & ~kHighBit;
    }
    return std::nullopt;
}

VersionResource ReadFromImage(const Image& image) {
    if (!image.HasResources()) return {};
    const auto names = FindEntry(image, 0, kRtVersion, true);
    if (!names) return {};
    const auto languages = FindEntry(image, *names, std::nullopt, true);
    if (!languages) return {};
    const auto dataEntry = FindEntry(image, *languages, std::nullopt, false);
    if (!dataEntry) return {};

    uint8_t entry[kDataEntrySize];
    image.ReadResource(*dataEntry, entry, sizeof entry);
    const uint32_t size = Le32(entry + 4);
    if (size == 0) return {};
    // The range is checked before the buffer is made, so a damaged size allocates nothing.
    image.FileOffset(Le32(entry), size);
    VersionResource found{VersionResourceState::Found, std::vector<uint8_t>(size)};
    image.ReadRva(Le32(entry), found.block.data(), size);
    return found;
}

}  // namespace

VersionResource ReadVersionResource(const std::string& fileName) {
    ImageFile file(fileName);
    const auto image = Image::Open(file);
    if (!image) return {};
    try {
        return ReadFromImage(*image);
    } catch (const ImageDamaged&) {
        return {VersionResourceState::Unreadable, {}};
    }
}

}  // namespace platform
