// Texts: every text a person reads on a screen, by key, with the built-in
// text (the German the programs have always shown) that a language file may
// replace. Stored formats and lines other programs read (the chat log, the
// counters, CHATSTAT.DAT, the system log, the console protocol) are not
// texts in this sense and never change with the language.
//
// A language file, as a sysop writes it with any editor:
//
//   # Comments start with '#' or ';' in the first column that is not blank.
//   charset = UTF-8                 (or CP437; before the first text)
//   tallier.users = "{users} callers"
//
// One text per line, "key = value". A value in double quotes keeps its
// blanks; inside the quotes \" is a quote, \\ a backslash and \n a line
// break (only where the key's text has line breaks). A value without quotes
// is taken with the blanks around it cut. UTF-8 is turned into CP437 when
// the file is read; a character CP437 does not have is a problem.
//
// {name} in a value is the placeholder of a value the program fills in; a
// key's placeholders are those of its built-in text, and a translation must
// use exactly those. A key the file lacks, or whose value breaks a rule,
// keeps its built-in text; each problem is one line of ReadTexts' answer.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class Text : int {
#define KONVERSO_TEXT(id, key, width, builtin) id,
#include "platform/text_keys.def"
#undef KONVERSO_TEXT
};

struct TextDef {
  Text id;
  std::string_view key;
  // The columns there are where the text is shown (placeholders not
  // counted); 0 when it is not bounded. A longer text is shown cut.
  size_t width;
  std::string_view builtin;
};

inline constexpr TextDef kTextDefs[] = {
#define KONVERSO_TEXT(id, key, width, builtin) {Text::id, key, width, builtin},
#include "platform/text_keys.def"
#undef KONVERSO_TEXT
};
inline constexpr size_t kTextCount = std::size(kTextDefs);

const TextDef& DefOf(Text id);
class Texts;
// The built-in texts, for what runs without a language file.
const Texts& BuiltinTexts();

// The texts of one run: the built-in ones, or those of a language file.
class Texts {
 public:
  Texts();  // the built-in texts

  const std::string& operator[](Text id) const { return texts_[static_cast<size_t>(id)]; }

  // The text with each {name} replaced by its value; a placeholder without
  // a value stays as written.
  std::string Format(
      Text id, std::initializer_list<std::pair<std::string_view, std::string_view>> values) const;

  void Set(Text id, std::string text) { texts_[static_cast<size_t>(id)] = std::move(text); }

 private:
  std::vector<std::string> texts_;
};

struct TextsRead {
  Texts texts;
  std::vector<std::string> problems;  // one line each, naming the file (and the line)
  // The keys the file lacks; their problems are the last of `problems`.
  std::vector<std::string_view> missing;
};

// The problems for a log that the door writes at every start: the keys
// that are missing said in one line (an older file after an update lacks
// many), every other problem as it is.
std::vector<std::string> ProblemsInShort(const TextsRead& read, std::string_view name);

// The texts of the language file `content`, `name` being what the problems
// call it.
TextsRead ParseTexts(std::string_view content, std::string_view name);

// Reads the language file at the POSIX path `path`; a file that cannot be
// read is one problem and leaves the built-in texts.
TextsRead ReadTexts(const std::string& path);

// The fixed name of the language file that layouter and tallier look for in
// their working directory (DOS-style, so texts.lng is found too).
inline constexpr char kToolTextsFileName[] = "TEXTS.LNG";

// The texts a tool uses: those of TEXTS.LNG in `dir` when it is there, the
// built-in ones (and no problem) when it is not.
TextsRead ReadToolTexts(std::string_view dir);

// A language file (CP437) that sets every key to its text in `texts`.
std::string LanguageFile(const Texts& texts);

// `text` in at most `width` columns: a longer text is cut and ends in '\xAF'
// (the CP437 ») so that the cut shows. A width of 0 leaves it whole.
std::string FitText(std::string_view text, size_t width);

}  // namespace platform
