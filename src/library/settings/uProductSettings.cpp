/*
 * Reads the product's values from one ini file, opened afresh on each call, so an edit to the file
 * shows at the next read. A missing single setting raises, while lists and limits tolerate gaps.
 */
#include "uProductSettings.h"

#include "oCorINI.h"
#include "uFileLib.h"

std::string ProductSettingsFile() {
    return GetExePath() + "Product.ini";
}

std::string ProductSetting(const std::string& section, const std::string& key) {
    const std::string file = ProductSettingsFile();
    TCorIniFile ini(file);
    // Only a missing key raises; one that is present but empty passes and gives "".
    if (!ini.ValueExists(section, key))
        throw EProductSettingMissing("Product setting " + section + "." + key +
                                     " is missing from " + file);
    return ini.ReadString(section, key, "");
}

std::vector<std::string> ProductSettingValues(const std::string& section) {
    TCorIniFile ini(ProductSettingsFile());
    TStringList keys;
    ini.ReadSection(section, keys);
    std::vector<std::string> values;
    for (int i = 0; i < keys.Count(); ++i) {
        const std::string value = ini.ReadString(section, keys[i], "");
        if (!value.empty()) values.push_back(value);
    }
    return values;
}

int64_t ProductLimit(const std::string& key, int64_t fallback) {
    const std::string value = TCorIniFile(ProductSettingsFile()).ReadString("Limits", key, "");
    // Eighteen digits always fit in int64_t, so stoll cannot overflow. "250" gives 250, while "-5"
    // and "1.5" give fallback.
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    return std::stoll(value);
}
