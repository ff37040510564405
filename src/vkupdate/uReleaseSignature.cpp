/*
 * Renders, signs and checks the text manifest that ties a release to its files by size and
 * SHA-256. For the maker, DescribeFile measures files, ManifestText renders the manifest and
 * SignManifest appends an Ed25519 signature over exactly that text. For the client,
 * VerifyReleaseSignature splits the text at its last signature line, verifies the bytes as
 * received and only then lets ParseManifest read them; PackageMismatch later compares packages
 * with the manifest it returned. The writing and parsing halves must change together, or a signed
 * manifest no longer parses. OpenSSL objects live in unique_ptr types, so a throw releases them.
 */
#include "uReleaseSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "uStrLib.h"

namespace {

// ParseManifest compares this line byte for byte, so changing it makes every manifest written
// earlier unreadable.
const std::string kMagicLine = "qlUpdate release manifest 1";
// The blank after the colon is part of the key: the signature's offset and length in
// VerifyReleaseSignature are computed from this string's size.
const std::string kSignatureKey = "Signature: ";
constexpr size_t kEd25519KeyBytes = 32;
constexpr size_t kEd25519SignatureBytes = 64;

using TPkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TMdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using TBio = std::unique_ptr<BIO, decltype(&BIO_free)>;

std::string Base64(const unsigned char* bytes, size_t length) {
    // Every started group of 3 bytes gives 4 characters: a 32-byte key gives 44, a 64-byte
    // signature 88. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own
    // terminator.
    std::string text(4 * ((length + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, int(length));
    return text;
}

// The bytes of base64 text; false when it is not base64.
bool TryDecodeBase64(const std::string& text, std::string& bytes) {
    // Base64 comes in groups of four characters, and the buffer size below relies on that.
    if (text.empty() || text.size() % 4 != 0) return false;
    std::string decoded(text.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (length < 0) return false;
    // EVP_DecodeBlock counts the padding as bytes.
    size_t padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
    // For a 64-byte signature the 88 characters decode to 66 counted bytes, and the two "=" bring
    // that down to 64. Without this the callers' exact length checks would fail.
    decoded.resize(size_t(length) - padding);
    bytes = decoded;
    return true;
}

std::string Hex(const unsigned char* bytes, size_t length) {
    std::string text;
    // Two digits per byte keep leading zeros (10 gives "0a"), so a SHA-256 has its full 64
    // characters. Lower case matters too: digests are compared as plain strings, and
    // ParseFileValue accepts no capitals.
    for (size_t i = 0; i < length; ++i) text += fmt::format("{:02x}", bytes[i]);
    return text;
}

TPkey PrivateKeyFromPem(const std::string& pem) {
    // The BIO reads straight from pem's memory without copying it, so pem has to outlive it; the
    // key returned does not depend on either.
    TBio bio(BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
    TPkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
              EVP_PKEY_free);
    // PEM_read_bio_PrivateKey accepts other kinds of key as well, such as RSA, so the type is
    // tested here, before the Ed25519 calls that rely on it.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw ESignatureError("The signing key is not an Ed25519 private key in PEM form");
    return key;
}

std::string RawPublicKey(EVP_PKEY* key) {
    unsigned char raw[kEd25519KeyBytes];
    // Goes in as the room in the buffer and comes back as the bytes written.
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != sizeof raw)
        throw ESignatureError("Cannot read the public half of the signing key");
    return Base64(raw, length);
}

bool VerifiesUnder(const std::string& publicKey, const std::string& message,
                   const std::string& signature) {
    std::string raw;
    // A malformed key counts as one that does not match instead of raising, so a bad entry in the
    // policy's list does not keep the other keys from being tried.
    if (!TryDecodeBase64(TrimBlanks(publicKey), raw) || raw.size() != kEd25519KeyBytes)
        return false;
    TPkey key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(raw.data()), raw.size()),
        EVP_PKEY_free);
    TMdContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 hashes the message itself and takes it in one
    // call. EVP_DigestVerify answers 0 for a wrong signature and may answer a negative value for
    // other errors, hence the comparison with 1 and not a plain truth test.
    return key && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::string FileLine(const std::string& key, const TSignedFile& file) {
    // Single blanks separate the fields and the name comes last, because ParseFileValue takes
    // everything after the second blank as the name.
    return key + ": " + std::to_string(file.Bytes) + " " + file.Sha256 + " " + file.FileName + "\n";
}

// "<bytes> <sha256 hex> <file name>"; the name may hold spaces.
TSignedFile ParseFileValue(const std::string& line, const std::string& value) {
    TSignedFile file;
    const size_t space1 = value.find(' ');
    // A missing first blank is passed on as npos, so one test below covers both. In "512 <hex> My
    // File.zip" only the first two blanks separate; the third belongs to the name.
    const size_t space2 = space1 == std::string::npos ? space1 : value.find(' ', space1 + 1);
    if (space2 == std::string::npos) throw ESignatureError("Damaged manifest line '" + line + "'");
    const std::string bytes = value.substr(0, space1);
    file.Sha256 = value.substr(space1 + 1, space2 - space1 - 1);
    file.FileName = value.substr(space2 + 1);
    // At most 18 digits, because any such number fits in int64_t (whose largest value has 19), so
    // std::stoll below cannot overflow and raise an exception of another type.
    if (bytes.empty() || bytes.size() > 18 || !IsDigits(bytes) || file.Sha256.size() != 64 ||
        file.Sha256.find_first_not_of("0123456789abcdef") != std::string::npos ||
        file.FileName.empty())
        throw ESignatureError("Damaged manifest line '" + line + "'");
    file.Bytes = std::stoll(bytes);
    return file;
}

// Reads a non-negative count under the same 18-digit bound as the sizes in ParseFileValue; a minus
// sign is rejected, so a manifest with a negative serial can be written but not read back.
int64_t ParseCount(const std::string& line, const std::string& value) {
    if (value.empty() || value.size() > 18 || !IsDigits(value))
        throw ESignatureError("Damaged manifest line '" + line + "'");
    return std::stoll(value);
}

}  // namespace

const TSignedFile* TReleaseManifest::Package(const std::string& fileName) const {
    // The first match wins. The pointer refers into Packages and dies when that vector changes or
    // the manifest goes away.
    for (const TSignedFile& package : Packages)
        if (SameText(package.FileName, fileName)) return &package;
    return nullptr;
}

TSigningKeyPair GenerateSigningKeyPair() {
    EVP_PKEY* generated = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &generated) != 1)
        throw ESignatureError("Cannot generate an Ed25519 key pair");
    // Takes ownership at once, so that the key is freed also when writing the PEM fails.
    TPkey key(generated, EVP_PKEY_free);
    TBio bio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher or passphrase is given, so the PEM text holds the key unencrypted and
    // PrivateKeyFromPem can read it without asking for one.
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw ESignatureError("Cannot write the private key");
    char* data = nullptr;
    // data points into the BIO's own memory, so the text is copied into the result before bio is
    // released.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return {std::string(data, size_t(length)), RawPublicKey(key.get())};
}

std::string PublicKeyOf(const std::string& privateKeyPem) {
    return RawPublicKey(PrivateKeyFromPem(privateKeyPem).get());
}

// Hashes the file in blocks of 64 KB, so its size does not matter for memory. The name given is
// only stored in the result; the file is opened by path alone.
TSignedFile DescribeFile(const std::string& path, const std::string& fileName) {
    std::ifstream in(path, std::ios::binary);
    TMdContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!in || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw ESignatureError("Cannot read '" + path + "'");
    TSignedFile file;
    file.FileName = fileName;
    char buffer[64 * 1024];
    // The last, shorter block makes read fail although it delivered bytes, so gcount decides
    // whether there is more to hash. A file of 100000 bytes passes as 65536 and then 34464; an
    // empty one skips the loop and gets the digest of no bytes.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        EVP_DigestUpdate(context.get(), buffer, size_t(in.gcount()));
        file.Bytes += in.gcount();
    }
    // Reaching the end sets only the eof and fail bits; the bad bit means a real read error, after
    // which the digest would cover just part of the file.
    if (in.bad()) throw ESignatureError("Cannot read '" + path + "'");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    file.Sha256 = Hex(digest, length);
    return file;
}

std::string UtcText(int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds(seconds)};
    // Rounds down to midnight, also for times before 1970, so the clock part is never negative.
    // 1772355600 is day 20513 plus 32400 seconds: "2026-03-01T09:00:00Z".
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(time - day);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", int(date.year()),
                       unsigned(date.month()), unsigned(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

bool TryParseUtcText(const std::string& text, int64_t& seconds) {
    int y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
    int consumed = 0;
    // The count of 6 does not include %n. If the final "Z" is missing, sscanf still answers 6 but
    // leaves consumed at 0, and trailing text leaves it short of the size. The length of 20 turns
    // away shorter spellings such as "2026-3-1T9:0:0Z", which the scan itself would take.
    if (std::sscanf(text.c_str(), "%4d-%2u-%2uT%2u:%2u:%2uZ%n", &y, &mo, &d, &h, &mi, &s,
                    &consumed) != 6 ||
        size_t(consumed) != text.size() || text.size() != 20)
        return false;
    using namespace std::chrono;
    const year_month_day date{year(y), month(mo), day(d)};
    // The calendar test refuses days such as 30 February, which the field widths let through.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return false;
    seconds = (sys_days(date).time_since_epoch().count() * 86400LL) + h * 3600 + mi * 60 + s;
    return true;
}

// These are the very bytes that get signed, so the same manifest must give the same text each
// time. Packages keep their order in the vector.
std::string ManifestText(const TReleaseManifest& manifest) {
    std::string text = kMagicLine + "\n";
    text += "Created: " + manifest.Created + "\n";
    text += "Serial: " + std::to_string(manifest.Serial) + "\n";
    text += "Expires: " + UtcText(manifest.Expires) + "\n";
    text += FileLine("Release", manifest.Release);
    for (const TSignedFile& package : manifest.Packages) text += FileLine("Package", package);
    return text;
}

TReleaseManifest ParseManifest(const std::string& text) {
    // The line end is part of the comparison, so a first line that merely begins like this one is
    // refused.
    if (text.rfind(kMagicLine + "\n", 0) != 0)
        throw ESignatureError("Not a release manifest (its first line is not '" + kMagicLine +
                              "')");
    TReleaseManifest manifest;
    bool hasSerial = false, hasExpires = false, hasRelease = false, hasCreated = false;
    size_t at = kMagicLine.size() + 1;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // Each line must end in "\n", so text cut off within a line raises instead of passing as a
        // shorter value.
        if (end == std::string::npos) throw ESignatureError("The manifest's last line is cut off");
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Splits at the first ": ", so a value may hold colons itself, as the times in Created and
        // Expires do.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            throw ESignatureError("Damaged manifest line '" + line + "'");
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (key == "Created") {
            manifest.Created = value;
            hasCreated = true;
        } else if (key == "Serial") {
            manifest.Serial = ParseCount(line, value);
            hasSerial = true;
        } else if (key == "Expires") {
            if (!TryParseUtcText(value, manifest.Expires))
                throw ESignatureError("Damaged manifest line '" + line + "'");
            hasExpires = true;
        } else if (key == "Release") {
            manifest.Release = ParseFileValue(line, value);
            hasRelease = true;
        } else if (key == "Package") {
            manifest.Packages.push_back(ParseFileValue(line, value));
        } else {
            // Unknown keys raise, so a new kind of line cannot be added without older readers
            // refusing the manifest.
            throw ESignatureError("Unknown manifest line '" + line + "'");
        }
    }
    // Lines may come in any order, so presence is tested at the end. Package lines are not
    // required.
    if (!hasCreated || !hasSerial || !hasExpires || !hasRelease)
        throw ESignatureError("The manifest lacks its Created, Serial, Expires or Release line");
    return manifest;
}

std::string SignManifest(const TReleaseManifest& manifest, const std::string& privateKeyPem) {
    const TPkey key = PrivateKeyFromPem(privateKeyPem);
    const std::string text = ManifestText(manifest);
    TMdContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[kEd25519SignatureBytes];
    size_t length = sizeof signature;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1)
        throw ESignatureError("Cannot sign the release manifest");
    // The manifest's closing "\n" stays within the signed text and the signature line follows it;
    // VerifyReleaseSignature cuts at the same place.
    return text + kSignatureKey + Base64(signature, length) + "\n";
}

TReleaseManifest VerifyReleaseSignature(const std::string& signatureText,
                                        const std::string& releaseFile,
                                        const TSignaturePolicy& policy) {
    // The signature is the last line; everything before it is the signed manifest.
    const size_t lineStart = signatureText.rfind("\n" + kSignatureKey);
    std::string signature;
    // The tests run in this order because the substr arithmetic needs a line that was found and a
    // closing "\n". The 2 taken off stands for the line ends before and after the signature line:
    // with 101 characters from lineStart on, 101 - 2 - 11 leaves the 88 of the base64 text.
    if (lineStart == std::string::npos || !EndsText(signatureText, "\n", true) ||
        !TryDecodeBase64(
            signatureText.substr(lineStart + 1 + kSignatureKey.size(),
                                 signatureText.size() - lineStart - 2 - kSignatureKey.size()),
            signature) ||
        signature.size() != kEd25519SignatureBytes)
        throw ESignatureError("Release signature file is damaged: it ends in no signature line");
    // Keeps the "\n" before the signature line, since SignManifest signed it too.
    const std::string message = signatureText.substr(0, lineStart + 1);
    bool trusted = false;
    // One matching key is enough, so a client can hold an old and a new key while the maker
    // changes over.
    for (const std::string& key : policy.PublicKeys)
        if (VerifiesUnder(key, message, signature)) trusted = true;
    if (!trusted) throw ESignatureError("Release information not signed by a trusted key");

    // Parsing comes after the signature test, so the values used below are ones a key holder
    // signed.
    TReleaseManifest manifest = ParseManifest(message);
    const TSignedFile actual = DescribeFile(releaseFile, manifest.Release.FileName);
    if (actual.Bytes != manifest.Release.Bytes || actual.Sha256 != manifest.Release.Sha256)
        throw ESignatureError("Release information does not match its signature");
    // The moment of expiry itself already counts as expired.
    if (manifest.Expires <= policy.Now)
        throw ESignatureError("Release information has expired (" + UtcText(manifest.Expires) +
                              ")");
    // An equal serial passes, so a client can fetch the release it already accepted again. With
    // 100 accepted, 100 and 101 pass and 99 raises.
    if (manifest.Serial < policy.LastAcceptedSerial)
        throw ESignatureError(
            "Release information is older than the release already accepted "
            "(serial " +
            std::to_string(manifest.Serial) + " below " +
            std::to_string(policy.LastAcceptedSerial) + ")");
    return manifest;
}

std::string PackageMismatch(const TReleaseManifest& manifest, const std::string& path,
                            const std::string& fileName) {
    // The name is found without regard to case, while size and digest must agree exactly. A
    // mismatch is answered as text, but an unreadable file raises ESignatureError from
    // DescribeFile.
    const TSignedFile* signedFile = manifest.Package(fileName);
    if (!signedFile) return "SIGNATURE ERROR " + fileName + " is not in the signed release";
    const TSignedFile actual = DescribeFile(path, fileName);
    if (actual.Bytes != signedFile->Bytes || actual.Sha256 != signedFile->Sha256)
        return "SIGNATURE ERROR " + fileName + " does not match the signed release";
    return "";
}
