// The board's texts for the web console's page: texts.js, a script the
// page loads before its own, that sets globalThis.konversoBoardTexts to an
// object of every web.* key of the table and its text in UTF-8 (the
// language file's, or the built-in one). konversoText() on the page
// reads it.
#pragma once

#include <string>
#include <vector>

#include "platform/texts.h"

namespace web {

// The script for `texts`.
std::string PageTextsScript(const platform::Texts& texts);

// The page's texts from the language file at `path` (empty: the built-in
// ones); each problem of the file is one line of *problems.
std::string PageTextsScriptOf(const std::string& path, std::vector<std::string>* problems);

}  // namespace web
