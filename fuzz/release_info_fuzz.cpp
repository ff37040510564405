// Feeds the release information loader: an input that begins with "PK" is an "update.zip" loaded
// with LoadFromZip, any other an "update.ini" loaded with LoadFromINI, each for a customer who
// sees every chunk, one with two UPINs and one without any. Every loaded chunk is then asked
// what the engine asks of it.
#include "FuzzSupport.h"
#include "SysUtils.h"
#include "uFileLib.h"
#include "uUpdLib.h"

namespace {

void UseChunks(const TReleaseInfo& info) {
    for (int i = 0; i < info.Count(); ++i) {
        const TRelData* chunk = info.chunkRelData(i);
        FuzzCheck(chunk && chunk->Owner == &info, "every chunk belongs to its release");
        FuzzCheck(info.FindChunk(info.chunkName(i) + ".exe") != nullptr,
                  "a chunk is found by name");
        chunk->PupFileName();
        chunk->NeedsUpdate();
        chunk->IsForcedCurrent();
        if (info.MainChunk) CompareVersions(chunk->Version, info.MainChunk->Version, 4);
    }
    info.CountSelected();
    info.NeedsExclusiveInstall();
    info.IsNewMinorVersion();
    info.IsNewBuild();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool isZip = size >= 2 && data[0] == 'P' && data[1] == 'K';
    const std::string file = WriteFuzzFile(isZip ? "update.zip" : "update.ini", data, size);
    const std::string tempDir = FuzzFolder() + "temp/";
    TryForceDirectories(tempDir);
    for (const char* customer : {"*", "ABC123,XYZ999", ""}) {
        TReleaseInfo info;
        info.VersionExeName = "VESK.exe";
        info.sTempDir = tempDir;
        try {
            if (isZip)
                info.LoadFromZip(file, customer);
            else
                info.LoadFromINI(file, customer);
        } catch (const Exception&) {
            // A zip that is damaged or lacks "update.ini" is reported, not loaded.
            FuzzCheck(isZip, "an INI file always loads");
            continue;
        }
        UseChunks(info);
    }
    EmptyFuzzFolder();
    return 0;
}
