// The texts of RADU.INI's warnings: every setting the kit knows with what
// it takes, and for a typo the nearest known section, key or word.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace kit {

// A setting of RADU.INI and what it takes: its words (`choices`, blank-
// separated, in any case) or, for the others, a description (`takes`).
struct KnownSetting {
  const char* section;
  const char* name;
  const char* choices;
  const char* takes;
};
std::span<const KnownSetting> KnownSettings();
bool IsKnownSection(const std::string& section);

// The candidate a typo most likely meant, or empty when none is near.
std::string Nearest(const std::string& typed, const std::vector<std::string>& candidates);

// One line each, beginning with "RADU.INI: "; the names lower case.
std::string BadValueWarning(const std::string& section, const std::string& name,
                            const std::string& value);
std::string UnknownKeyWarning(const std::string& section, const std::string& name);
std::string UnknownSectionWarning(const std::string& section);

}  // namespace kit
