/*
 * Runs the updater's install step on real files in a temporary program folder and checks what it
 * leaves behind: files, memo lines, shown messages and values recorded in the ini file. A test
 * loads a release text first, because the chunks it then marks as selected and downloaded come
 * from that release. Packages are put into the updates folder either by the fixture's Package or,
 * for unusual entries, by RawZip. GoInstall then runs on them, while the tests of plain network
 * files call InstallFromEXEs and CommitRelease directly. Locks, a cancel and a full disk are set
 * up before the call, and the checks look for half-installed files as much as for the result.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <list>
#include <optional>

#include "FileSystem.h"
#include "IniFiles.h"
#include "ShareMode.h"
#include "TestData.h"
#include "UpdateStepFixture.h"

namespace {

namespace fs = std::filesystem;

// Release of one chunk MAIN 2.0 of 01/03/2026, whose package is PUP_MAIN_2.0_260301.ZIP.
const char kPackage[] = "PUP_MAIN_2.0_260301.ZIP";
// The extra text follows the last key of [MAIN], so its keys belong to that section; each of its
// lines has to end in \r\n like the others.
std::string MainRelease(const std::string& extra = "") {
    return "[header]\r\nCreated=01/03/2026 09:00:00\r\n[chunks]\r\nMAIN=1\r\n[MAIN]\r\n"
           "Version=2.0\r\nReleaseDate=01/03/2026\r\nVersionFile=CorQuillet.exe\r\n" +
           extra;
}

// Bytes that do not compress, so that damage lands in the data.
std::string Noise(size_t size) {
    std::string bytes(size, '\0');
    // The seed is fixed, so each run gets the same bytes. It must not be 0: shifts and XORs of 0
    // give 0, and the whole string would be zeros, which compress well.
    uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Keeps the low 8 bits of the 32-bit state.
        byte = char(state);
    }
    return bytes;
}

// A zip written entry by entry with libzip, for entries no zip tool of ours would write.
class RawZip {
  public:
    // ZIP_TRUNCATE starts from an empty archive even when a package is already at this path, so
    // entries of an earlier one can't remain.
    explicit RawZip(const std::string& path)
        : archive_(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr)) {}
    void File(const std::string& name, const std::string& content, bool symbolicLink = false) {
        // libzip gets only a pointer to the data (the final 0 of zip_source_buffer means it
        // doesn't take ownership) and reads it when the archive is closed. The copy kept here must
        // therefore outlive the caller's string.
        contents_.push_back(content);
        zip_source_t* source =
            zip_source_buffer(archive_, contents_.back().data(), contents_.back().size(), 0);
        // The index of the new entry is what Dated, Permissions and FromWindows work on, so they
        // have to be called right after the File they are meant for.
        last_ = zip_uint64_t(zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8));
        // The upper 16 bits of the external attributes hold the Unix mode. 0120000 is the type of
        // a symbolic link, and the content of such an entry is the path it points to.
        if (symbolicLink)
            zip_file_set_external_attributes(archive_, last_, 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
    }
    // Makes the last file read-only and dated at modified.
    void ReadOnlyDated(time_t modified) {
        // 0444 has no write bit for anyone, which makes an unpacker that copies the mode unchanged
        // leave a read-only file.
        Permissions(0444);
        Dated(modified);
    }
    // Zip files store the classic time in steps of two seconds, so an odd value might not come
    // back exactly; the dates used here are even.
    void Dated(time_t modified) { zip_file_set_mtime(archive_, last_, modified, 0); }
    // The last file as an archive made on Unix stores it, with these permissions.
    void Permissions(uint32_t permissions) {
        // 0100000 marks a regular file. For permissions 0755 the mode is 0100755, or 0x81ED, and
        // the stored attributes are 0x81ED0000.
        zip_file_set_external_attributes(archive_, last_, 0, ZIP_OPSYS_UNIX,
                                         (0100000u | permissions) << 16);
    }
    // The last file as an archive made on Windows stores it: attributes, no permissions.
    void FromWindows() {
        // With DOS as the host system, a reader has no Unix mode to take from the upper bits and
        // must find the permissions elsewhere.
        zip_file_set_external_attributes(archive_, last_, 0, ZIP_OPSYS_DOS, 0x20);
    }
    // The archive is written to disk only here, so a RawZip has to go out of scope before
    // GoInstall runs. The contents are still alive at this point, since members are destroyed
    // after the destructor's body.
    ~RawZip() { zip_close(archive_); }

  private:
    zip_t* archive_;
    // A list and not a vector: its strings stay where they are when more are added, so the
    // pointers handed to libzip remain valid. A growing vector would move short strings, whose
    // characters lie inside the object.
    std::list<std::string> contents_;
    zip_uint64_t last_ = 0;
};

// Adds to the step fixture the ready-made MAIN package and the lookups the tests share. programDir
// ends in a slash, so names are appended to it directly.
class InstallTest : public UpdateStepTest {
  protected:
    // A package of the MAIN chunk in the update folder, selected and downloaded.
    void DownloadedPackage(const std::map<std::string, std::string>& files) {
        // The release must be loaded before this call: the result of FindChunk is dereferenced
        // without a check. Both flags are needed, as a selected chunk that isn't downloaded is
        // skipped with an error.
        Package(programDir + "updates/" + kPackage, files);
        TRelData& chunk = *engine->ReleaseInfo().FindChunk("MAIN");
        chunk.Selected = chunk.Downloaded = true;
    }
    // The change logs in "Updates" beside the engine's updater.
    std::vector<std::string> NewChangeLogs() {
        std::vector<std::string> logs;
        // With the error code, a folder that doesn't exist gives an empty list instead of an
        // exception. On a case-sensitive file system "Updates" is a different folder from the
        // "updates" that holds the packages.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(programDir + "Updates", ec))
            logs.push_back(entry.path().string());
        return logs;
    }
    // The names of the hidden files in the program folder, one after the other.
    std::string HiddenFiles() const {
        // Staged files have names starting with a dot, so an empty result shows that none was left
        // behind. The order of the names is unspecified, which makes only the comparison with ""
        // reliable.
        std::string names;
        for (const auto& entry : fs::directory_iterator(programDir))
            if (entry.path().filename().string()[0] == '.')
                names += entry.path().filename().string() + " ";
        return names;
    }
    // A key that isn't there reads as "", which the tests take as "not recorded".
    std::string Recorded(const std::string& key) {
        return TIniFile(programDir + "CorQuillet.ini").ReadString("SoftwareUpdates", key, "");
    }
    // Looks for part of the text in the messages shown so far, whatever their kind; the tests also
    // use it to make sure the success message was not shown.
    bool ShownError(const std::string& text) const {
        for (const std::string& shown : presenter.shown)
            if (shown.find(text) != std::string::npos) return true;
        return false;
    }
};

// Cancel pressed while the first of two selected packages is staged: nothing goes in, both
// packages stay for a later run, and no success is reported. The release lists its chunks by
// name; they count among the selected only.
TEST_F(InstallTest, ACancelLeavesTheProgramFolderAsItWas) {
    TdmUpdate& update = ActiveEngine();
    std::string release = "[header]\r\nCreated=01/03/2026 09:00:00\r\n[chunks]\r\n";
    for (const char* name : {"MAIN", "DOCS", "HELP"}) release += std::string(name) + "=1\r\n";
    for (const char* name : {"MAIN", "DOCS", "HELP"})
        release += "[" + std::string(name) + "]\r\nVersion=2.0\r\nReleaseDate=01/03/2026\r\n" +
                   "VersionFile=" + name + ".txt\r\nPupFilename=" + name + ".zip\r\n";
    Release(release);
    Package(programDir + "updates/MAIN.zip", {{"MAIN.txt", "main 2"}});
    Package(programDir + "updates/HELP.zip", {{"HELP.txt", "help 2"}});
    for (const char* name : {"MAIN", "HELP"}) {
        TRelData& chunk = *update.ReleaseInfo().FindChunk(name);
        chunk.Selected = chunk.Downloaded = true;
    }
    // With DOCS unselected, the order by name leaves HELP as 1 of 2 and MAIN as 2 of 2, although
    // the release lists MAIN first and has three chunks.
    update.ReleaseInfo().FindChunk("DOCS")->Selected = false;
    // Sets the flag the first time the engine lets messages be processed, which happens while HELP
    // is in hand.
    host.onProcessMessages = [&] { update.Choices().Cancelled = true; };

    EXPECT_TRUE(update.GoInstall()) << "a cancel is no error";
    // The package in hand was staged when the cancel came: it does not go in alone.
    EXPECT_FALSE(FileExists(programDir + "HELP.txt"));
    EXPECT_FALSE(FileExists(programDir + "MAIN.txt"));
    // The hidden name under which HELP.txt is staged in the program folder; the cancel has to
    // remove it too.
    EXPECT_FALSE(FileExists(programDir + ".HELP.txt.qlnew"));
    EXPECT_TRUE(FileExists(programDir + "updates/MAIN.zip"));
    EXPECT_TRUE(FileExists(programDir + "updates/HELP.zip")) << "kept for the next run";
    const std::vector<std::string>& lines = memo.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Installing  1 of  2 - HELP"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Installing  2 of  2 - MAIN"), lines.end());
    // Stops the test before size() - 2 is used as an index: with one line the unsigned result
    // would wrap round to a huge number.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "Nothing was installed: every file of the program folder is as it was");
    EXPECT_EQ(lines.back(), "Action cancelled by user.");
    EXPECT_FALSE(ShownError("Updates installed, press OK"));
}

// The updater and the dispatcher are not written under their own names but beside them with the
// extension .pup: qlUpdate gives qlUpdate.pup and CSDispatcher.exe gives CSDispatcher.pup. The
// rest of the package replaces files directly, and the older packages of the chunk are cleared
// away.
TEST_F(InstallTest, APackageIsInstalledWithOwnExecutablesBesideThemselves) {
    TdmUpdate& update = ActiveEngine();
    Release(MainRelease("Desc=Quillet, the program\r\n"));
    root.Write("program/CorQuillet.exe", "version 1");
    root.Write("program/qlUpdate", "the running updater");
    // These leftovers cover the forms the clean-up must recognise: another version, a name in
    // lower case, a hidden partial download and its validator. The HELP package must survive.
    root.Write("program/updates/PUP_MAIN_1.0_250101.ZIP", "an older package");
    root.Write("program/updates/pup_main_0.9_240101.zip", "an older package, named in lower case");
    root.Write("program/updates/.PUP_MAIN_1.5_250601.ZIP.partial", "a broken download");
    root.Write("program/updates/.PUP_MAIN_1.5_250601.ZIP.partial.validator", "\"etag\"");
    root.Write("program/updates/PUP_HELP_1.0_250101.ZIP", "another chunk's package");
    DownloadedPackage({{"CorQuillet.exe", "version 2"},
                       {"qlUpdate", "new updater"},
                       {"CSDispatcher.exe", "new dispatcher"}});
    update.ReleaseInfo().CheckInstalled(programDir);
    // Set after CheckInstalled, so that GoInstall finds the flag true whatever the check does to
    // the chunk.
    update.ReleaseInfo().FindChunk("MAIN")->Downloaded = true;

    EXPECT_TRUE(update.GoInstall());
    EXPECT_EQ(Read(programDir + "CorQuillet.exe"), "version 2");
    EXPECT_EQ(Read(programDir + "qlUpdate"), "the running updater");
    EXPECT_EQ(Read(programDir + "qlUpdate.pup"), "new updater");
    EXPECT_EQ(Read(programDir + "CSDispatcher.pup"), "new dispatcher");
    EXPECT_FALSE(FileExists(programDir + "CSDispatcher.exe"));
    const auto left = FindFiles(programDir + "updates/", "*", false);
    ASSERT_EQ(left->Count(), 1) << "every version of the installed package is gone";
    EXPECT_EQ((*left)[0], "PUP_HELP_1.0_250101.ZIP");
    EXPECT_EQ(memo.Lines()[0], "Checking program files can be overwritten");
    EXPECT_EQ(memo.Lines()[1], "Installing updates");
    EXPECT_EQ(memo.Lines()[2], "Installing  1 of  1 - MAIN");
    EXPECT_EQ(memo.Lines().back(), "1 Updates installed");
    EXPECT_EQ(presenter.shown.back(), "Updates installed, press OK to return to Corvanta Quillet");
    EXPECT_FALSE(Recorded("LastUpdated").empty());
    // The value is the Created entry of the release header, not the time of the installation.
    EXPECT_EQ(Recorded("RelInfoInstalled"), "01/03/2026 09:00:00");

    const auto logs = NewChangeLogs();
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = Read(logs[0]);
    // The description contains a comma, so the log has to put it in quotes to keep it one field.
    EXPECT_NE(log.find("MAIN,\"Quillet, the program\","), std::string::npos) << log;
}

// Chunks that were due and are left out (their packages missing or refused by the download step)
// leave the installation out of date: the step fails, says which and why, and records nothing.
// Whether one of two or every chunk is left out.
TEST_F(InstallTest, ASelectedChunkLeftOutIsAnErrorAndNothingIsRecorded) {
    for (const bool oneInstalled : {true, false}) {
        SCOPED_TRACE(oneInstalled ? "one of two left out" : "every chunk left out");
        TdmUpdate& update = ActiveEngine();
        Release(
            "[header]\r\nCreated=01/03/2026 09:00:00\r\n[chunks]\r\nMAIN=1\r\nHELP=1\r\n"
            "[MAIN]\r\nVersion=2.0\r\nVersionFile=MAIN.txt\r\nPupFilename=MAIN.zip\r\n"
            "[HELP]\r\nVersion=2.0\r\nVersionFile=HELP.txt\r\nPupFilename=HELP.zip\r\n");
        // The package lies in the folder in both rounds. Only the Downloaded flag differs, so the
        // second round shows that a file on disk isn't enough to have its chunk installed.
        Package(programDir + "updates/MAIN.zip", {{"MAIN.txt", "main 2"}});
        update.ReleaseInfo().SelectAll(true);
        update.ReleaseInfo().FindChunk("MAIN")->Downloaded = oneInstalled;
        TRelData& help = *update.ReleaseInfo().FindChunk("HELP");
        // The chunk's own errors end up after the general reason in the message, so the user sees
        // why the download failed.
        help.FErrors.Add("HTTP/1.1 404 Not Found");
        memo.Clear();
        presenter.shown.clear();

        EXPECT_FALSE(update.GoInstall());
        const std::string why =
            "HELP is not installed: its package HELP.zip is missing or failed its checks: "
            "HTTP/1.1 404 Not Found";
        // MemoText joins the lines with "|". Searching with the bars on both sides demands two
        // whole lines, one directly after the other.
        EXPECT_NE(MemoText().find("|Skipping  1 of  2 - HELP|" + why + "|"), std::string::npos)
            << MemoText();
        EXPECT_EQ(memo.Lines().back(), "Errors occurred installing the updates.");
        EXPECT_TRUE(ShownError("Errors occurred installing the updates.\r\n\r\n"));
        EXPECT_TRUE(ShownError(why));
        EXPECT_FALSE(ShownError("Updates installed, press OK"));
        // The chunk that was downloaded does go in, even though the step as a whole fails and
        // records nothing.
        EXPECT_EQ(FileExists(programDir + "MAIN.txt"), oneInstalled);
        EXPECT_EQ(Recorded("LastUpdated"), "");
        EXPECT_EQ(Recorded("InfoFileDateTime"), "");
        EXPECT_EQ(Recorded("RelInfoInstalled"), "");
        // The next round needs a new engine and an empty folder, otherwise MAIN.txt from the first
        // round would look like a file installed by the second.
        engine.reset();
        fs::remove_all(programDir + "updates");
        fs::remove(programDir + "MAIN.txt");
    }
}

// A chosen zip that does not install says so, not "Updates installed".
TEST_F(InstallTest, AChosenZipThatFailsIsNotReportedAsInstalled) {
    TdmUpdate& update = ActiveEngine();
    // No release is loaded: a chosen zip is installed by its path alone, without chunks.
    update.Choices().ZipFileName = root.Write("chosen.zip", "no zip at all");
    EXPECT_FALSE(update.GoInstall());
    EXPECT_NE(MemoText().find("Failed to unzip '" + update.Choices().ZipFileName + "'"),
              std::string::npos)
        << MemoText();
    EXPECT_EQ(MemoText().find("Updates installed"), std::string::npos) << MemoText();
    EXPECT_FALSE(ShownError("Updates installed, press OK"));
    EXPECT_EQ(Recorded("LastUpdated"), "");
}

TEST_F(InstallTest, ALockedFileStopsThePackageAndNothingOfItIsInstalled) {
    TdmUpdate& update = ActiveEngine();
    Release(MainRelease());
    std::map<std::string, std::string> files;
    // The files exist beforehand and the locked one is third, so an installation that went file by
    // file would have changed a.dll and b.dll by the time it failed.
    for (const char* name : {"a.dll", "b.dll", "c.dll", "d.dll"}) {
        root.Write(std::string("program/") + name, "old");
        files[name] = "new";
    }
    DownloadedPackage(files);
    // The holder only reads and denies nothing to others, yet being open is enough to refuse
    // exclusive access. It must stay alive until GoInstall has returned.
    auto holder =
        platform::OpenShared(programDir + "c.dll", platform::kAccessRead, platform::kDenyNone);
    ASSERT_TRUE(holder);

    EXPECT_FALSE(update.GoInstall());
    // Found before anything changes: no file of the package is staged or even listed.
    const std::string message = "Failed to get exclusive access to '" + programDir +
                                "c.dll', another PC might be using this file";
    auto locked = std::find(memo.Lines().begin(), memo.Lines().end(), message);
    // The iterator is dereferenced next, so the test has to stop here when the message wasn't
    // found.
    ASSERT_NE(locked, memo.Lines().end()) << MemoText();
    EXPECT_EQ(*(locked + 1), "Nothing was installed. Close " + update.Parameters().AppName +
                                 " on this computer, then install the updates again");
    // The search is case-sensitive: "Nothing was installed" and "install the updates again" don't
    // match, while "Installing updates" would.
    EXPECT_EQ(MemoText().find("Installing"), std::string::npos) << MemoText();
    // A package goes in whole or not at all, and nothing of it stays hidden in the folder.
    for (const char* name : {"a.dll", "b.dll", "c.dll", "d.dll"})
        EXPECT_EQ(Read(programDir + name), "old") << name;
    EXPECT_EQ(HiddenFiles(), "");
    EXPECT_TRUE(FileExists(programDir + "updates/" + kPackage)) << "the package stays";
    EXPECT_TRUE(ShownError("Errors occurred installing the updates.\r\n\r\n"));
    EXPECT_TRUE(ShownError(message));
    EXPECT_EQ(Recorded("LastUpdated"), "");
}

// When the installed version equals the release's and ForceUpdate is set, a locked file is no
// error: the new one goes in under a numbered name. VESK.000.exe is taken, so the copy becomes
// VESK.001.exe.
TEST_F(InstallTest, AForcedCurrentChunkPutsTheNewFileBesideALockedOne) {
    TdmUpdate& update = ActiveEngine();
    Release(
        "[chunks]\r\nMAIN=1\r\n[MAIN]\r\nVersion=14.20.0.3\r\nReleaseDate=01/03/2026\r\n"
        "VersionFile=VESK.exe\r\nForceUpdate=1\r\nPupFilename=" +
        std::string(kPackage) + "\r\n");
    root.Write("program/VESK.exe", "old");
    root.Write("program/VESK.000.exe", "an earlier forced copy");
    DownloadedPackage({{"VESK.exe", "new"}});
    // Set by hand, because the VESK.exe written here is plain text and carries no version.
    update.ReleaseInfo().FindChunk("MAIN")->InstalledVersion = "14.20.0.3";
    auto holder =
        platform::OpenShared(programDir + "VESK.exe", platform::kAccessRead, platform::kDenyNone);

    EXPECT_TRUE(update.GoInstall());
    EXPECT_EQ(Read(programDir + "VESK.exe"), "old");
    EXPECT_EQ(Read(programDir + "VESK.001.exe"), "new");
}

// Covers a file that replaces another and one that is new. Their dates lie a day apart, so a
// mix-up between entries would show.
TEST_F(InstallTest, AnInstalledFileIsWritableAndKeepsTheDateItsEntryStores) {
    TdmUpdate& update = ActiveEngine();
    Release(MainRelease());
    root.Write("program/Reports.dat", "old");
    const time_t stored = 946684800;  // 2000-01-01
    {
        // The block ends before the installation, because the package is written when the RawZip
        // is destroyed.
        RawZip package(programDir + "updates/" + kPackage);
        package.File("Reports.dat", "new reports");
        package.ReadOnlyDated(stored);
        package.File("Help.chm", "new help");
        package.Dated(stored + 86400);
    }
    TRelData& chunk = *update.ReleaseInfo().FindChunk("MAIN");
    chunk.Selected = chunk.Downloaded = true;

    EXPECT_TRUE(update.GoInstall()) << MemoText();
    for (const auto& [name, date] :
         {std::pair{"Reports.dat", stored}, {"Help.chm", stored + 86400}}) {
        const std::string path = programDir + name;
        // Reports.dat is stored with 0444, but a read-only file would get in the way of the next
        // update, so that part of the mode must not be taken over.
        EXPECT_FALSE(IsFileReadOnly(path)) << name;
        EXPECT_EQ(platform::GetFileFacts(path)->modified.seconds, date) << name;
    }
    EXPECT_EQ(Read(programDir + "Reports.dat"), "new reports");
    EXPECT_EQ(Read(programDir + "Help.chm"), "new help");
}

TEST_F(InstallTest, AnInstalledFileRunsAsItsEntryOrTheFileItReplacesSays) {
    TdmUpdate& update = ActiveEngine();
    Release(MainRelease());
    // Permissions stored in the entry win over those of the old file: stored.dat has 0644 and
    // replaces a 0755 file, so it doesn't run. Without stored ones the old file decides, as for
    // windows.exe, and with neither the file isn't executable, even when it is named .exe.
    struct Case {
        const char* name;
        std::optional<uint32_t> stored;  // the entry's Unix permissions; none from Windows
        std::optional<uint32_t> old;     // the file replaced, if any
        bool runs;
    } cases[] = {
        {"stored.exe", 0755, 0644, true},
        {"stored.dat", 0644, 0755, false},
        {"windows.exe", std::nullopt, 0755, true},
        {"windows.dat", std::nullopt, 0644, false},
        {"new.exe", std::nullopt, std::nullopt, false},
    };
    {
        RawZip package(programDir + "updates/" + kPackage);
        for (const Case& c : cases) {
            package.File(c.name, std::string("new ") + c.name);
            if (c.stored)
                package.Permissions(*c.stored);
            else
                package.FromWindows();
            // Without an old file the entry is new to the program folder, as new.exe is.
            if (!c.old) continue;
            const std::string old = root.Write(std::string("program/") + c.name, "old");
            fs::permissions(old, fs::perms(*c.old));
        }
    }
    TRelData& chunk = *update.ReleaseInfo().FindChunk("MAIN");
    chunk.Selected = chunk.Downloaded = true;

    EXPECT_TRUE(update.GoInstall()) << MemoText();
    for (const Case& c : cases) {
        const auto facts = platform::GetFileFacts(programDir + c.name);
        ASSERT_TRUE(facts) << c.name;
        // 0100 is the owner's execute bit; the bits of group and others are not checked.
        EXPECT_EQ((facts->permissions & 0100) != 0, c.runs) << c.name;
    }
}

// Besides damage, these are entries that would land outside the program folder, be a link or need
// a subfolder. The damaged byte lies a third into a package of about 20000 bytes, well inside the
// data of x.dll and away from the headers.
TEST_F(InstallTest, APackageThatDoesNotUnpackIsReportedAndDeleted) {
    TdmUpdate& update = ActiveEngine();
    Release(MainRelease());
    const std::string package = programDir + "updates/" + kPackage;
    struct Case {
        const char* name;
        std::function<void()> write;
        std::vector<std::string> outside;  // must not appear
    } cases[] = {
        {"damaged",
         [&] {
             Package(package, {{"x.dll", Noise(20000)}});
             std::string bytes = Read(package);
             bytes[bytes.size() / 3] ^= 0x55;
             root.Write("program/updates/" + std::string(kPackage), bytes);
         },
         {}},
        {"a parent folder in an entry",
         [&] { RawZip(package).File("../../../escaped.txt", "outside"); },
         {root.Path() + "escaped.txt", root.Path() + "tmp/escaped.txt"}},
        {"an absolute entry",
         [&] { RawZip(package).File(root.Path() + "absolute.txt", "outside"); },
         {root.Path() + "absolute.txt"}},
        {"a symbolic link",
         [&] { RawZip(package).File("link.dll", root.Path() + "target.txt", true); },
         {programDir + "link.dll"}},
        {"a folder",
         [&] { RawZip(package).File("sub/inner.dll", "inner"); },
         {programDir + "sub", programDir + "inner.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The package is written anew for each case, since the failed run before it has deleted
        // the file.
        c.write();
        TRelData& chunk = *update.ReleaseInfo().FindChunk("MAIN");
        chunk.Selected = chunk.Downloaded = true;
        memo.Clear();
        EXPECT_FALSE(update.GoInstall());
        EXPECT_NE(MemoText().find("Failed to unzip '" + package + "'"), std::string::npos)
            << MemoText();
        EXPECT_FALSE(FileExists(package)) << "fetched again by the next run";
        for (const std::string& path : c.outside) EXPECT_FALSE(fs::exists(path)) << path;
    }
}

// CorD2006.bpl is part of the package and ends up new, while ACE32.DLL isn't and must come back
// from its backup. No .tmp copy may remain of either.
TEST_F(InstallTest, SharedLibrariesAreBackedUpRemovedAndRestoredUnlessReplaced) {
    TdmUpdate& update = ActiveEngine();
    Release(MainRelease("NeedsExclusive=1\r\n"));
    root.Write("program/CorD2006.bpl", "old runtime");
    root.Write("program/ACE32.DLL", "database client");
    DownloadedPackage({{"CorD2006.bpl", "new runtime"}, {"CorQuillet.exe", "version 2"}});

    EXPECT_TRUE(update.GoInstall());
    EXPECT_EQ(Read(programDir + "CorD2006.bpl"), "new runtime");
    EXPECT_EQ(Read(programDir + "ACE32.DLL"), "database client");
    EXPECT_FALSE(FileExists(programDir + "CorD2006.tmp"));
    EXPECT_FALSE(FileExists(programDir + "ACE32.tmp"));
    EXPECT_TRUE(StepLogged("Step 3. Delete BPLs"));
}

// The package doesn't contain the library in use, but NeedsExclusive means the shared libraries
// have to be removed first, so one open library is enough to stop the run.
TEST_F(InstallTest, ALibraryInUseStopsTheInstallationBeforeAnythingChanges) {
    TdmUpdate& update = ActiveEngine();
    Release(MainRelease("NeedsExclusive=1\r\n"));
    root.Write("program/CorD2006.bpl", "old runtime");
    root.Write("program/ACE32.DLL", "database client");
    root.Write("program/CorQuillet.exe", "version 1");
    DownloadedPackage({{"CorQuillet.exe", "version 2"}});
    auto holder = platform::OpenShared(programDir + "CorD2006.bpl", platform::kAccessRead,
                                       platform::kDenyWrite);
    // The exception is caught by hand because its text is checked as well; here the step throws
    // instead of returning false.
    try {
        update.GoInstall();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to delete CorD2006.bpl from " + programDir +
                                   "\rPlease check nobody is currently using this installation "
                                   "of Corvanta Quillet.");
    }
    EXPECT_EQ(Read(programDir + "CorQuillet.exe"), "version 1");
    // ACE32.DLL isn't in use itself, so it must be in place again, or untouched, after the other
    // library has stopped the run.
    EXPECT_EQ(Read(programDir + "ACE32.DLL"), "database client");
    EXPECT_FALSE(FileExists(programDir + "CorD2006.tmp"));
    EXPECT_FALSE(FileExists(programDir + "ACE32.tmp"));
}

// A small file system of its own for the program folder; unmounted when the test ends.
class FullDiskTest : public InstallTest {
  protected:
    void SetUp() override {
        // The folder must exist before it can be a mount point. What the base class has put into
        // it is hidden by the mount.
        InstallTest::SetUp();
        // Mounting needs privileges a test run may not have; the test is then skipped. The limit
        // is 256 KiB, or 262144 bytes.
        mounted_ = ::mount("tmpfs", programDir.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    void TearDown() override {
        // The engine goes first, so that it no longer works in the folder when the mount
        // disappears. The unmount comes before the base class cleans up; MNT_DETACH lets it
        // succeed even if a file is still open.
        engine.reset();
        if (mounted_) ::umount2(programDir.c_str(), MNT_DETACH);
        InstallTest::TearDown();
    }
    bool mounted_ = false;
};

// Two libraries of 40000 bytes and their backups need at most 160000 of the 262144 bytes, so it is
// the 400000 bytes of Reports.dat that fill the disk. Help.chm would fit and must still not go in
// alone.
TEST_F(FullDiskTest, ADiskThatFillsLeavesTheSharedLibrariesRestored) {
    if (!mounted_) GTEST_SKIP() << "no small file system can be mounted here";
    TdmUpdate& update = ActiveEngine();
    Release(MainRelease("NeedsExclusive=1\r\n"));
    root.Write("program/CorD2006.bpl", std::string(40000, 'r'));
    root.Write("program/ACE32.DLL", std::string(40000, 'a'));
    root.Write("program/Reports.dat", "old reports");
    // Compresses to almost nothing, but does not fit once unpacked.
    DownloadedPackage({{"Help.chm", "new help"}, {"Reports.dat", std::string(400000, 'd')}});

    EXPECT_FALSE(update.GoInstall());
    EXPECT_EQ(Read(programDir + "Reports.dat"), "old reports");
    EXPECT_FALSE(FileExists(programDir + "Help.chm")) << "the package goes in whole or not at all";
    EXPECT_EQ(HiddenFiles(), "");
    // Size and content are compared, so a library restored only in part would fail here.
    EXPECT_EQ(Read(programDir + "CorD2006.bpl"), std::string(40000, 'r'));
    EXPECT_EQ(Read(programDir + "ACE32.DLL"), std::string(40000, 'a'));
    EXPECT_FALSE(FileExists(programDir + "CorD2006.tmp"));
    EXPECT_NE(MemoText().find("Failed to copy in '" + programDir + "Reports.dat' [Install]"),
              std::string::npos)
        << MemoText();
}

TEST_F(InstallTest, PlainFilesOfTheNetworkDirectoryStayInsideIt) {
    TdmUpdate& update = ActiveEngine();
    update.Context().State.NetworkUpdateDir = root.Path() + "net/";
    root.Write("net/Help.chm", "help");
    root.Write("secret.txt", "not for the program folder");
    // The numbered keys are the chunk's plain files, in order: index 0 is Help.chm, index 1 the
    // name that climbs out of the folder.
    Release("[chunks]\r\nMAIN=1\r\n[MAIN]\r\nVersion=2\r\n0=Help.chm\r\n1=../secret.txt\r\n");
    TRelData& chunk = *update.ReleaseInfo().FindChunk("MAIN");
    EXPECT_FALSE(update.InstallFromEXEs(chunk));
    EXPECT_EQ(memo.Lines().back(), "Refused file name '../secret.txt' of MAIN: it leads outside " +
                                       root.Path() + "net/");
    EXPECT_FALSE(FileExists(programDir + "secret.txt"));

    // Removes the refused name, leaving Help.chm as the only file, to show that the chunk itself
    // was installable.
    chunk.Files.Delete(1);
    // CommitRelease runs only when InstallFromEXEs has returned true, and the program folder is
    // checked after both.
    EXPECT_TRUE(update.InstallFromEXEs(chunk) && update.CommitRelease());
    EXPECT_EQ(Read(programDir + "Help.chm"), "help");
    EXPECT_EQ(Read(root.Path() + "net/Help.chm"), "help") << "copied, not moved";
}

// Plain files are read once, whole and bounded, as packages are: a name that is no plain file
// in the folder stops the chunk before anything of it is installed, and a pipe does not hold the
// run.
TEST_F(InstallTest, PlainFilesOfTheNetworkDirectoryAreInstalledOnlyWhenTheyArePlainFiles) {
    TdmUpdate& update = ActiveEngine();
    const std::string net = root.Path() + "net/";
    update.Context().State.NetworkUpdateDir = net;
    root.Write("net/Tools", "#!/bin/sh\n");
    fs::permissions(net + "Tools", fs::perms(0755));
    root.Write("secret.txt", "not for the program folder");
    // The link lies inside the folder, but its target doesn't, so a check of the name alone would
    // let it through.
    fs::create_symlink(root.Path() + "secret.txt", net + "Linked.txt");
    // Opening a pipe for reading waits until something opens it for writing, which never happens
    // here; an installer that simply opened it would hang.
    ASSERT_EQ(::mkfifo((net + "Pipe.dat").c_str(), 0600), 0);
    Release("[chunks]\r\nMAIN=1\r\n[MAIN]\r\nVersion=2\r\n0=Tools\r\n1=Linked.txt\r\n");
    TRelData& chunk = *update.ReleaseInfo().FindChunk("MAIN");
    for (const char* entry : {"Linked.txt", "Pipe.dat"}) {
        SCOPED_TRACE(entry);
        // Replaces the second file of the chunk and keeps Tools at index 0. In the first round
        // Linked.txt is swapped for itself, in the second for Pipe.dat.
        chunk.Files.Delete(1);
        chunk.Files.Add(entry);
        EXPECT_FALSE(update.InstallFromEXEs(chunk));
        EXPECT_EQ(memo.Lines().back(), "FILE TYPE ERROR, " + net + entry +
                                           " is not a plain file (a link, folder or device)");
        // Tools comes first and is a proper file, so it would already be there if files were
        // installed as they are checked.
        EXPECT_FALSE(FileExists(programDir + "Tools")) << "the chunk goes in whole or not at all";
        EXPECT_FALSE(FileExists(programDir + entry));
    }

    chunk.Files.Delete(1);
    EXPECT_TRUE(update.InstallFromEXEs(chunk) && update.CommitRelease());
    EXPECT_EQ(Read(programDir + "Tools"), "#!/bin/sh\n");
    EXPECT_EQ(fs::status(programDir + "Tools").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec)
        << "it runs as the folder's file does";
}

TEST_F(InstallTest, ZipContentsListFilesWithTheirVersions) {
    TdmUpdate& update = ActiveEngine();
    const std::string exe = Read(TestDataFile("versinfo/app32.exe"));
    const std::string dll = Read(TestDataFile("versinfo/app64.exe"));
    struct Case {
        std::map<std::string, std::string> files;
        std::vector<std::string> parts;
        bool dataFiles;
    } cases[] = {
        {{{"A.exe", exe}, {"B.dll", dll}, {"C.txt", "text"}},
         {"A.exe version 4.1.0.7", "B.dll version 5.0.12.300", "C.txt"},
         false},
        {{{"Clients.dbf", "data"}}, {"Clients.dbf"}, true},
    };
    for (const Case& c : cases) {
        update.Choices().ZipFileName = Package(root.Path() + "chosen.zip", c.files);
        update.Choices().ZipPassword = ProductSetting("Passwords", "DefaultArchivePassword");
        memo.Clear();
        update.ShowZipContents();
        // The contents are written as one memo line, whatever the number of files; the test stops
        // here if there is none to index.
        ASSERT_EQ(memo.Lines().size(), 1u);
        for (const std::string& part : c.parts)
            EXPECT_NE(memo.Lines()[0].find(part), std::string::npos) << memo.Lines()[0];
        // A .dbf file in the zip sets the flag, programs and text files don't.
        EXPECT_EQ(update.State().ZipHasDataFiles, c.dataFiles);
        fs::remove(update.Choices().ZipFileName);
    }
    EXPECT_EQ(memo.Lines().size(), 1u);
    update.Choices().ZipFileName = root.Write("notazip.zip", "text");
    // A file that isn't a zip ends the listing with EAbort instead of an empty list.
    EXPECT_THROW(update.ShowZipContents(), EAbort);
}

}  // namespace
