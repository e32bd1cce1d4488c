/*
 * Checks the parser mostly on a complete language file that is built in memory and then broken in
 * one place. Complete writes every key with its built-in text, Replaced swaps one piece, and the
 * tests look at both the problem lines and the texts that result. Expected line numbers such as 12
 * follow from a one-line head and the order of the table, so a new row can shift them. The last
 * tests read from disk, among them the shipped examples.
 */
#include "platform/texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/cp437.h"

namespace platform {
namespace {

// A file that sets every key to its built-in text, as the shipped German
// one does; the line after the last text is kAfterLast.
std::string Complete(const std::string& head = "charset = CP437\n", bool utf8 = false) {
  std::string out = head;
  for (const TextDef& d : kTextDefs) {
    out += std::string(d.key) + " = \"";
    for (char c : utf8 ? Cp437ToUtf8(d.builtin) : std::string(d.builtin)) {
      if (c == '\n') {
        out += "\\n";
      } else {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
    }
    out += "\"\n";
  }
  return out;
}

// One head line and kTextCount text lines come before it, hence the 2.
const std::string kAfterLast = std::to_string(kTextCount + 2);

std::string Replaced(std::string file, const std::string& from, const std::string& to) {
  size_t at = file.find(from);
  // EXPECT records a piece that is not there and goes on; replace then throws at npos, so no case
  // runs on an unchanged file. Only the first match is swapped.
  EXPECT_NE(at, std::string::npos) << from;
  return file.replace(at, from.size(), to);
}

TEST(Texts, BuiltInTextsAndACompleteFileAgreeWithNoProblem) {
  TextsRead read = ParseTexts(Complete(), "TEXTS.LNG");
  EXPECT_TRUE(read.problems.empty()) << (read.problems.empty() ? "" : read.problems.front());
  Texts builtin;
  for (const TextDef& d : kTextDefs) {
    EXPECT_EQ(builtin[d.id], d.builtin);
    EXPECT_EQ(read.texts[d.id], d.builtin) << d.key;
  }
}

TEST(Texts, KeysAreUniqueAndEachBuiltInTextFitsItsPlace) {
  std::set<std::string_view> keys;
  for (const TextDef& d : kTextDefs) {
    // KeyIndex keeps one id per key, so a second row with the same key could never be set from a
    // file.
    EXPECT_TRUE(keys.insert(d.key).second) << d.key;
    // Placeholders are not counted: the program's values take their place.
    size_t named = 0;
    for (size_t at = d.builtin.find('{'); at != std::string_view::npos;
         at = d.builtin.find('{', at + 1))
      named += d.builtin.find('}', at) - at + 1;
    // "{users} User" has 7 bytes of placeholder, so it may take width + 7 bytes. A width of 0 is
    // passed on as 0, since adding to it would turn unbounded into a limit.
    std::string fitted = FitText(d.builtin, d.width == 0 ? 0 : d.width + named);
    if (d.builtin.find('\n') == std::string_view::npos) {
      EXPECT_EQ(fitted, d.builtin) << d.key;
    }
  }
}

// Each broken file gives exactly one clear line, and the text it breaks
// keeps its built-in form.
TEST(Texts, EachBrokenFileGivesOneProblemLine) {
  // The cases start from a complete file because each key left out would add a problem line of its
  // own.
  const std::string ok = Complete();
  struct Case {
    std::string file;
    std::string problem;
    Text keeps;
  } cases[] = {
      {ok + "tallier.no_such = \"x\"\n",
       "TEXTS.LNG:" + kAfterLast + ": unknown key \"tallier.no_such\"; line ignored",
       Text::kTallierOk},
      {Replaced(ok, "tallier.ok = \"OK\"\n", ""),
       "TEXTS.LNG: tallier.ok is missing; the built-in text is used", Text::kTallierOk},
      {Replaced(ok, "\"{users} User\"", "\"{count} callers\""),
       "has placeholders {count} where {users} belong; the built-in text is used",
       Text::kTallierUsers},
      {Replaced(ok, "\"{users} User\"", "\"callers\""),
       "has placeholders none where {users} belong", Text::kTallierUsers},
      {Replaced(ok, "\"{users} User\"", "\"{users User\""),
       "tallier.users: a '{' or '}' that is no placeholder", Text::kTallierUsers},
      {Replaced(ok, "tallier.ok = \"OK\"", "tallier.ok = \"OK"),
       "TEXTS.LNG:12: tallier.ok: no closing quote; the built-in text is used", Text::kTallierOk},
      {ok + "tallier.ok \"OK\"\n",
       "TEXTS.LNG:" + kAfterLast + ": no '=' between a key and its text; line ignored",
       Text::kTallierOk},
      {Replaced(ok, "tallier.ok = \"OK\"", "tallier.ok = \"O\\K\""), "unknown escape \\K",
       Text::kTallierOk},
      // What the file holds is said, but never as a control on the terminal.
      {Replaced(ok, "tallier.ok = \"OK\"", "tallier.ok = \"O\\\x1BK\""), "unknown escape \\?",
       Text::kTallierOk},
      {Replaced(ok, "tallier.ok = \"OK\"", "tallier.ok = \"O\\nK\""),
       "tallier.ok: a line break (\\n) where the text is one line", Text::kTallierOk},
      {Replaced(ok, "tallier.ok = \"OK\"", "tallier.ok = \"O\x1B[2JK\""),
       "tallier.ok: a control character", Text::kTallierOk},
      {ok + "tallier.ok = \"Fine\"\n",
       "TEXTS.LNG:" + kAfterLast + ": tallier.ok a second time; the first one counts",
       Text::kTallierOk},
  };
  for (const Case& c : cases) {
    TextsRead read = ParseTexts(c.file, "TEXTS.LNG");
    // ASSERT, since problems[0] is read next. The count of one also shows that a key with a
    // refused value is not reported as missing too.
    ASSERT_EQ(read.problems.size(), 1u) << c.problem << "\n"
                                        << (read.problems.empty() ? "" : read.problems.front());
    EXPECT_NE(read.problems[0].find(c.problem), std::string::npos) << read.problems[0];
    // For a line added at the end this shows that it left the good value before it alone.
    EXPECT_EQ(read.texts[c.keeps], DefOf(c.keeps).builtin) << c.problem;
  }
}

TEST(Texts, CharsetDeclarationsAreCheckedAndUtf8BecomesCp437) {
  const std::string utf8 = Complete("charset = UTF-8\n", true);
  {
    TextsRead read = ParseTexts(Replaced(utf8, "\"OK\"", "\"Gr\xC3\xBC\xC3\x9F\""), "T");
    EXPECT_TRUE(read.problems.empty());
    EXPECT_EQ(read.texts[Text::kTallierOk], "Gr\x81\xE1");
  }
  struct Case {
    std::string file;
    std::string problem;
  } cases[] = {
      {Complete("charset = LATIN1\n"), "T:1: charset \"LATIN1\" is neither CP437 nor UTF-8"},
      {Replaced(utf8, "\"OK\"", "\"Gr\x81\""),
       "T:12: tallier.ok: not UTF-8 as the charset line says"},
      {Replaced(utf8, "\"OK\"", "\"\xE2\x82\xAC\""), "T:12: tallier.ok: U+20AC is not in CP437"},
      {Complete("", true), "T:1: no charset line"},
  };
  for (const Case& c : cases) {
    TextsRead read = ParseTexts(c.file, "T");
    // The LATIN1 file gives one line although none of its texts is used, because ParseTexts
    // returns before it looks for missing keys.
    ASSERT_EQ(read.problems.size(), 1u) << c.problem << "\n"
                                        << (read.problems.empty() ? "" : read.problems.front());
    EXPECT_EQ(read.problems[0].substr(0, c.problem.size()), c.problem) << read.problems[0];
  }
  // Said first; the letters, two bytes each in CP437, also make texts too
  // long.
  TextsRead saved_as_utf8 = ParseTexts(Complete("charset = CP437\n", true), "T");
  ASSERT_FALSE(saved_as_utf8.problems.empty());
  // 49 is the length of the expected start of the line and has to change with it.
  EXPECT_EQ(saved_as_utf8.problems[0].substr(0, 49),
            "T:1: charset is CP437 but the file reads as UTF-8");
  // A charset the file cannot be read in leaves every text built in.
  TextsRead read = ParseTexts(Replaced(Complete("charset = LATIN1\n"), "\"OK\"", "\"Fine\""), "T");
  // The line with "Fine" is well formed, so only the refused charset keeps it out.
  EXPECT_EQ(read.texts[Text::kTallierOk], "OK");
}

TEST(Texts, ATooLongTextIsUsedAndShownCut) {
  TextsRead read =
      ParseTexts(Replaced(Complete(), "\"OK\"", "\"" + std::string(25, 'x') + "\""), "T");
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_EQ(read.problems[0], "T:12: tallier.ok is 25 columns wide where 20 fit; it is shown cut");
  // The text was stored with all 25 characters; FitText keeps 19 and spends the 20th column on the
  // mark.
  EXPECT_EQ(FitText(read.texts[Text::kTallierOk], 20), std::string(19, 'x') + "\xAF");
  // Placeholders are not counted: their values are the program's.
  read = ParseTexts(Replaced(Complete(), "\"{users} User\"", "\"{users} callers!!\""), "T");
  // The value has 17 bytes, but only the 10 of " callers!!" count.
  EXPECT_TRUE(read.problems.empty());
}

TEST(Texts, MissingKeysCanBeSaidInOneLine) {
  TextsRead read = ParseTexts("charset = CP437\nfoo = \"x\"\ntallier.ok = \"Fine\"\n", "T");
  // One line for the unknown key and one for each key but tallier.ok.
  ASSERT_EQ(read.problems.size(), 1 + kTextCount - 1);
  EXPECT_EQ(read.missing.size(), kTextCount - 1);
  const std::vector<std::string> short_form = ProblemsInShort(read, "T");
  ASSERT_EQ(short_form.size(), 2u);
  EXPECT_EQ(short_form[0], "T:2: unknown key \"foo\"; line ignored");
  // The two keys named are the first missing ones in table order; the dots appear from the third
  // on.
  EXPECT_EQ(short_form[1], "T: " + std::to_string(kTextCount - 1) +
                               " keys are missing (tallier.title, tallier.config_error, ...); "
                               "their built-in texts are used");
  EXPECT_EQ(read.texts[Text::kTallierOk], "Fine");
}

TEST(Texts, FormatFillsNamedPlaceholders) {
  Texts texts;
  // The values are given in another order than the text uses them, so they have to be matched by
  // name.
  EXPECT_EQ(texts.Format(Text::kTallierTrailingBytes, {{"bytes", "3"}, {"file", "CHATSTAT.DAT"}}),
            "CHATSTAT.DAT: die letzten 3 Bytes sind kein ganzer Datensatz, ausgelassen.");
  // A value is not read again for placeholders.
  EXPECT_EQ(texts.Format(Text::kTallierLogMissing, {{"name", "{name}"}}),
            "Logdatei nicht gefunden: \"{name}\"");
}

TEST(Texts, AFileThatCannotBeReadIsOneProblem) {
  TextsRead read = ReadTexts("/nonexistent/TEXTS.LNG");
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_EQ(read.problems[0],
            "/nonexistent/TEXTS.LNG: cannot be read (No such file or directory); the built-in "
            "texts are used");
  // The same absent file is no problem here, because ReadToolTexts returns the built-in texts
  // before it tries to read.
  EXPECT_TRUE(ReadToolTexts("/nonexistent").problems.empty());
}

// The shipped files hold every key of the table and no other: the German
// one is the built-in text to the byte, the English one a translation.
TEST(Texts, ShippedFilesHoldExactlyTheTablesKeys) {
  const std::string dir = std::string(KONVERSO_SOURCE_DIR) + "/examples/texts/";
  TextsRead de = ReadTexts(dir + "de.lng");
  // No problem at all means that no key is missing, unknown or set twice, and that the texts keep
  // their placeholders and widths.
  EXPECT_TRUE(de.problems.empty()) << (de.problems.empty() ? "" : de.problems.front());
  for (const TextDef& d : kTextDefs) EXPECT_EQ(de.texts[d.id], d.builtin) << d.key;
  TextsRead en = ReadTexts(dir + "en.lng");
  EXPECT_TRUE(en.problems.empty()) << (en.problems.empty() ? "" : en.problems.front());
  // A file of German texts would pass the check above too; these two show that English ones took
  // their place.
  EXPECT_EQ(en.texts[Text::kTallierUsers], "{users} callers");
  EXPECT_EQ(en.texts[Text::kLayouterTitle],
            "LAYOUTER V.1.0 for KONVERSO from version 1.9 beta test");
}

}  // namespace
}  // namespace platform
