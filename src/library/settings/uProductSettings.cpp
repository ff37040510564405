#include "uProductSettings.h"

#include "oCorINI.h"
#include "uFileLib.h"

std::string ProductSettingsFile() {
    return GetExePath() + "Product.ini";
}

std::string ProductSetting(const std::string& section, const std::string& key) {
    const std::string file = ProductSettingsFile();
    TCorIniFile ini(file);
    if (!ini.ValueExists(section, key))
        throw EProductSettingMissing("Product setting " + section + "." + key +
                                     " is missing from " + file);
    return ini.ReadString(section, key, "");
}
