// Feeds the zip kit: the first byte chooses the password (none, the default archive password or
// a wrong one) and whether the directory is checked against the local headers; the rest is the
// archive. Every entry is tested with and without decryption, looked up by name and extracted,
// all of them together and the first alone under another name.
#include "FuzzSupport.h"
#include "ZipKit.h"
#include "uProductSettings.h"

namespace {

std::string Password(uint8_t choice) {
    switch (choice % 3) {
        case 1:
            return ProductSetting("Passwords", "DefaultArchivePassword");
        case 2:
            return "wrong";
        default:
            return "";
    }
}

void Extract(TUnZipper& zip) {
    const std::string base = FuzzFolder() + "out/";
    zip.SetBaseDirectory(base);
    zip.ClearTags();
    zip.TagItems("*.*");
    zip.SetOnItemFailure([](const TZipItem&, TZipErrorClass, int, bool&) {});
    zip.SetOnArchiveProgress([](int progress, bool&) {
        FuzzCheck(progress >= 0 && progress <= 100, "archive progress is a percentage");
    });
    zip.ExtractTaggedItems();
    if (zip.Count() > 0) zip.ExtractAs(0, base + "single/renamed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string file = WriteFuzzFile("fuzz.zip", data + 1, size - 1);
    try {
        TUnZipper zip(file, Password(data[0]), data[0] & 0x80);
        for (int i = 0; i < zip.Count(); ++i) {
            const TZipItem& item = zip.Item(i);
            FuzzCheck(item.Index == i, "items come in archive order");
            FuzzCheck(zip.FindItem(item.FileName) >= 0, "every item is found by its name");
            ZipItemMatchesMask(item.FileName, item.FileName);
            zip.TestItem(i, false);
            zip.TestItem(i, true);
        }
        Extract(zip);
    } catch (const EZipError&) {
        // An archive that cannot be read is reported as such.
    }
    EmptyFuzzFolder();
    return 0;
}
