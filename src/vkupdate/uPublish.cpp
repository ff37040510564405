/*
 * Publishes a release from a description INI and a product folder into a site folder. It first
 * checks the options, the signing key and each chunk, then builds packages, release information
 * and signatures in a staging folder inside the site, and last moves them into place. The release
 * information is written after the packages, since it lists their sizes, and signed after both,
 * since the manifest describes the finished files. Errors are raised as exceptions, and the
 * staging folder goes with its object. A separate entry point makes the signing key pair.
 */
#include "uPublish.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>

#include "FileSystem.h"
#include "cBackupNoDB.h"
#include "cZip.h"
#include "oCorINI.h"
#include "uFileLib.h"
#include "uProductSettings.h"
#include "uReleaseSignature.h"
#include "uStrLib.h"
#include "uUpdLib.h"

namespace {

const std::string kUpdateIni = "update.ini";
const std::string kUpdateZip = "update.zip";
// Lies inside the site folder, so that moving a finished file into place is normally a rename
// within one file system.
const std::string kStagingFolder = ".qlPublish.tmp";
// The numbers run from 0 to 999 and then start again at 0.
constexpr int kNumberedFiles = 1000;
// Packages are made once and fetched many times.
constexpr int kCompressionLevel = 9;
const std::string kDateTimeFormat = "dd/mm/yyyy hh:nn:ss";

// The number is not padded: 7 gives "update7.zip".
std::string NumberedZip(int number) {
    return "update" + IntToStr(number) + ".zip";
}

// Replaces the extension, so "update7.zip" is signed by "update7.sig" and "update.zip" by
// "update.sig".
std::string SignatureOf(const std::string& releaseZip) {
    return ChangeFileExt(releaseZip, ".sig");
}

std::string DateTimeText(TDateTime value) {
    return FormatDateTime(kDateTimeFormat, value);
}

// A date-time key of the description: fallback when it is absent, an error when it is damaged.
TDateTime ReadDescriptionDate(TCorIniFile& ini, const std::string& section, const std::string& key,
                              TDateTime fallback) {
    std::string text = ini.ReadString(section, key, "");
    if (text.empty()) return fallback;
    TDateTime value;
    if (!TryStrToDateTime(text, value))
        throw EPublishError("[" + section + "] " + key + " '" + text +
                            "' is not a date-time of the form dd/mm/yyyy hh:nn:ss");
    return value;
}

// The INI text of "update.ini", built whole: writing key by key would rewrite the file for
// every key of thousands of chunks.
class TIniText {
  public:
    void Section(const std::string& name) { text_ += "[" + name + "]\r\n"; }
    // Tabs take the INI store's escaped form; a value is one line.
    void Value(const std::string& key, const std::string& value) {
        // A line break left in a value would end it early, and the rest would be read as further
        // keys or sections.
        text_ +=
            key + "=" + ReplaceText(ReplaceChars(value, "\r\n", ' '), "\t", "+#9+", true) + "\r\n";
    }
    void Bool(const std::string& key, bool value) { Value(key, value ? "1" : "0"); }
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
};

void WriteTextFile(const std::string& fileName, const std::string& text) {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the stream is tested, because buffered text may reach the disk, and fail to,
    // only at the close.
    out.close();
    if (!out) throw EPublishError("Cannot write '" + fileName + "'");
}

// Zips the files under their names alone, protected with the archive password.
void ZipInto(const std::string& zipFile, const std::vector<std::string>& files) {
    TCorZip zip;
    zip.SetUnattended(true);
    zip.SetZipFileName(zipFile);
    // CurrentLastFile opens the site's "update.zip" with this same setting, so the two must stay
    // in step.
    zip.SetPassword(ProductSetting("Passwords", "DefaultArchivePassword"));
    zip.SetAddCompLevel(kCompressionLevel);
    std::string lastMessage;
    // Keeps only the latest message, which becomes the reason in the error when the zipping fails.
    zip.SetOnMessage([&](int, const std::string& message) { lastMessage = message; });
    for (const std::string& file : files) zip.FSpecArgs().Add(file);
    if (!zip.Add()) throw EPublishError("Cannot write '" + zipFile + "': " + lastMessage);
}

// A site cut off by a power failure while it is published keeps whole files under every name.
void MoveIntoPlace(const std::string& from, const std::string& to) {
    if (!platform::ReplaceDurably(from, to))
        throw EPublishError("Cannot move '" + from + "' to '" + to +
                            "': " + platform::LastErrorText());
}

// Everything the site's release information says besides the chunks.
struct TSiteStatus {
    TDateTime Created = 0;
    bool Locked = false;
    bool Redirect = false;
    std::string Reason;
    std::string BetaUPINs, BetaSiteHTTP, BetaSiteFTP;
};

TSiteStatus ReadSiteStatus(TCorIniFile& ini, const TPublishOptions& options) {
    TSiteStatus status;
    // Seconds are all that the release information keeps.
    status.Created =
        ReadDescriptionDate(ini, "header", "Created", StrToDateTime(DateTimeText(Now())));
    // An option can turn a flag on but not off: with Locked set in the description, the release is
    // locked whatever the option says. Redirect works the same way.
    status.Locked = options.Locked || ini.ReadBool("status", "Locked", false);
    status.Redirect = options.Redirect || ini.ReadBool("status", "Redirect", false);
    // For the texts the option comes first, and the description is used only where the option is
    // empty.
    status.Reason = FirstNonEmpty({options.Reason, ini.ReadString("status", "Reason", "")});
    status.BetaUPINs = FirstNonEmpty({options.BetaUPINs, ini.ReadString("Beta", "UPINs", "")});
    status.BetaSiteHTTP =
        FirstNonEmpty({options.BetaSiteHTTP, ini.ReadString("Beta", "SiteHTTP", "")});
    status.BetaSiteFTP =
        FirstNonEmpty({options.BetaSiteFTP, ini.ReadString("Beta", "SiteFTP", "")});
    return status;
}

// Fills in the release defaults and checks one chunk and the files it names; answers the paths
// of those files.
std::vector<std::string> PrepareChunk(TRelData& chunk, TCorIniFile& ini,
                                      const std::string& productDir, TDateTime created) {
    const std::string where = "Chunk '" + chunk.Name + "'";
    // The name becomes a section heading of "update.ini", where a bracket within it would spoil
    // the "[name]" line.
    if (chunk.Name.find_first_of("[]") != std::string::npos)
        throw EPublishError(where + ": a chunk name cannot hold \"[\" or \"]\"");
    if (chunk.Version.empty()) chunk.Version = ini.ReadString("release", "Version", "");
    if (chunk.Version.empty())
        throw EPublishError(where + " has no Version, and [release] gives none");
    // The chunk's own date wins, then that of [release], then the creation time. The inner call
    // runs first in any case, so a damaged date in [release] stops publishing even when the chunk
    // has its own.
    chunk.ReleaseDate =
        ReadDescriptionDate(ini, chunk.Name, "ReleaseDate",
                            ReadDescriptionDate(ini, "release", "ReleaseDate", created));
    if (chunk.Files.IsEmpty()) throw EPublishError(where + " names no files (keys 0, 1, ...)");

    std::vector<std::string> paths;
    TCorStringList names;
    names.SetSorted(true);
    for (int i = 0; i < chunk.Files.Count(); ++i) {
        const std::string& file = chunk.Files[i];
        const std::string path = productDir + file;
        // Only the product's own files go into a package: no name, and no link among the
        // product's files, leads out of its folder.
        const auto outside = [&] {
            return EPublishError(where + " names '" + file +
                                 "', which is not a file inside the product folder '" + productDir +
                                 "'");
        };
        // Tested on the name as given: once joined to the product folder, an absolute name would
        // look like a relative one.
        if (std::filesystem::path(file).is_absolute()) throw outside();
        // Comes before the test for being inside the folder, so that a missing file gets a message
        // of its own.
        if (!FileExists(path))
            throw EPublishError(where + " names '" + file + "', which is not in '" + productDir +
                                "'");
        if (!IsFileInside(path, productDir)) throw outside();
        // The package keeps file names alone, so two files of one name would overwrite each other.
        if (names.IndexOf(ExtractFileName(file)) >= 0)
            throw EPublishError(where + " names two files called '" + ExtractFileName(file) + "'");
        names.Add(ExtractFileName(file));
        paths.push_back(path);
    }
    // Without its folder, as the package stores it: a first file "bin/app.exe" gives "app.exe".
    if (chunk.VersionFile.empty()) chunk.VersionFile = ExtractFileName(chunk.Files[0]);
    return paths;
}

// The lastfile of the site's current "update.zip", or -1 when it has none.
int CurrentLastFile(const std::string& siteDir, const std::string& stagingDir) {
    const std::string zipFile = siteDir + kUpdateZip;
    // A site without a release file is no error; the caller's step from -1 makes its first number
    // 0.
    if (!FileExists(zipFile)) return -1;
    const std::string iniFile = stagingDir + "current.ini";
    try {
        // Extracted into the staging folder, so the copy is removed together with it.
        unzipSingleFile(zipFile, kUpdateIni, iniFile,
                        ProductSetting("Passwords", "DefaultArchivePassword"));
    } catch (const Exception& e) {
        // An unreadable release file stops publishing; going on as if there were none would
        // restart the numbering at 0.
        throw EPublishError("Cannot read the site's '" + zipFile +
                            "' for its lastfile: " + e.Message());
    }
    // Only the digits of the value count, and of those the last three: "1234" gives "234" and so
    // 234. A value without digits counts as no lastfile.
    std::string digits =
        KeepChars(TCorIniFile(iniFile).ReadString("status", "lastfile", ""), "0123456789");
    return digits.empty() ? -1 : StrToIntSafe(RightStr(digits, 3));
}

// A negative number means a release without a numbered file, which then gets neither Filename nor
// lastfile.
void AddSiteStatus(TIniText& ini, const TSiteStatus& status, int number) {
    ini.Section("header");
    ini.Value("Created", DateTimeText(status.Created));
    if (number >= 0) ini.Value("Filename", NumberedZip(number));
    ini.Section("status");
    ini.Bool("Locked", status.Locked);
    ini.Bool("Redirect", status.Redirect);
    if (!status.Reason.empty()) ini.Value("Reason", status.Reason);
    if (number >= 0) ini.Value("lastfile", IntToStr(number));
    // One Beta value is enough to write the whole section, with the others empty; with none the
    // section is left out.
    if (!status.BetaUPINs.empty() || !status.BetaSiteHTTP.empty() || !status.BetaSiteFTP.empty()) {
        ini.Section("Beta");
        ini.Value("UPINs", status.BetaUPINs);
        ini.Value("SiteHTTP", status.BetaSiteHTTP);
        ini.Value("SiteFTP", status.BetaSiteFTP);
    }
}

void AddChunks(TIniText& ini, const TReleaseInfo& release) {
    // Chunks for some customers only are listed apart from those for everyone.
    for (bool forSome : {false, true}) {
        ini.Section(forSome ? "chunksUPIN" : "chunks");
        // A chunk is listed when "has no UPINs" differs from forSome: one without UPINs gives
        // true, which differs from false, so it goes to [chunks]; one with UPINs goes to
        // [chunksUPIN]. Each chunk thus appears in exactly one list.
        for (int i = 0; i < release.Count(); ++i)
            if (release.chunkRelData(i)->UPINs.empty() != forSome)
                ini.Value(release.chunkName(i), "1");
    }
    for (int i = 0; i < release.Count(); ++i) {
        const TRelData& chunk = *release.chunkRelData(i);
        ini.Section(chunk.Name);
        ini.Value("Version", chunk.Version);
        ini.Value("ReleaseDate", DateTimeText(chunk.ReleaseDate));
        ini.Value("Desc", chunk.Desc);
        // This is the size of the finished package, so the packages must be made before this text
        // is built.
        ini.Value("Bytes", IntToStr(chunk.Bytes));
        ini.Value("VersionFile", chunk.VersionFile);
        ini.Bool("PutOnSite", chunk.PutOnSite);
        ini.Value("PupFilename", chunk.PupFilename);
        ini.Value("UPINs", chunk.UPINs);
        ini.Bool("NeedsExclusive", chunk.NeedsExclusive);
        ini.Bool("ForceUpdate", chunk.ForceUpdate);
        ini.Bool("UseFileMask", chunk.UseFileMask);
        ini.Value("FileMask", chunk.FileMask);
        // The keys count from 0 in the order of the description. The names lose their folders to
        // match the entries in the package, which is why PrepareChunk refuses two files of one
        // name.
        for (int f = 0; f < chunk.Files.Count(); ++f)
            ini.Value(IntToStr(f), ExtractFileName(chunk.Files[f]));
    }
}

// The staging folder inside the site; removed again however publishing ends.
class TStaging {
  public:
    explicit TStaging(const std::string& siteDir)
        : path_(siteDir + kStagingFolder), dir_(AddBackslash(path_)) {
        // Clears what a run that was cut off may have left, so that no old file is mistaken for
        // one of this release.
        Remove();
        if (!TryForceDirectories(dir_)) throw EPublishError("Cannot create '" + dir_ + "'");
    }
    // Runs on an exception too, once the constructor has finished, so a failed publishing leaves
    // no half-made packages behind.
    ~TStaging() { Remove(); }
    // A copy would remove the folder in its own destructor while the first object still uses it.
    TStaging(const TStaging&) = delete;
    TStaging& operator=(const TStaging&) = delete;
    const std::string& Dir() const { return dir_; }

  private:
    // By the name without a delimiter: a link of that name goes itself, never what it leads to.
    void Remove() const {
        // Errors are swallowed because the destructor calls this, and an exception from there
        // would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    // The order matters: members are initialized as declared, and dir_ is built from path_.
    std::string path_, dir_;
};

// Answers the key's PEM text, or an empty string when no key file is given, which PublishRelease
// takes as a release without signatures. ValidDays is checked only when there is a key.
std::string ReadSigningKey(const TPublishOptions& options) {
    if (options.SigningKeyFile.empty()) return "";
    if (options.ValidDays < 1) throw EPublishError("A signature stays valid for at least one day");
    std::ifstream in(options.SigningKeyFile, std::ios::binary);
    if (!in) throw EPublishError("Signing key '" + options.SigningKeyFile + "' not found");
    // The extra parentheses around the first argument keep this from being parsed as the
    // declaration of a function.
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        // The result is not needed: the call is made so that an unusable key raises now, before
        // the site folder is touched.
        PublicKeyOf(pem);
    } catch (const ESignatureError& e) {
        throw EPublishError("Signing key '" + options.SigningKeyFile + "': " + e.Message());
    }
    return pem;
}

// Writes the signature file of each release file in the staging folder.
void SignRelease(const std::string& privateKeyPem, const TPublishOptions& options,
                 const TSiteStatus& status, const std::string& stagingDir,
                 const std::vector<std::string>& releaseZips,
                 const std::vector<TPublishedPackage>& packages) {
    const int64_t now = int64_t(std::time(nullptr));
    TReleaseManifest manifest;
    manifest.Created = DateTimeText(status.Created);
    // Without a serial of the caller's, the clock's seconds serve, so a later release gets a
    // higher one as long as the clock does not go back.
    manifest.Serial = options.Serial >= 0 ? options.Serial : now;
    // 30 days add 2,592,000 seconds. The days are widened before the multiplication, since from
    // 24,856 days on the product no longer fits into 32 bits.
    manifest.Expires = now + int64_t(options.ValidDays) * 86400;
    // The packages are described from their staged copies but under their bare names, the names
    // they have in the site.
    for (const TPublishedPackage& package : packages)
        manifest.Packages.push_back(DescribeFile(stagingDir + package.FileName, package.FileName));
    for (const std::string& releaseZip : releaseZips) {
        // The manifest is used again for each release file with only this part replaced, so
        // "update.zip" and its numbered twin each get a signature that covers the same packages.
        manifest.Release = DescribeFile(stagingDir + releaseZip, releaseZip);
        WriteTextFile(stagingDir + SignatureOf(releaseZip), SignManifest(manifest, privateKeyPem));
    }
}

void WriteNewFile(const std::string& fileName, const std::string& text,
                  std::filesystem::perms perms) {
    // An existing key file is refused, not replaced: a lost private key cannot be made again from
    // the public one.
    if (FileExists(fileName)) throw EPublishError("'" + fileName + "' exists already");
    // The file is empty until its permissions are narrowed.
    WriteTextFile(fileName, "");
    std::error_code error;
    std::filesystem::permissions(fileName, perms, error);
    if (error)
        throw EPublishError("Cannot set the permissions of '" + fileName + "': " + error.message());
    // Opening an existing file for truncation keeps its permissions, so the text goes into a file
    // that is already narrowed.
    WriteTextFile(fileName, text);
}

}  // namespace

std::string WriteSigningKeyPair(const std::string& privateKeyFile) {
    using std::filesystem::perms;
    const std::string publicKeyFile = privateKeyFile + ".pub";
    // Tested before the private key is written, although WriteNewFile tests again; otherwise a
    // clash here would leave a new private key without its public file.
    if (FileExists(publicKeyFile)) throw EPublishError("'" + publicKeyFile + "' exists already");
    const TSigningKeyPair pair = GenerateSigningKeyPair();
    WriteNewFile(privateKeyFile, pair.PrivateKeyPem, perms::owner_read | perms::owner_write);
    WriteNewFile(publicKeyFile, pair.PublicKey + "\n",
                 perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    return pair.PublicKey;
}

TPublishResult PublishRelease(const TPublishOptions& options) {
    if (!DirectoryExists(options.ProductDir))
        throw EPublishError("Product folder '" + options.ProductDir + "' not found");
    if (!FileExists(options.DescriptionFile))
        throw EPublishError("Release description '" + options.DescriptionFile + "' not found");
    // -1 asks for the number after the site's current one, so it passes; without Numbered the
    // value is not looked at.
    if (options.Numbered && (options.Number < -1 || options.Number >= kNumberedFiles))
        throw EPublishError("The number of a numbered release file runs from 0 to 999, not " +
                            IntToStr(options.Number));
    const std::string signingKey = ReadSigningKey(options);

    TReleaseInfo release;
    release.LoadFromINI(options.DescriptionFile, "*");
    if (release.Count() == 0)
        throw EPublishError("Release description '" + options.DescriptionFile +
                            "' names no chunks in [chunks] or [chunksUPIN]");
    TCorIniFile description(options.DescriptionFile);
    const std::string productDir = AddBackslash(options.ProductDir);
    const std::string siteDir = AddBackslash(options.SiteDir);
    const TSiteStatus status = ReadSiteStatus(description, options);
    // Runs parallel to the chunks of release: entry i holds the paths of chunk i, and the
    // packaging loop below relies on that.
    std::vector<std::vector<std::string>> chunkFiles;
    TCorStringList packageNames;
    packageNames.SetSorted(true);
    // This loop goes through all chunks before anything is created in the site, so a mistake in
    // the last chunk costs no packaging and leaves the site as it was.
    for (int i = 0; i < release.Count(); ++i) {
        TRelData& chunk = *release.chunkRelData(i);
        chunkFiles.push_back(PrepareChunk(chunk, description, productDir, status.Created));
        // A package goes under its name into the site folder itself, as clients fetch it.
        if (!IsPlainFileName(chunk.PupFileName()))
            throw EPublishError("Chunk '" + chunk.Name + "' has the package name '" +
                                chunk.PupFileName() +
                                "', which is not a file name in the site folder '" + siteDir +
                                "' (no folder, no drive)");
        int other = packageNames.IndexOf(chunk.PupFileName());
        if (other >= 0)
            throw EPublishError(
                "Chunks '" + static_cast<TRelData*>(packageNames.Objects(other))->Name + "' and '" +
                chunk.Name + "' have the same package name '" + chunk.PupFileName() + "'");
        // The chunk goes along as the object, so that a later clash can name both chunks. The
        // pointer leads into release, whose chunks must stay in place meanwhile.
        packageNames.AddObject(chunk.PupFileName(), &chunk);
    }

    if (!TryForceDirectories(siteDir)) throw EPublishError("Cannot create '" + siteDir + "'");
    // From here on, any exception removes the staging folder as this object goes out of scope.
    TStaging staging(siteDir);

    TPublishResult result;
    for (int i = 0; i < release.Count(); ++i) {
        TRelData& chunk = *release.chunkRelData(i);
        const std::string package = staging.Dir() + chunk.PupFileName();
        ZipInto(package, chunkFiles[size_t(i)]);
        int64_t bytes = GetFileSize64(package);
        // Bytes has 32 bits, so 2,147,483,647 is the largest size it can give; the test must come
        // before the cast below, which would distort a larger one.
        if (bytes > std::numeric_limits<int32_t>::max())
            throw EPublishError("Package '" + chunk.PupFileName() + "' of chunk '" + chunk.Name +
                                "' is larger than 2 GB, more than Bytes can give");
        chunk.Bytes = int32_t(bytes);
        result.Packages.push_back({chunk.Name, chunk.PupFileName(), chunk.Bytes});
    }
    // A number given by the caller is taken as it is. Otherwise 41 is followed by 42, 999 wraps to
    // 0 through the remainder, and a site without a lastfile, answered as -1, also starts at 0.
    if (options.Numbered)
        result.Number = options.Number >= 0
                            ? options.Number
                            : (CurrentLastFile(siteDir, staging.Dir()) + 1) % kNumberedFiles;

    TIniText ini;
    // Needs the number settled above, as the text names the numbered file and gives lastfile.
    AddSiteStatus(ini, status, result.Number);
    AddChunks(ini, release);
    const std::string iniFile = staging.Dir() + kUpdateIni;
    WriteTextFile(iniFile, ini.Text());
    ZipInto(staging.Dir() + kUpdateZip, {iniFile});
    std::vector<std::string> releaseZips{kUpdateZip};
    if (result.Number >= 0) {
        // Made from the same INI file, so both release files carry the same release information.
        ZipInto(staging.Dir() + NumberedZip(result.Number), {iniFile});
        releaseZips.push_back(NumberedZip(result.Number));
    }
    // Signing reads the finished packages and release files, so nothing in the staging folder may
    // change after it.
    if (!signingKey.empty())
        SignRelease(signingKey, options, status, staging.Dir(), releaseZips, result.Packages);

    // The packages go first: a client that reads the new release information then finds the
    // packages it lists already in place.
    for (const TPublishedPackage& package : result.Packages)
        MoveIntoPlace(staging.Dir() + package.FileName, siteDir + package.FileName);
    if (result.Number >= 0) {
        if (!signingKey.empty())
            MoveIntoPlace(staging.Dir() + SignatureOf(NumberedZip(result.Number)),
                          siteDir + SignatureOf(NumberedZip(result.Number)));
        MoveIntoPlace(staging.Dir() + NumberedZip(result.Number),
                      siteDir + NumberedZip(result.Number));
        // Clients walk the numbers upwards from lastfile; an older file after this one would
        // take them back to an old release.
        const std::string next = siteDir + NumberedZip((result.Number + 1) % kNumberedFiles);
        // Publishing number 42 deletes "update43.zip", and 999 deletes "update0.zip", so the walk
        // finds a gap after this release. A file that is not there needs no deletion; one that
        // cannot be deleted stops publishing before "update.zip" is replaced.
        if (FileExists(next) && !DeleteFileWithRetry(next, 0))
            throw EPublishError("Cannot delete '" + next +
                                "', which would end the chain of "
                                "numbered release files after this release");
    }
    // The signature goes just before the release file it vouches for.
    if (!signingKey.empty())
        MoveIntoPlace(staging.Dir() + SignatureOf(kUpdateZip), siteDir + SignatureOf(kUpdateZip));
    // The last of the moves: an exception in any earlier step leaves the site's previous
    // "update.zip" where it was.
    MoveIntoPlace(staging.Dir() + kUpdateZip, siteDir + kUpdateZip);
    return result;
}
