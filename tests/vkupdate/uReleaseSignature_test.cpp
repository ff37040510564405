#include "uReleaseSignature.h"

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

constexpr int64_t kNow = 1772355600;  // 2026-03-01T09:00:00Z
constexpr int64_t kDay = 86400;

class ReleaseSignature : public ::testing::Test {
  protected:
    void SetUp() override {
        releaseZip = dir.Write("update.zip", "PK release information of 1 March");
        package = dir.Write("PUP_MAIN_2000_260301.ZIP", "PK the main program, version 2");
        manifest.Created = "01/03/2026 09:00:00";
        manifest.Serial = 20;
        manifest.Expires = kNow + 30 * kDay;
        manifest.Release = DescribeFile(releaseZip, "update.zip");
        manifest.Packages.push_back(DescribeFile(package, "PUP_MAIN_2000_260301.ZIP"));
        policy.PublicKeys = {maker.PublicKey};
        policy.Now = kNow;
        policy.LastAcceptedSerial = 20;
    }
    TReleaseManifest Verify(const std::string& signature) {
        return VerifyReleaseSignature(signature, releaseZip, policy);
    }
    // The reason VerifyReleaseSignature gives, or "" when it accepts.
    std::string Refusal(const std::string& signature) {
        try {
            Verify(signature);
            return "";
        } catch (const ESignatureError& e) {
            return e.Message();
        }
    }

    TempDir dir;
    std::string releaseZip, package;
    TReleaseManifest manifest;
    TSignaturePolicy policy;
    const TSigningKeyPair maker = GenerateSigningKeyPair();
};

TEST_F(ReleaseSignature, TheManifestReadsBackAsWritten) {
    manifest.Packages.push_back({12, std::string(64, 'a'), "PUP with spaces.ZIP"});
    const TReleaseManifest read = ParseManifest(ManifestText(manifest));
    EXPECT_EQ(ManifestText(read), ManifestText(manifest));
    EXPECT_EQ(read.Created, "01/03/2026 09:00:00");
    EXPECT_EQ(read.Serial, 20);
    EXPECT_EQ(read.Expires, kNow + 30 * kDay);
    EXPECT_EQ(read.Release.FileName, "update.zip");
    EXPECT_EQ(read.Release.Bytes, 33);
    ASSERT_EQ(read.Packages.size(), 2u);
    EXPECT_EQ(read.Package("pup with spaces.zip")->Bytes, 12) << "names compare without case";
    EXPECT_EQ(read.Package("PUP_OTHER.ZIP"), nullptr);
    EXPECT_NE(ManifestText(manifest).find("Expires: 2026-03-31T09:00:00Z\n"), std::string::npos);
}

TEST_F(ReleaseSignature, TheHashIsTheFilesSha256) {
    EXPECT_EQ(DescribeFile(dir.Write("abc", "abc"), "abc").Sha256,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_THROW(DescribeFile(dir.File("missing"), "missing"), ESignatureError);
}

TEST_F(ReleaseSignature, UtcTextRoundTripsAndRefusesOtherText) {
    int64_t seconds = 0;
    ASSERT_TRUE(TryParseUtcText(UtcText(kNow + 59), seconds));
    EXPECT_EQ(seconds, kNow + 59);
    for (const char* bad : {"", "2026-03-01 09:00:00Z", "2026-02-30T09:00:00Z",
                            "2026-03-01T24:00:00Z", "2026-03-01T09:00:00", "2026-03-01T09:00:00Z "})
        EXPECT_FALSE(TryParseUtcText(bad, seconds)) << bad;
}

TEST_F(ReleaseSignature, ASignedReleaseVerifiesAndAnswersItsManifest) {
    const TReleaseManifest verified = Verify(SignManifest(manifest, maker.PrivateKeyPem));
    EXPECT_EQ(ManifestText(verified), ManifestText(manifest));
    EXPECT_EQ(PackageMismatch(verified, package, "PUP_MAIN_2000_260301.ZIP"), "");
    EXPECT_EQ(PublicKeyOf(maker.PrivateKeyPem), maker.PublicKey);
}

TEST_F(ReleaseSignature, TheSecondKeyOfARotationIsAccepted) {
    const TSigningKeyPair next = GenerateSigningKeyPair();
    policy.PublicKeys = {maker.PublicKey, "not a key", next.PublicKey};
    EXPECT_EQ(Refusal(SignManifest(manifest, next.PrivateKeyPem)), "");
    EXPECT_EQ(Refusal(SignManifest(manifest, maker.PrivateKeyPem)), "");
}

TEST_F(ReleaseSignature, EachBrokenDemandIsRefusedWithItsReason) {
    const std::string good = SignManifest(manifest, maker.PrivateKeyPem);
    std::string tamperedByte = good;
    tamperedByte[good.find("Serial: 20") + 8] = '9';
    TReleaseManifest expired = manifest;
    expired.Expires = kNow;
    TReleaseManifest older = manifest;
    older.Serial = 19;
    const struct {
        const char* what;
        std::string signature;
        std::string reason;
    } cases[] = {
        {"a manifest byte changed", tamperedByte,
         "Release information not signed by a trusted key"},
        {"an unknown key", SignManifest(manifest, GenerateSigningKeyPair().PrivateKeyPem),
         "Release information not signed by a trusted key"},
        {"expired", SignManifest(expired, maker.PrivateKeyPem),
         "Release information has expired (2026-03-01T09:00:00Z)"},
        {"below the last serial", SignManifest(older, maker.PrivateKeyPem),
         "Release information is older than the release already accepted (serial 19 below 20)"},
        {"garbage", "<html>404 Not Found</html>",
         "Release signature file is damaged: it ends in no signature line"},
        {"empty", "", "Release signature file is damaged: it ends in no signature line"},
        {"a cut signature", good.substr(0, good.size() - 10),
         "Release signature file is damaged: it ends in no signature line"},
    };
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.signature), c.reason) << c.what;
}

TEST_F(ReleaseSignature, AReleaseFileOrPackageOtherThanTheSignedOneIsRefused) {
    const std::string signature = SignManifest(manifest, maker.PrivateKeyPem);
    dir.Write("update.zip", "PK release information of 1 MARCH");
    EXPECT_EQ(Refusal(signature), "Release information does not match its signature");

    dir.Write("update.zip", "PK release information of 1 March");
    const TReleaseManifest verified = Verify(signature);
    dir.Write("PUP_MAIN_2000_260301.ZIP", "PK the main program, version 3");
    EXPECT_EQ(PackageMismatch(verified, package, "PUP_MAIN_2000_260301.ZIP"),
              "SIGNATURE ERROR PUP_MAIN_2000_260301.ZIP does not match the signed release");
    EXPECT_EQ(PackageMismatch(verified, package, "PUP_HELP_2000_260301.ZIP"),
              "SIGNATURE ERROR PUP_HELP_2000_260301.ZIP is not in the signed release");
}

TEST_F(ReleaseSignature, ADamagedManifestOrKeyRaises) {
    const std::string text = ManifestText(manifest);
    for (const std::string& bad :
         {std::string("garbage\n"), text + "Colour: blue\n", text + "Package: 12 abc x\n",
          text.substr(0, text.size() - 1), text.substr(0, text.find("Release: "))})
        EXPECT_THROW(ParseManifest(bad), ESignatureError) << bad;
    EXPECT_THROW(SignManifest(manifest, "-----BEGIN PRIVATE KEY-----\nxx\n"), ESignatureError);
    EXPECT_THROW(PublicKeyOf(""), ESignatureError);
}

}  // namespace
