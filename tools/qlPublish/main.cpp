// qlPublish: writes an update site from a folder of product files and a release description.
#include <cstdio>
#include <string>
#include <utility>

#include "Environment.h"
#include "ProgramReporting.h"
#include "uAccessCode.h"
#include "uPublish.h"
#include "uStrLib.h"

namespace {

// The text is a raw string, so quotes and line breaks reach the user exactly as typed here.
// Nothing ties it to the parser: a new or changed switch must be edited here and also in the
// tables below, in ApplyOption, in ParseArguments (--help) or in main (--access-code and
// --keygen).
const char* const kHelp = R"(Usage: qlPublish --product DIR --release FILE --site DIR [options]
       qlPublish --access-code
       qlPublish --keygen FILE

Writes an update site: one package per chunk of the release (a zip protected with the default
archive password, named PUP_<chunk>_<version>_<yymmdd>[_<hhnnss>].ZIP unless the chunk gives
PupFilename), and "update.zip" holding the release's "update.ini" with every chunk, its Bytes
measured from the package. The packages are moved into the site first and "update.zip" last.

Required:
  --product DIR       folder of the product files; the description's file names are relative
                      to it and name files inside it (links followed)
  --release FILE      the release description, an INI file laid out like update.ini:
                        [release]  Version=..., ReleaseDate=dd/mm/yyyy hh:nn:ss
                                   (defaults for chunks that give none)
                        [header]   Created=... (default: now)
                        [status]   Locked=0|1, Redirect=0|1, Reason=...
                        [Beta]     UPINs=..., SiteHTTP=..., SiteFTP=...
                        [chunks]   one line per chunk: Name=1
                        [Name]     Version, ReleaseDate, Desc, VersionFile (default: the name
                                   of file 0), PutOnSite, PupFilename, UPINs, NeedsExclusive,
                                   ForceUpdate, UseFileMask, FileMask, and the files as
                                   0=path, 1=path, ... (no gaps); PupFilename is a
                                   file name without a folder
                      Chunks with UPINs are listed under [chunksUPIN] in update.ini.
  --site DIR          the site folder to write (created when missing)

Options:
  --numbered[=N]      also write update<N>.zip, whose update.ini carries [header]
                      Filename=update<N>.zip, and set [status] lastfile=N; without N the number
                      after the site's current lastfile (0 for a new site). update<N+1>.zip is
                      removed so that clients stop at this release.
  --locked            [status] Locked=1: clients do not use the site
  --redirect          [status] Redirect=1: while locked, clients go on to the next site
  --reason TEXT       [status] Reason shown to clients while the site is locked
  --beta-upins LIST   [Beta] UPINs: customers sent to the beta site ("AAA001,AAA100-AAA199")
  --beta-http URL     [Beta] SiteHTTP: HTTP folder of the beta site
  --beta-ftp URL      [Beta] SiteFTP: FTP folder of the beta site
  --sign KEYFILE      sign the release with this private key (see --keygen): update.sig
                      beside update.zip (and update<N>.sig beside update<N>.zip) names the
                      release, its serial and expiry, and the size and SHA-256 of update.zip
                      and of every package, signed with Ed25519
  --serial N          the signature's serial (default: the time of publishing in seconds);
                      clients refuse a serial below the last they accepted
  --valid-days N      days until the signature expires (default 180); publish again before
                      then
  --help              this text

--keygen FILE writes a new signing key pair: the private key to FILE (readable by its owner
alone; keep it off the update site) and the public key to FILE.pub, the line to add to
Product.ini's [Signing] section.

--access-code prints the special access password valid now (for the maker's support staff; it
changes every 30 seconds and is accepted for 30 seconds either side).

Switches override the description's [status] and [Beta] values.
Exit codes: 0 published, 1 publishing failed, 2 wrong command line.
)";

// A wrong command line.
struct TUsageError {
    // Holds the bare reason; main puts the program name before it and the hint about --help after
    // it. The type does not derive from std::exception, so handlers for that class do not catch
    // it, which keeps exit code 2 apart from code 1.
    std::string message;
};

// Pairs a switch with the string member it fills, through a pointer to member. Another option with
// a text value needs one more row here and no new parsing code.
const std::pair<const char*, std::string TPublishOptions::*> kValueOptions[] = {
    {"--product", &TPublishOptions::ProductDir},   {"--release", &TPublishOptions::DescriptionFile},
    {"--site", &TPublishOptions::SiteDir},         {"--reason", &TPublishOptions::Reason},
    {"--beta-upins", &TPublishOptions::BetaUPINs}, {"--beta-http", &TPublishOptions::BetaSiteHTTP},
    {"--beta-ftp", &TPublishOptions::BetaSiteFTP}, {"--sign", &TPublishOptions::SigningKeyFile},
};
// Switches without a value. A row can only turn its member on, so no switch here sets one back to
// false.
const std::pair<const char*, bool TPublishOptions::*> kFlagOptions[] = {
    {"--numbered", &TPublishOptions::Numbered},
    {"--locked", &TPublishOptions::Locked},
    {"--redirect", &TPublishOptions::Redirect},
};

// Applies one argument (and the value after it, moving i on); false when it is no option.
bool ApplyOption(TPublishOptions& options, int argc, char** argv, int& i) {
    // Copied into a std::string so that the comparisons with the table names below compare text,
    // not pointers.
    const std::string arg = argv[i];
    for (const auto& [name, member] : kValueOptions) {
        if (arg != name) continue;
        // Checked before i moves, because argv[argc] is a null pointer and must not become a
        // string.
        if (i + 1 >= argc) throw TUsageError{arg + " needs a value"};
        // i is the caller's loop index, so the value is skipped there as well: with --site at 1
        // and its folder at 2, i becomes 2 here and the loop goes on at 3. The value is taken as
        // it stands, even when it begins with dashes, and a repeated switch overwrites the earlier
        // value.
        options.*member = argv[++i];
        return true;
    }
    for (const auto& [name, member] : kFlagOptions) {
        if (arg != name) continue;
        options.*member = true;
        return true;
    }
    if (arg == "--serial" || arg == "--valid-days") {
        // At most 15 digits are let through, so the largest value is 999999999999999, which fits
        // in 64 bits and cannot make std::stoll throw for being out of range.
        if (i + 1 >= argc || !IsDigits(argv[i + 1]) || std::string(argv[i + 1]).size() > 15)
            throw TUsageError{arg + " needs a whole number"};
        const int64_t value = std::stoll(argv[++i]);
        // A serial is stored as given, zero included. Days are held to 1 to 36500 before the cast,
        // so narrowing to int loses nothing.
        if (arg == "--serial")
            options.Serial = value;
        else if (value < 1 || value > 36500)
            throw TUsageError{"--valid-days needs a number of days from 1 to 36500"};
        else
            options.ValidDays = int(value);
        return true;
    }
    // The bare --numbered has already been matched in the flag table, so only the form with a
    // number is handled here. False makes ParseArguments report the argument as unknown.
    if (!StartsText(arg, "--numbered=", true)) return false;
    const std::string number = SubstrAfter(arg, "=");
    // An empty number is an error and does not fall back to automatic numbering. The length limit
    // enforces the upper bound: 999 passes, 1000 has four characters and is refused.
    if (number.empty() || number.size() > 3 || !IsDigits(number))
        throw TUsageError{"--numbered= needs a number from 0 to 999"};
    // Giving a number also turns numbering on, so --numbered=5 needs no separate --numbered.
    options.Numbered = true;
    options.Number = StrToIntSafe(number);
    return true;
}

// help is only ever set to true, so the caller must pass it in as false. Parsing goes on after
// --help, so a wrong argument elsewhere on the line still throws.
TPublishOptions ParseArguments(int argc, char** argv, bool& help) {
    TPublishOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            help = true;
        else if (!ApplyOption(options, argc, argv, i))
            throw TUsageError{"unknown argument '" + arg + "'"};
    }
    // Skipped for help, so that --help works alone. An option given an empty value counts as
    // missing.
    if (!help &&
        (options.ProductDir.empty() || options.DescriptionFile.empty() || options.SiteDir.empty()))
        throw TUsageError{"--product, --release and --site are required"};
    return options;
}

// Prints the special access password valid now.
int PrintAccessCode() {
    try {
        std::printf("%s\n", CurrentSpecialAccessCode().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qlPublish: %s\n", e.what());
        return 1;
    }
}

// Writes a new signing key pair and shows the line for Product.ini.
int GenerateKeys(const std::string& privateKeyFile) {
    try {
        // The key files come first: if this throws, no Product.ini line is printed for a pair that
        // was not completed. Only the private key's path is shown, not the key.
        const std::string publicKey = WriteSigningKeyPair(privateKeyFile);
        std::printf(
            "private key %s (keep it secret)\npublic key %s.pub\n\nProduct.ini:\n"
            "[Signing]\nPublicKey1=%s\n",
            privateKeyFile.c_str(), privateKeyFile.c_str(), publicKey.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qlPublish: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    InstallProgramReporting(platform::ExecutablePath());
    // These two modes are recognised only with their exact argument count. With anything extra, or
    // with --keygen lacking its file, the line falls through to ParseArguments, which rejects the
    // switch as unknown and so ends in exit code 2.
    if (argc == 2 && std::string(argv[1]) == "--access-code") return PrintAccessCode();
    if (argc == 3 && std::string(argv[1]) == "--keygen") return GenerateKeys(argv[2]);
    bool help = false;
    // Declared outside the try block because publishing, in a later block with its own exit code,
    // still needs it.
    TPublishOptions options;
    try {
        options = ParseArguments(argc, argv, help);
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "qlPublish: %s (see qlPublish --help)\n", e.message.c_str());
        return 2;
    }
    // Must come before publishing, since with help set the required folders may be empty.
    if (help) {
        // fputs prints the text as it is, so a percent sign in it would need no escaping.
        std::fputs(kHelp, stdout);
        return 0;
    }

    try {
        TPublishResult result = PublishRelease(options);
        for (const TPublishedPackage& package : result.Packages)
            std::printf("%-24s %s (%d bytes)\n", package.Chunk.c_str(), package.FileName.c_str(),
                        int(package.Bytes));
        // Zero is a valid release number, so a negative value is what stands for no numbered file.
        if (result.Number >= 0) std::printf("numbered release file update%d.zip\n", result.Number);
        std::printf("published %zu chunks to %s\n", result.Packages.size(),
                    AddBackslash(options.SiteDir).c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qlPublish: %s\n", e.what());
        return 1;
    }
}
