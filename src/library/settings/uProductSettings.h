// The product settings: built-in addresses, user names, passwords and keys of the product, read
// from "Product.ini" beside the executable. The code holds none of these values itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SysUtils.h"

QL_DECLARE_EXCEPTION(EProductSettingMissing, Exception);

// The full path of the product settings file.
std::string ProductSettingsFile();
// The value of key in section; raises EProductSettingMissing "Product setting <section>.<key> is
// missing from <file>" when the file or the key is missing, so that no run goes on with a value
// nobody set.
std::string ProductSetting(const std::string& section, const std::string& key);
// The non-empty values of every key of section, in file order; none when it has none.
std::vector<std::string> ProductSettingValues(const std::string& section);
// A limit of section "Limits": how long, how large or how many the program allows before it
// treats a site or a file as broken. An administrator may change it; missing or not a whole
// number of at least 0, it is fallback.
int64_t ProductLimit(const std::string& key, int64_t fallback);
