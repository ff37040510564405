// Feeds the INI reader: the input is an INI file, read through TCorIniFile key by key and
// section by section, then changed by a write, a deletion and an erasure. A write must read back
// as written and leave every other section as it was.
#include <map>
#include <vector>

#include "FuzzSupport.h"
#include "PrivateProfile.h"
#include "oCorINI.h"

namespace {

const std::string kKey = "FuzzKey";
const std::string kValue = "fuzz\tvalue";

using Sections = std::map<std::string, std::vector<std::string>>;

// Every section's "key=value" lines, as the reader sees them.
Sections ReadAll(TCorIniFile& ini) {
    Sections all;
    TStringList names, lines;
    ini.ReadSections(names);
    for (int i = 0; i < names.Count(); ++i) {
        ini.ReadSectionValues(names[i], lines);
        std::vector<std::string>& entries = all[names[i]];
        for (int n = 0; n < lines.Count(); ++n) entries.push_back(lines[n]);
    }
    return all;
}

void ReadEveryKey(TCorIniFile& ini, const std::string& section) {
    TStringList keys;
    ini.ReadSection(section, keys);
    for (int i = 0; i < keys.Count(); ++i) {
        const std::string& key = keys[i];
        FuzzCheck(ini.ValueExists(section, key), "a listed key exists");
        ini.ReadString(section, key, "default  ");
        ini.ReadLongString(section, key, "");
        ini.ReadInteger(section, key, -1);
        ini.ReadBool(section, key, true);
        ini.ReadFloat(section, key, 0.5);
        ini.ReadDate(section, key, 0);
        ini.ReadTime(section, key, 0);
        ini.ReadDateTime(section, key, 0);
        ini.ReadBinaryStream(section, key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = WriteFuzzFile("fuzz.ini", data, size);
    {
        TCorIniFile ini(file);
        const Sections before = ReadAll(ini);
        for (const auto& [section, lines] : before) ReadEveryKey(ini, section);

        if (!before.empty()) {
            const std::string& target = before.begin()->first;
            ini.WriteString(target, kKey, kValue);
            FuzzCheck(ini.ReadString(target, kKey, "") == kValue, "a written value reads back");
            Sections after = ReadAll(ini);
            for (const auto& [section, lines] : before)
                if (section != target)
                    FuzzCheck(after[section] == lines, "a write leaves other sections alone");
            ini.DeleteKey(target, kKey);
            ini.EraseSection(before.rbegin()->first);
        }
        ini.WriteString("Fuzz Section", kKey, kValue);
        FuzzCheck(ini.ReadString("Fuzz Section", kKey, "") == kValue, "a new section reads back");
    }
    platform::ProfileForgetParsedFiles();
    return 0;
}
