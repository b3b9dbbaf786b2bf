// Device model and language lookup.
#include "engine/platform/device_info.h"

#include <cstdlib>
#include <fstream>
#include <map>

namespace skv {

// Reads the machine's product name from sysfs and works out an English language name from the
// locale variables. Missing, empty or unknown values end in a fixed text, so callers get a
// non-empty string.
std::string DeviceModelName() {
    std::ifstream in("/sys/devices/virtual/dmi/id/product_name");
    std::string name;
    if (in && std::getline(in, name)) {
        while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
        if (!name.empty()) return name;
    }
    return "Linux PC";
}

std::string LanguageNameFromLocale(const std::string& locale) {
    static const std::map<std::string, std::string> names{
        {"ar", "Arabic"},    {"zh", "Chinese"},    {"cs", "Czech"},    {"da", "Danish"},
        {"nl", "Dutch"},     {"en", "English"},    {"fi", "Finnish"},  {"fr", "French"},
        {"de", "German"},    {"el", "Greek"},      {"he", "Hebrew"},   {"hu", "Hungarian"},
        {"it", "Italian"},   {"ja", "Japanese"},   {"ko", "Korean"},   {"nb", "Norwegian"},
        {"pl", "Polish"},    {"pt", "Portuguese"}, {"ro", "Romanian"}, {"ru", "Russian"},
        {"es", "Spanish"},   {"sv", "Swedish"},    {"th", "Thai"},     {"tr", "Turkish"},
        {"uk", "Ukrainian"}, {"vi", "Vietnamese"}};
    if (locale == "C" || locale == "POSIX") return "English";
    // Keeps the part before the territory, encoding or modifier: "de_DE.UTF-8" becomes "de".
    // Without a separator find_first_of gives npos and the whole string is looked up.
    auto it = names.find(locale.substr(0, locale.find_first_of("_.@")));
    return it == names.end() ? "Unknown" : it->second;
}

std::string SystemLanguageName() {
    // The order is the POSIX precedence: LC_ALL overrides the single category, which overrides
    // LANG. A variable set to an empty string counts as unset.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return LanguageNameFromLocale(v);
    }
    return "English";
}

} // namespace skv
