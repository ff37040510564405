// Feeds the PE version reader: the input is an executable whose version resource is read and
// whose block is then queried the way the program queries it.
#include "FuzzSupport.h"
#include "VersInfo.h"
#include "uFileLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = WriteFuzzFile("fuzz.exe", data, size);
    try {
        TVersionInfo info(file);
        for (int index = CtlCompanyName; index <= CtlProductVersion; ++index)
            info.GetVersionStringByIndex(index);
        info.QueryString("\\VarFileInfo\\Translation");
        info.QueryString("\\StringFileInfo\\040904b0\\FileVersion");
        FuzzCheck(!info.Block().empty() || info.Translations().empty(),
                  "translations come from a block");
    } catch (const EVersionInfo&) {
        // A damaged resource is reported as such.
    }
    try {
        GetFileVersionStr(file, false);
    } catch (const EVersionInfo&) {
    }
    return 0;
}
