/*
 * Derives the user's locale name, its Windows id and a short date picture from the environment.
 * The name comes straight from the variables and the id from a fixed table, while the date format
 * is asked of the C library and then translated. None of this changes the process's own locale.
 */
#include "Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <initializer_list>
#include <map>

namespace platform {

namespace {
// An empty variable counts as unset and the search goes on, as POSIX has it for locales.
std::string FirstSetVariable(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

// strftime's date conversions in the picture letters of Windows' short date formats.
std::string PictureOf(const std::string& strftimeFormat) {
    static const std::map<char, std::string> kConversions = {
        {'d', "dd"},       {'e', "d"},          {'m', "MM"},   {'y', "yy"},  {'Y', "yyyy"},
        {'b', "MMM"},      {'h', "MMM"},        {'B', "MMMM"}, {'a', "ddd"}, {'A', "dddd"},
        {'D', "MM/dd/yy"}, {'F', "yyyy-MM-dd"}, {'%', "%"},
    };
    std::string picture;
    for (size_t i = 0; i < strftimeFormat.size(); ++i) {
        // A "%" at the very end has no conversion after it and is copied as it stands.
        if (strftimeFormat[i] != '%' || i + 1 == strftimeFormat.size()) {
            picture += strftimeFormat[i];
            continue;
        }
        char conversion = strftimeFormat[++i];
        // Flags and widths of the GNU extension ("%-d", "%0e") change nothing that matters here.
        while (std::string("-_0^#").find(conversion) != std::string::npos &&
               i + 1 < strftimeFormat.size())
            conversion = strftimeFormat[++i];
        // A conversion that is not in the table adds nothing. "%d/%m/%Y" becomes "dd/MM/yyyy".
        auto found = kConversions.find(conversion);
        if (found != kConversions.end()) picture += found->second;
    }
    return picture;
}
}  // namespace

std::string UserLocaleName() {
    std::string name = FirstSetVariable({"LC_ALL", "LC_MESSAGES", "LANG"});
    // The cut comes before the test for "C", so "C.UTF-8" also counts as no choice.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return {};
    return name;
}

int LocaleIdOf(const std::string& localeName) {
    static const std::map<std::string, int> kLocaleIds = {
        {"en_GB", 2057}, {"en_US", 1033}, {"en_AU", 3081},  {"en_CA", 4105}, {"en_NZ", 5129},
        {"en_IE", 6153}, {"en_ZA", 7177}, {"en_IN", 16393}, {"cy_GB", 1106}, {"ga_IE", 2108},
        {"de_DE", 1031}, {"de_AT", 3079}, {"de_CH", 2055},  {"fr_FR", 1036}, {"fr_BE", 2060},
        {"fr_CA", 3084}, {"fr_CH", 4108}, {"nl_NL", 1043},  {"nl_BE", 2067}, {"es_ES", 3082},
        {"it_IT", 1040}, {"pt_PT", 2070}, {"pt_BR", 1046},  {"sv_SE", 1053}, {"da_DK", 1030},
        {"nb_NO", 1044}, {"fi_FI", 1035}, {"pl_PL", 1045},  {"ja_JP", 1041}, {"zh_CN", 2052},
    };
    auto found = kLocaleIds.find(localeName);
    return found == kLocaleIds.end() ? 0 : found->second;
}

std::string UserShortDateFormat() {
    // The empty name selects the locale from the environment, for this object only.
    locale_t timeLocale = ::newlocale(LC_TIME_MASK, "", locale_t(nullptr));
    if (!timeLocale) return {};
    // The text belongs to the locale object, so it is copied before that is freed.
    std::string format = ::nl_langinfo_l(D_FMT, timeLocale);
    ::freelocale(timeLocale);
    return PictureOf(format);
}

}  // namespace platform
