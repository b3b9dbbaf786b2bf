// What the device says about itself: model name and system language name.
#pragma once

#include <string>

namespace skv {

// The machine's product name (DMI), or "Linux PC" when unknown.
std::string DeviceModelName();
// The English name of the system language from the locale ("English",
// "German", ...), or "Unknown".
std::string SystemLanguageName();
// As above, from a locale string such as "de_DE.UTF-8".
std::string LanguageNameFromLocale(const std::string& locale);

} // namespace skv
