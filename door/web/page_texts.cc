/*
 * Picks the web.* entries out of the text table and writes them as one JavaScript assignment;
 * given a path, it first reads the language file and passes on its problems, then builds the
 * script the same way.
 */
#include "door/web/page_texts.h"

#include <nlohmann/json.hpp>

#include "platform/cp437.h"

namespace web {

std::string PageTextsScript(const platform::Texts& texts) {
  // An ordered object keeps the keys in the table's order.
  nlohmann::ordered_json all = nlohmann::ordered_json::object();
  for (const platform::TextDef& d : platform::kTextDefs) {
    if (d.key.starts_with("web.")) all[std::string(d.key)] = platform::Cp437ToUtf8(texts[d.id]);
  }
  return "'use strict';\nglobalThis.konversoBoardTexts = " + all.dump() + ";\n";
}

std::string PageTextsScriptOf(const std::string& path, std::vector<std::string>* problems) {
  if (path.empty()) return PageTextsScript(platform::BuiltinTexts());
  const platform::TextsRead read = platform::ReadTexts(path);
  for (const std::string& p : platform::ProblemsInShort(read, path)) problems->push_back(p);
  return PageTextsScript(read.texts);
}

}  // namespace web
