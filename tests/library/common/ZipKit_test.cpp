// The kit reads entries with traditional PKWARE encryption itself; every result is held to what
// libzip's own reading of the same archive gives.
#include "ZipKit.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "ZipTestTools.h"

namespace {

using namespace ziptest;

constexpr const char* kPassword = "7319";

struct Entry {
    std::string name;
    std::string content;
};

// Bytes from a fixed generator; with fewBits set they deflate to about half.
std::string Generated(size_t size, bool fewBits) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = char(fewBits ? 'a' + (state >> 28) : state >> 24);
    }
    return bytes;
}

// An empty entry, a short one, and two larger than the kit's 1 MB buffer: one that deflates
// well and one that does not.
const std::vector<Entry>& SampleEntries() {
    static const std::vector<Entry> entries = {{"empty.txt", ""},
                                               {"small.txt", "hello, world"},
                                               {"big.txt", Generated(3 << 20, true)},
                                               {"noise.bin", Generated(1500000, false)}};
    return entries;
}

void WriteEntries(const TempDir& dir, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) dir.Write(entry.name, entry.content);
}

// Info-ZIP encrypts with a data descriptor (general-purpose bit 3) and checks the password
// against the modification time.
std::string InfoZipArchive(const TempDir& dir, const std::string& options) {
    WriteEntries(dir, SampleEntries());
    std::string names;
    for (const Entry& entry : SampleEntries()) names += " " + entry.name;
    InfoZip(dir.Path(), options + " out.zip" + names);
    return dir.File("out.zip");
}

// Streamed from a pipe, a single entry named "-".
std::string StreamedArchive(const TempDir& dir, const std::string& options) {
    WriteEntries(dir, SampleEntries());
    if (Shell("cd " + Quote(dir.Path()) + " && cat big.txt | /usr/bin/zip -q " + options +
              " out.zip -") != 0)
        throw std::runtime_error("zip failed");
    return dir.File("out.zip");
}

// libzip encrypts without a data descriptor and checks the password against the CRC.
std::string LibzipArchive(const TempDir& dir, zip_int32_t method) {
    const std::string path = dir.File("out.zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const Entry& entry : SampleEntries()) {
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, 0);
        if (index < 0 || zip_set_file_compression(archive, index, method, 9) != 0 ||
            zip_file_set_encryption(archive, index, ZIP_EM_TRAD_PKWARE, kPassword) != 0)
            throw std::runtime_error("zip_file_add failed: " + entry.name);
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    return path;
}

uint32_t GetU16(const std::string& bytes, size_t at) {
    return uint8_t(bytes[at]) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}
uint32_t GetU32(const std::string& bytes, size_t at) {
    return GetU16(bytes, at) | GetU16(bytes, at + 2) << 16;
}
void PutU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i));
}

// Where an entry's stored bytes (encryption header first) lie, found through the central
// directory, as local headers written with a data descriptor hold no sizes.
struct EntryPlace {
    size_t centralHeader, localHeader, data;
    uint32_t compressedSize;
};

EntryPlace PlaceOf(const std::string& bytes, int n) {
    const size_t end = bytes.rfind(std::string("PK\5\6", 4));
    size_t central = GetU32(bytes, end + 16);
    for (int i = 0; i < n; ++i)
        central += 46 + GetU16(bytes, central + 28) + GetU16(bytes, central + 30) +
                   GetU16(bytes, central + 32);
    const size_t local = GetU32(bytes, central + 42);
    return {central, local, local + 30 + GetU16(bytes, local + 26) + GetU16(bytes, local + 28),
            GetU32(bytes, central + 20)};
}

constexpr size_t kEncryptionHeader = 12;

// A damage to the n-th entry of an archive in bytes.
using Damage = std::function<void(std::string& bytes, int n)>;

void FlipCheckByte(std::string& bytes, int n) {
    bytes[PlaceOf(bytes, n).data + kEncryptionHeader - 1] ^= 0x55;
}

void FlipDataByte(std::string& bytes, int n) {
    const EntryPlace place = PlaceOf(bytes, n);
    if (place.compressedSize > kEncryptionHeader)
        bytes[place.data + kEncryptionHeader + (place.compressedSize - kEncryptionHeader) / 2] ^=
            0x55;
}

// Halves the entry's data as both headers state its size.
void CutShort(std::string& bytes, int n) {
    const EntryPlace place = PlaceOf(bytes, n);
    const uint32_t size =
        kEncryptionHeader + (place.compressedSize - uint32_t(kEncryptionHeader)) / 2;
    PutU32(bytes, place.centralHeader + 20, size);
    if (GetU32(bytes, place.localHeader + 18) != 0) PutU32(bytes, place.localHeader + 18, size);
}

struct ArchiveKind {
    const char* name;
    std::function<std::string(const TempDir&)> make;
    bool streamed;
};

const ArchiveKind kArchiveKinds[] = {
    {"Info-ZIP stored", [](const TempDir& d) { return InfoZipArchive(d, "-0 -P 7319"); }, false},
    {"Info-ZIP deflated", [](const TempDir& d) { return InfoZipArchive(d, "-9 -P 7319"); }, false},
    {"Info-ZIP streamed", [](const TempDir& d) { return StreamedArchive(d, "-9 -P 7319"); }, true},
    {"libzip stored", [](const TempDir& d) { return LibzipArchive(d, ZIP_CM_STORE); }, false},
    {"libzip deflated", [](const TempDir& d) { return LibzipArchive(d, ZIP_CM_DEFLATE); }, false},
};

struct DamageCase {
    const char* name;
    Damage damage;  // empty for none
    std::string password;
};

const DamageCase kDamageCases[] = {
    {"intact", nullptr, kPassword},
    {"wrong password", nullptr, "7318"},
    {"no password", nullptr, ""},
    {"check byte flipped", FlipCheckByte, kPassword},
    {"data byte flipped", FlipDataByte, kPassword},
    {"entry cut short", CutShort, kPassword},
};

TEST(ZipKit, EncryptedEntriesReadAsLibzipReadsThem) {
    for (const ArchiveKind& kind : kArchiveKinds) {
        for (const DamageCase& c : kDamageCases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            TempDir src, out;
            const std::string zip = kind.make(src);
            if (c.damage) {
                std::string bytes = ReadBytes(zip);
                const int count = kind.streamed ? 1 : int(SampleEntries().size());
                for (int n = 0; n < count; ++n) c.damage(bytes, n);
                WriteBytes(zip, bytes);
            }

            TUnZipper unZipper(zip, c.password);
            std::map<std::string, int> failures;
            unZipper.SetOnItemFailure(
                [&](const TZipItem& item, TZipErrorClass errorClass, int code, bool&) {
                    EXPECT_EQ(errorClass, ecZipKit);
                    failures[item.FileName] = code;
                });
            unZipper.SetBaseDirectory(out.Path());
            unZipper.TagItems("*");
            EXPECT_TRUE(unZipper.ExtractTaggedItems());

            for (int i = 0; i < unZipper.Count(); ++i) {
                const TZipItem& item = unZipper.Item(i);
                SCOPED_TRACE(item.FileName);
                ASSERT_TRUE(item.Encrypted);
                const std::string& original =
                    kind.streamed ? SampleEntries()[2].content : SampleEntries()[i].content;
                const Reading expected = LibzipReading(zip, c.password, i);
                // A damage an empty entry leaves unnoticed may pass the one-byte password check.
                if (c.name == std::string("intact")) {
                    EXPECT_EQ(expected.code, 0);
                } else if (!original.empty()) {
                    EXPECT_NE(expected.code, 0);
                }

                // Damage that inflates past the stored size is stopped there, before the check
                // libzip makes at the end. libzip inflates in larger steps and drops the output of
                // the step that fails, so it may meet the broken stream first where the kit,
                // inflating no further than one byte past the size, finds the size exceeded.
                int code = expected.code;
                const int found = unZipper.TestItem(i, false);
                if (code != 0 &&
                    (expected.data.size() > item.Size || found == kZipErrLongerThanDeclared))
                    code = kZipErrLongerThanDeclared;
                EXPECT_EQ(found, code);
                const std::string extracted = out.File(item.FileName);
                if (code == 0) {
                    EXPECT_EQ(expected.data, original);
                    EXPECT_EQ(failures.count(item.FileName), 0u);
                    EXPECT_TRUE(ReadBytes(extracted) == original);
                } else {
                    EXPECT_EQ(failures[item.FileName], code);
                    EXPECT_FALSE(std::filesystem::exists(extracted));
                }
            }
            // Nothing but the extracted files is left behind.
            EXPECT_EQ(ListTree(out.Path()).size(), unZipper.Count() - failures.size());
        }
    }
}

// Marks the entry as strongly encrypted (general-purpose bit 6), a method neither the kit nor
// libzip reads.
void MarkStronglyEncrypted(std::string& bytes, int n) {
    constexpr char kStrongEncryption = 0x40;
    const EntryPlace place = PlaceOf(bytes, n);
    bytes[place.centralHeader + 8] |= kStrongEncryption;
    bytes[place.localHeader + 6] |= kStrongEncryption;
}

TEST(ZipKit, EntriesOfAnEncryptionMethodLibzipLacksFailWithoutLosingMemory) {
    TempDir src, out;
    const std::string zip = InfoZipArchive(src, "-0 -P 7319");
    std::string bytes = ReadBytes(zip);
    for (int n = 0; n < int(SampleEntries().size()); ++n) MarkStronglyEncrypted(bytes, n);
    WriteBytes(zip, bytes);
    const struct {
        std::string password;
        int code;
    } cases[] = {
        {kPassword, ZIP_ER_ENCRNOTSUPP}, {"7318", ZIP_ER_ENCRNOTSUPP}, {"", ZIP_ER_NOPASSWD}};
    for (const auto& c : cases) {
        SCOPED_TRACE("password " + c.password);
        TUnZipper unZipper(zip, c.password);
        std::map<std::string, int> failures;
        unZipper.SetOnItemFailure([&](const TZipItem& item, TZipErrorClass, int code, bool&) {
            failures[item.FileName] = code;
        });
        unZipper.SetBaseDirectory(out.Path());
        unZipper.TagItems("*");
        EXPECT_TRUE(unZipper.ExtractTaggedItems());
        ASSERT_EQ(unZipper.Count(), int(SampleEntries().size()));
        for (int i = 0; i < unZipper.Count(); ++i) {
            const std::string& name = unZipper.Item(i).FileName;
            EXPECT_TRUE(unZipper.Item(i).Encrypted) << name;
            EXPECT_EQ(unZipper.TestItem(i, false), c.code) << name;
            EXPECT_EQ(failures[name], c.code) << name;
        }
        EXPECT_TRUE(ListTree(out.Path()).empty());
    }
}

TEST(ZipKit, EncryptedEntriesReportProgressAsPlainOnes) {
    TempDir plainDir, encryptedDir, out;
    std::map<std::string, std::vector<int>> plainSteps, encryptedSteps;
    std::vector<int> plainArchive, encryptedArchive;
    for (auto [zip, password, steps, archiveSteps] :
         {std::tuple(InfoZipArchive(plainDir, "-9"), "", &plainSteps, &plainArchive),
          std::tuple(InfoZipArchive(encryptedDir, "-9 -P 7319"), kPassword, &encryptedSteps,
                     &encryptedArchive)}) {
        TUnZipper unZipper(zip, password);
        unZipper.SetOnItemProgress([steps = steps](const TZipItem& item, int progress, bool&) {
            (*steps)[item.FileName].push_back(progress);
        });
        unZipper.SetOnArchiveProgress([archiveSteps = archiveSteps](int progress, bool&) {
            archiveSteps->push_back(progress);
        });
        unZipper.SetBaseDirectory(out.Path());
        unZipper.TagItems("*");
        EXPECT_TRUE(unZipper.ExtractTaggedItems());
    }
    EXPECT_EQ(encryptedSteps, plainSteps);
    EXPECT_EQ(encryptedArchive, plainArchive);
    EXPECT_EQ(encryptedSteps["big.txt"], (std::vector<int>{33, 66, 99, 100}));
}

TEST(ZipKit, ProgressHandlerStopsAnEncryptedEntryWithoutLeavingIt) {
    TempDir src, out;
    TUnZipper unZipper(InfoZipArchive(src, "-9 -P 7319"), kPassword);
    unZipper.SetOnItemProgress([](const TZipItem& item, int progress, bool& abort) {
        abort = item.FileName == "big.txt" && progress > 0;
    });
    unZipper.SetBaseDirectory(out.Path());
    unZipper.TagItems("*");
    EXPECT_FALSE(unZipper.ExtractTaggedItems());
    EXPECT_EQ(ListTree(out.Path()), (std::set<std::string>{"empty.txt", "small.txt"}));
}

// A deflated entry can expand far beyond the size its directory declares; reading stops one
// byte past that size, as damage, before the rest reaches the disk.
TEST(ZipKit, AnEntryLongerThanItsDeclaredSizeIsDamageAndLeavesNothing) {
    constexpr uint32_t kDeclared = 1000;
    for (const ArchiveKind& kind : kArchiveKinds) {
        if (kind.streamed) continue;
        SCOPED_TRACE(kind.name);
        TempDir src, out;
        const std::string zip = kind.make(src);
        std::string bytes = ReadBytes(zip);
        const int big = 2;  // "big.txt", 3 MB
        const EntryPlace place = PlaceOf(bytes, big);
        PutU32(bytes, place.centralHeader + 24, kDeclared);
        if (GetU32(bytes, place.localHeader + 22) != 0)
            PutU32(bytes, place.localHeader + 22, kDeclared);
        WriteBytes(zip, bytes);

        TUnZipper unZipper(zip, kPassword);
        ASSERT_EQ(unZipper.Item(big).Size, kDeclared);
        std::map<std::string, int> failures;
        unZipper.SetOnItemFailure([&](const TZipItem& item, TZipErrorClass, int code, bool&) {
            failures[item.FileName] = code;
        });
        unZipper.SetBaseDirectory(out.Path());
        unZipper.TagItems("*");
        unZipper.ExtractTaggedItems();
        EXPECT_EQ(failures, (std::map<std::string, int>{{"big.txt", kZipErrLongerThanDeclared}}));
        EXPECT_EQ(ListTree(out.Path()),
                  (std::set<std::string>{"empty.txt", "small.txt", "noise.bin"}));
        EXPECT_EQ(unZipper.TestItem(big, false), kZipErrLongerThanDeclared);
        EXPECT_EQ(ZipErrorText(kZipErrLongerThanDeclared),
                  "The entry holds more data than its stored size");
    }
}

}  // namespace
