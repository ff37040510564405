#include "VersionResource.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "VersionFixtures.h"

using platform::ReadVersionResource;
using platform::VersionResourceState;

namespace {

// The block starts with the root node: its length fits the resource, its key is VS_VERSION_INFO.
void ExpectVersionBlock(const std::vector<uint8_t>& block) {
    const std::string bytes(block.begin(), block.end());
    ASSERT_GE(bytes.size(), 40u);
    EXPECT_EQ(Utf16KeyOffset(bytes, "VS_VERSION_INFO"), 6u);
    EXPECT_LE(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8, int(bytes.size()));
}

TEST(VersionResource, FindsTheBlockOrReportsNone) {
    TempDir dir;
    const std::string elfLike = std::string(
                                    "\x7f"
                                    "ELF",
                                    4) +
                                std::string(200, '\0');
    std::string mzWithFarHeader = "MZ" + std::string(62, '\0');
    PutLe(mzWithFarHeader, 0x3C, 0x7FFFFFF0, 4);
    struct Case {
        std::string what, path;
        VersionResourceState state;
    } cases[] = {
        {"PE32", VersionFixture("app32.exe"), VersionResourceState::Found},
        {"PE32+", VersionFixture("app64.exe"), VersionResourceState::Found},
        {"two translations", VersionFixture("translations.exe"), VersionResourceState::Found},
        {"resources without version", VersionFixture("noversion.exe"), VersionResourceState::None},
        {"no resource section", VersionFixture("norsrc.exe"), VersionResourceState::None},
        {"missing file", dir.File("missing.exe"), VersionResourceState::None},
        {"folder", dir.Path(), VersionResourceState::None},
        {"text file", dir.Write("readme.txt", "MZ is not a header here\r\n"),
         VersionResourceState::None},
        {"empty file", dir.Write("empty.exe", ""), VersionResourceState::None},
        {"one byte", dir.Write("one.exe", "M"), VersionResourceState::None},
        {"other binary", dir.Write("elf", elfLike), VersionResourceState::None},
        {"PE header past the end", dir.Write("far.exe", mzWithFarHeader),
         VersionResourceState::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto resource = ReadVersionResource(c.path);
        EXPECT_EQ(resource.state, c.state);
        if (c.state == VersionResourceState::Found)
            ExpectVersionBlock(resource.block);
        else
            EXPECT_TRUE(resource.block.empty());
    }
}

// Cutting the file shorter byte by byte: while the headers are incomplete the file is no image,
// then the claimed resource cannot be read, and from the end of the block on it reads whole.
TEST(VersionResource, EveryTruncationIsNoneThenUnreadableThenWhole) {
    for (const char* name : {"app32.exe", "app64.exe"}) {
        SCOPED_TRACE(name);
        const auto whole = ReadVersionResource(VersionFixture(name));
        ASSERT_EQ(whole.state, VersionResourceState::Found);
        TempDir dir;
        const std::string path = dir.Write(name, TempDir::Read(VersionFixture(name)));
        const size_t size = std::filesystem::file_size(path);
        const size_t blockEnd =
            NodeOffset(TempDir::Read(path), "VS_VERSION_INFO") + whole.block.size();

        VersionResourceState previous = VersionResourceState::Found;
        size_t unreadableCount = 0;
        for (size_t length = size + 1; length-- > 0;) {
            std::filesystem::resize_file(path, length);
            const auto cut = ReadVersionResource(path);
            ASSERT_LE(int(cut.state), int(previous)) << "length " << length;
            ASSERT_EQ(cut.state == VersionResourceState::Found, length >= blockEnd)
                << "length " << length;
            if (cut.state == VersionResourceState::Found) {
                ASSERT_EQ(cut.block, whole.block);
            }
            if (cut.state == VersionResourceState::Unreadable) ++unreadableCount;
            previous = cut.state;
        }
        // The whole resource section lies between the headers and the end of the block.
        EXPECT_GT(unreadableCount, whole.block.size());
    }
}

TEST(VersionResource, DataEntryOutsideTheFileIsUnreadable) {
    const std::string original = TempDir::Read(VersionFixture("app32.exe"));
    const auto whole = ReadVersionResource(VersionFixture("app32.exe"));
    const size_t entry = DataEntryOffset(original, uint32_t(whole.block.size()));
    ASSERT_NE(entry, std::string::npos);
    struct Case {
        std::string what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"size past the end of the file", entry + 4, 0x7FFFFFF0},
        {"address in no section", entry, 0x7FFF0000},
        {"address at the top of the address space", entry, 0xFFFFFFF0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = original;
        PutLe(damaged, c.at, c.value, 4);
        const auto resource = ReadVersionResource(dir.Write("damaged.exe", damaged));
        EXPECT_EQ(resource.state, VersionResourceState::Unreadable);
        EXPECT_TRUE(resource.block.empty());
    }
}

// Any single byte of the image set to an extreme value: whatever the outcome, the reader stays
// inside the file (the sanitizer build checks every access) and a block it finds fits the file.
TEST(VersionResource, DamageAnywhereStaysInBounds) {
    for (const char* name : {"app32.exe", "app64.exe"}) {
        SCOPED_TRACE(name);
        const std::string original = TempDir::Read(VersionFixture(name));
        TempDir dir;
        ForEachDamagedByte(dir.Write(name, original), 0, original.size(), [&](size_t at) {
            const auto resource = ReadVersionResource(dir.File(name));
            EXPECT_LE(resource.block.size(), original.size()) << "offset " << at;
            EXPECT_EQ(resource.block.empty(), resource.state != VersionResourceState::Found)
                << "offset " << at;
        });
    }
}

}  // namespace
