// The page's texts: what its scripts and elements show when the board has
// no language file is the table's built-in text of the same key, and the
// script the web console serves carries the language file's texts in UTF-8.
#include "door/web/page_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/cp437.h"
#include "platform/read_file.h"
#include "testing/temp_dir.h"

namespace web {
namespace {

const std::string kPage = std::string(KONVERSO_SOURCE_DIR) + "/door/web/page";

std::string FileText(const std::string& path) {
  platform::SmallFile f = platform::ReadSmallFile(path, 1 << 20);
  EXPECT_TRUE(f.ok) << path;
  return f.bytes;
}

// The JavaScript string literal at `at` (after blanks), its quotes and
// escapes taken off; *at moves past it. Nothing when there is none.
std::optional<std::string> Literal(const std::string& js, size_t* at) {
  size_t i = js.find_first_not_of(" \t\r\n", *at);
  if (i == std::string::npos || (js[i] != '\'' && js[i] != '"' && js[i] != '`')) return {};
  const char quote = js[i];
  std::string out;
  for (++i; i < js.size() && js[i] != quote; ++i) {
    if (js[i] == '\\' && i + 1 < js.size()) ++i;
    out += js[i];
  }
  *at = i + 1;
  return out;
}

// Runs of blanks as one space, none at the ends (as the page shows it).
std::string Collapsed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (!blank)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Each key the page names with the English it shows without the board's
// text: konversoText('web.key', 'English', ...) in the scripts, and
// data-text="web.key" on an element of index.html with the element's text.
std::multimap<std::string, std::string> PageDefaults() {
  std::multimap<std::string, std::string> found;
  const std::string call = "konversoText(";
  for (const auto& entry : std::filesystem::directory_iterator(kPage)) {
    if (entry.path().extension() != ".js") continue;
    const std::string js = FileText(entry.path());
    for (size_t at = js.find(call); at != std::string::npos; at = js.find(call, at)) {
      at += call.size();
      size_t i = at;
      const std::optional<std::string> key = Literal(js, &i);
      if (!key || !key->starts_with("web.")) continue;  // the function's own lines
      i = js.find_first_not_of(" \t\r\n", i);
      if (i == std::string::npos || js[i] != ',') continue;
      ++i;
      const std::optional<std::string> english = Literal(js, &i);
      EXPECT_TRUE(english) << *key << ": its English is no plain string";
      if (english) found.emplace(*key, *english);
    }
  }
  const std::string html = FileText(kPage + "/index.html");
  const std::string mark = "data-text=\"";
  for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at)) {
    at += mark.size();
    const size_t end = html.find('"', at), open = html.find('>', at);
    const size_t close = html.find('<', open);
    if (end == std::string::npos || close == std::string::npos) break;
    found.emplace(html.substr(at, end - at), Collapsed(html.substr(open + 1, close - open - 1)));
  }
  return found;
}

TEST(PageTexts, WhatThePageShowsWithoutTheBoardsTextIsTheTablesBuiltInText) {
  const std::multimap<std::string, std::string> page = PageDefaults();
  ASSERT_GT(page.size(), 20u) << "the page's texts were not found";
  std::map<std::string, std::string> table;
  for (const platform::TextDef& d : platform::kTextDefs)
    if (d.key.starts_with("web.")) table[std::string(d.key)] = platform::Cp437ToUtf8(d.builtin);
  for (const auto& [key, english] : page) {
    const auto it = table.find(key);
    ASSERT_NE(it, table.end()) << key << " is not in platform/text_keys.def";
    EXPECT_EQ(english, it->second) << key;
  }
  // A key may be shown in more than one place, with the same English each time.
  for (const auto& [key, text] : table) EXPECT_GE(page.count(key), 1u) << key;
}

TEST(PageTexts, TheScriptCarriesTheLanguageFilesTextsInUtf8) {
  auto board = [](const std::string& script) {
    const std::string head = "globalThis.konversoBoardTexts = ";
    const size_t at = script.find(head);
    EXPECT_NE(at, std::string::npos) << script;
    EXPECT_TRUE(script.ends_with(";\n"));
    return nlohmann::json::parse(
        script.substr(at + head.size(), script.size() - at - head.size() - 2));
  };
  std::vector<std::string> problems;
  const nlohmann::json builtin = board(PageTextsScriptOf("", &problems));
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(builtin["web.list.node"], "Node");
  EXPECT_FALSE(builtin.contains("kit.status.node")) << "the page gets its own texts only";

  testing_support::TempDir dir;
  const std::string path = dir.File("TEXTS.LNG");
  testing_support::WriteFileBytes(
      path,
      "charset = UTF-8\nweb.list.node = \"Kn\xC3\xB6tchen\"\n"
      "web.title.node = \"{node}: </script>\\\"\"\nweb.list.caller = \"{who}\"\n");
  const nlohmann::json read = board(PageTextsScriptOf(path, &problems));
  EXPECT_EQ(read["web.list.node"], "Kn\xC3\xB6tchen");
  EXPECT_EQ(read["web.title.node"], "{node}: </script>\"");
  // A broken text keeps the built-in one, and the problem is told.
  EXPECT_EQ(read["web.list.caller"], "Caller");
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems[0].find("web.list.caller has placeholders {who}"), std::string::npos)
      << problems[0];
}

}  // namespace
}  // namespace web
