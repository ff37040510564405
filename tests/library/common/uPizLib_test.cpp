/*
 * Tests the checks and the extraction done on zip packages, with small archives built afresh in
 * temporary folders. IsPKZipFile looks at the opening signature, VerifyZipArchive goes on to the
 * entry data, and ExtractFromPiz takes one member out. For verification, InfoZipPackage builds a
 * sound archive, a test may damage it, and VerifyZipArchive then reports by its result or, when
 * asked, by an exception. The extraction tests share a fixture with separate folders for archive
 * and output.
 */
#include "uPizLib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Recorders.h"
#include "TempDir.h"
#include "ZipTestTools.h"
#include "uFileLib.h"

namespace {

using ::testing::ElementsAre;
using namespace ziptest;

// A true result shows no more than a matching start of the file: plain text that begins with PK
// passes too. A file too short to hold the signature raises instead of giving false.
TEST(PizLib, IsPKZipFileReadsTheSignature) {
    TempDir dir;
    WriteRawZip(dir.File("real.zip"), {{"a.txt", "alpha"}});
    EXPECT_TRUE(IsPKZipFile(dir.File("real.zip")));
    EXPECT_TRUE(IsPKZipFile(dir.Write("text.txt", "PK but only text")));
    EXPECT_FALSE(IsPKZipFile(dir.Write("page.html", "<html>proxy says no</html>")));
    for (const char* content : {"P", ""}) {
        const std::string file = dir.Write("short", content);
        try {
            IsPKZipFile(file);
            FAIL() << content;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), "Read beyond end of file");
        }
    }
    EXPECT_THROW(IsPKZipFile(dir.File("missing.zip")), EInOutError);
}

// A package with stored and deflated entries in folders, made by Info-ZIP.
std::string InfoZipPackage(const TempDir& src, const std::string& options) {
    src.Write("one.txt", std::string(40000, '1'));
    std::string mixed;
    // The bytes step by 138 modulo 251 (0, 138, 25, ...), because 7919 % 251 is 138, and take 251
    // different values before they repeat.
    for (int i = 0; i < 20000; ++i) mixed += char(i * 7919 % 251);
    src.Write("sub/two.bin", mixed);
    src.Write("sub/three.ini", "[three]\r\n");
    InfoZip(src.Path(), options + " pkg.zip one.txt sub/two.bin sub/three.ini");
    return src.File("pkg.zip");
}

TEST(PizLib, VerifyZipArchiveAcceptsSoundArchives) {
    // InfoZipPackage uses the same file names each time, so the variants need folders of their
    // own; Info-ZIP would add to a pkg.zip that is already there.
    TempDir plain, stored, encrypted, otherPassword;
    EXPECT_TRUE(VerifyZipArchive(InfoZipPackage(plain, "-9"), ProductArchivePassword(), true));
    EXPECT_TRUE(VerifyZipArchive(InfoZipPackage(stored, "-0"), ProductArchivePassword(), true));
    // The product's default archive password opens the data and lets its CRC be checked;
    // another password leaves only the completeness of the data to check.
    EXPECT_TRUE(
        VerifyZipArchive(InfoZipPackage(encrypted, "-P 7319"), ProductArchivePassword(), true));
    EXPECT_TRUE(VerifyZipArchive(InfoZipPackage(otherPassword, "-P other"),
                                 ProductArchivePassword(), true));
}

TEST(PizLib, VerifyZipArchiveRejectsDamagedAndForeignFiles) {
    struct Case {
        const char* name;
        std::function<void(const std::string& zip)> damage;
    } cases[] = {
        {"truncated",
         [](const std::string& zip) {
             // The bytes are read before WriteBytes replaces the file. Keeping two thirds cuts off
             // the end, where a zip holds its central directory.
             const std::string bytes = ReadBytes(zip);
             WriteBytes(zip, bytes.substr(0, bytes.size() * 2 / 3));
         }},
        {"stored data flipped", [](const std::string& zip) { DamageEntryData(zip, 0); }},
        {"text starting with PK", [](const std::string& zip) { WriteBytes(zip, "PK text"); }},
        {"one byte", [](const std::string& zip) { WriteBytes(zip, "P"); }},
        {"empty", [](const std::string& zip) { WriteBytes(zip, ""); }},
    };
    for (const Case& c : cases) {
        TempDir src;
        const std::string zip = InfoZipPackage(src, "-0");
        c.damage(zip);
        // With false as third argument a bad archive gives a false result; with true the same file
        // raises. This holds even for the one-byte and empty files, on which IsPKZipFile itself
        // raises.
        EXPECT_FALSE(VerifyZipArchive(zip, ProductArchivePassword(), false)) << c.name;
        try {
            VerifyZipArchive(zip, ProductArchivePassword(), true);
            ADD_FAILURE() << c.name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "[VerifyZipArchive] Invalid Archive: " + zip);
        }
    }
}

TEST(PizLib, VerifyZipArchiveFindsDamageInsideEncryptedAndDeflatedData) {
    struct Case {
        const char* options;
        // Number of the entry to damage. The encrypted rows use the product's password, because
        // data that cannot be decrypted gives no CRC to compare.
        int entry;
    } cases[] = {{"-9", 0}, {"-9", 1}, {"-0 -P 7319", 1}, {"-9 -P 7319", 0}};
    for (const Case& c : cases) {
        TempDir src;
        const std::string zip = InfoZipPackage(src, c.options);
        DamageEntryData(zip, c.entry);
        EXPECT_FALSE(VerifyZipArchive(zip, ProductArchivePassword()))
            << c.options << " entry " << c.entry;
    }
}

// The third argument does not cover this case: a missing file raises even when it is false.
TEST(PizLib, VerifyZipArchiveOfAMissingFileRaises) {
    TempDir dir;
    try {
        VerifyZipArchive(dir.File("missing.zip"), ProductArchivePassword(), false);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "[VerifyZipArchive] Zip file does not exist. " + dir.File("missing.zip"));
    }
}

class ExtractFromPizTest : public ::testing::Test {
  protected:
    void SetUp() override {
        piz_ = dir_.File("CorvAps.piz");
        WriteRawZip(piz_, {{"CorvAps", "tool"}, {"CorvAps.cfg", "cfg"}, {"sub/deep.txt", "deep"}});
    }
    TempDir dir_, out_;
    std::string piz_;
};

TEST_F(ExtractFromPizTest, ExtractsOneMember) {
    // The old value must be replaced by both calls, first by the path of the extracted file and
    // then by an empty text.
    std::string extracted = "stale";
    ExtractFromPiz("CorvAps", out_.Path(), piz_, extracted);
    EXPECT_EQ(extracted, out_.File("CorvAps"));
    EXPECT_EQ(TempDir::Read(extracted), "tool");
    EXPECT_EQ(ListTree(out_.Path()), std::set<std::string>{"CorvAps"});

    // A member missing from the archive leaves the result empty.
    ExtractFromPiz("absent.dll", out_.Path(), piz_, extracted);
    EXPECT_EQ(extracted, "");
}

TEST_F(ExtractFromPizTest, KeepPizTimeGivesTheArchivesDate) {
    const TDateTime archiveDate = EncodeDateTime(2020, 2, 29, 23, 58, 10, 0);
    // This sets the date of the archive file itself, which the last argument of ExtractFromPiz
    // then carries over to the extracted member.
    ASSERT_TRUE(SetFileDateTime(piz_, archiveDate));
    std::string extracted;
    ExtractFromPiz("CorvAps.cfg", out_.Path(), piz_, extracted, true);
    EXPECT_TRUE(SameDateTime(GetFileDateTime(extracted), archiveDate));
}

TEST_F(ExtractFromPizTest, RefusalsAreShownAndExtractNothing) {
    RecordingPresenter presenter;
    std::string extracted;
    ExtractFromPiz("CorvAps", out_.Path(), dir_.File("missing.piz"), extracted);
    // An empty archive name stands for the program's own path with .piz appended, as the second
    // expected message shows.
    ExtractFromPiz("CorvAps", out_.Path(), "", extracted);
    const std::string stuck = out_.Write("CorvAps.cfg", "in use");
    // The read-only mark keeps ExtractFromPiz from deleting the existing file, so it must refuse
    // and leave the content alone.
    ASSERT_TRUE(SetFileReadOnly(stuck, true));
    ExtractFromPiz("CorvAps.cfg", out_.Path(), piz_, extracted);
    EXPECT_THAT(
        presenter.shown,
        ElementsAre("Cannot find archive file '" + dir_.File("missing.piz") + "' [ExtractFromPiz]",
                    "Cannot find archive file '" + GetExePath() + GetExeFileName() +
                        ".piz' [ExtractFromPiz]",
                    AsShown("File 'CorvAps.cfg' already exists in '" + out_.Path() +
                            "' and cannot be deleted\rCheck you do not have the file "
                            "open already")));
    EXPECT_EQ(extracted, "");
    EXPECT_EQ(TempDir::Read(stuck), "in use");

    // The wildcard counts as a mistake in the calling code, so it raises EAssertionFailed instead
    // of being shown to the user.
    try {
        ExtractFromPiz("*.*", out_.Path(), piz_, extracted);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(),
                  "ExtractFromPiz must NEVER be called with \"*.*\" as the sFileName parameter");
    }
}

}  // namespace
