/*
 * Turns a language file into a full set of CP437 texts and back. ReadToolTexts finds the file in a
 * directory, ReadTexts loads it, and ParseTexts starts from the built-in texts and overwrites an
 * entry for each line that passes its checks, so the caller gets a full set whatever the file
 * holds. Refusals and warnings are collected as lines in the answer. A Text value is the index
 * into kTextDefs, into a set of texts and into the list of keys seen, so these must keep one
 * order.
 */
#include "platform/texts.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/read_file.h"

namespace platform {

namespace {

// A language file is a page of texts, not a data file: anything larger is
// not one.
constexpr size_t kMaxTextsFile = 1 << 20;

// The rows a text of several lines has where it is shown (layouter's help
// box).
constexpr size_t kMaxTextLines = 8;

// Built once, on the first call; emplace keeps the first row of a key, so a key used twice would
// hide the later id.
const std::map<std::string_view, Text>& KeyIndex() {
  static const std::map<std::string_view, Text> index = [] {
    std::map<std::string_view, Text> m;
    for (const TextDef& d : kTextDefs) m.emplace(d.key, d.id);
    return m;
  }();
  return index;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The names of the {placeholders} in `text`, or nothing when a brace does
// not open or close one.
std::optional<std::multiset<std::string>> Placeholders(std::string_view text) {
  // A multiset, because a name used twice in the built-in text has to be used twice in the
  // translation too.
  std::multiset<std::string> names;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '}') return std::nullopt;
    if (text[i] != '{') continue;
    size_t end = text.find('}', i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view name = text.substr(i + 1, end - i - 1);
    if (name.empty()) return std::nullopt;
    for (char c : name) {
      if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    }
    names.emplace(name);
    i = end;
  }
  return names;
}

std::string Joined(const std::multiset<std::string>& names) {
  std::string out;
  for (const std::string& n : std::set<std::string>(names.begin(), names.end())) {
    if (!out.empty()) out += ", ";
    out += "{" + n + "}";
  }
  return out.empty() ? "none" : out;
}

// The columns of the widest line, placeholders not counted.
size_t Columns(std::string_view text) {
  // One byte is one column, as the text is CP437 by now. In "{users} User" the scan jumps over the
  // placeholder and counts the 5 bytes of " User".
  size_t widest = 0, now = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      now = 0;
      continue;
    }
    if (text[i] == '{') {
      size_t end = text.find('}', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    widest = std::max(widest, ++now);
  }
  return widest;
}

size_t Lines(std::string_view text) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// UTF-8 to CP437; nothing when the bytes are no UTF-8, `missing` set to the
// first character CP437 lacks.
std::optional<std::string> Utf8ToCp437(std::string_view in, char32_t& missing, bool& invalid) {
  std::string out;
  invalid = false;
  missing = 0;
  for (size_t i = 0; i < in.size();) {
    auto b = static_cast<unsigned char>(in[i]);
    char32_t cp;
    size_t len;
    if (b < 0x80) {
      cp = b, len = 1;
    } else if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
      // 0xC0 and 0xC1 could only spell a character below 0x80 in two bytes (0xC0 0xAF would be
      // '/'), so they are refused as lead bytes.
      cp = b & 0x1F, len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3;
    } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
      cp = b & 0x07, len = 4;
    } else {
      invalid = true;
      return std::nullopt;
    }
    if (i + len > in.size()) {
      invalid = true;
      return std::nullopt;
    }
    for (size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) {
        invalid = true;
        return std::nullopt;
      }
      // Each following byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and then 0x20AC,
      // the euro sign.
      cp = (cp << 6) | (c & 0x3F);
    }
    // These fit the bit patterns above and can only be told by their value: E0 80 AF would come to
    // 0x2F, which is below 0x800.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      invalid = true;
      return std::nullopt;
    }
    i += len;
    // Below the space only the line break of a value is a text's own.
    int byte = cp < 0x80 ? static_cast<int>(cp) : UnicodeToCp437(cp);
    // `invalid` stays false here, which is how ParseTexts tells a character without a CP437 byte
    // from bytes that are no UTF-8.
    if (byte < 0) {
      missing = cp;
      return std::nullopt;
    }
    out += static_cast<char>(byte);
  }
  return out;
}

// Whether bytes declared CP437 hold UTF-8's multi-byte characters and
// nothing that UTF-8 would not allow: a file saved as UTF-8 by an editor.
bool LooksLikeUtf8(std::string_view in) {
  char32_t missing;
  bool invalid;
  bool multibyte = false;
  for (char c : in) multibyte |= static_cast<unsigned char>(c) >= 0x80;
  if (!multibyte) return false;
  Utf8ToCp437(in, missing, invalid);
  return !invalid;
}

// The value after '=': quoted with escapes, or bare and trimmed. Nothing,
// with `why`, when the quotes are broken.
std::optional<std::string> Value(std::string_view raw, std::string& why) {
  raw = Trim(raw);
  // A bare value is taken literally, so \n in it stays a backslash and an n. Nothing after '='
  // gives an empty text, not an error.
  if (raw.empty() || raw.front() != '"') return std::string(raw);
  std::string out;
  for (size_t i = 1; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '"') {
      if (i + 1 != raw.size()) {
        why = "text after the closing quote";
        return std::nullopt;
      }
      return out;
    }
    // The escaped byte is consumed with its backslash, so \" does not close the value. A backslash
    // that ends the line is copied, and the missing quote is reported below.
    if (c == '\\' && i + 1 < raw.size()) {
      char n = raw[++i];
      if (n == 'n') {
        out += '\n';
      } else if (n == '"' || n == '\\') {
        out += n;
      } else {
        why = std::string("unknown escape \\") + n + " (\\\", \\\\ and \\n are known)";
        return std::nullopt;
      }
      continue;
    }
    out += c;
  }
  why = "no closing quote";
  return std::nullopt;
}

std::string CodePoint(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

}  // namespace

const TextDef& DefOf(Text id) { return kTextDefs[static_cast<size_t>(id)]; }

const Texts& BuiltinTexts() {
  static const Texts builtin;
  return builtin;
}

Texts::Texts() {
  // One entry per row from the start, because Set and operator[] index the vector without a check
  // and never grow it.
  texts_.reserve(kTextCount);
  for (const TextDef& d : kTextDefs) texts_.emplace_back(d.builtin);
}

std::string Texts::Format(
    Text id, std::initializer_list<std::pair<std::string_view, std::string_view>> values) const {
  const std::string& text = (*this)[id];
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      size_t end = text.find('}', i + 1);
      if (end != std::string::npos) {
        std::string_view name(text.data() + i + 1, end - i - 1);
        bool filled = false;
        for (const auto& [n, v] : values) {
          if (n == name) {
            out += v;
            filled = true;
            break;
          }
        }
        // Going on behind the '}' keeps braces inside a value from being read as placeholders.
        // Without a value only the '{' is copied, and the scan goes on with the next byte.
        if (filled) {
          i = end;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

TextsRead ParseTexts(std::string_view content, std::string_view name) {
  TextsRead read;
  const std::string file(name);
  auto problem = [&](size_t line, const std::string& what) {
    // A line of a terminal or a log: a byte the file put there never acts.
    read.problems.push_back(
        MaskControls(file + (line > 0 ? ":" + std::to_string(line) : "") + ": " + what));
  };
  // kBroken can only come from a charset line before the first text, since a text without one sets
  // kUtf8. So no text has been taken when the file is given up.
  enum class Declared { kNone, kCp437, kUtf8, kBroken } declared = Declared::kNone;
  bool warned_undeclared = false;
  std::vector<bool> seen(kTextCount, false);
  size_t line_no = 0;
  // With `<=` an empty file still makes one pass, over an empty line that is skipped. When the
  // last line has no '\n', pos ends one past the size and the loop stops.
  for (size_t pos = 0; pos <= content.size();) {
    size_t nl = content.find('\n', pos);
    if (nl == std::string_view::npos) nl = content.size();
    std::string_view line = Trim(content.substr(pos, nl - pos));
    pos = nl + 1;
    ++line_no;
    // The mark would otherwise become part of the first key. Blanks behind it only come to the
    // front once it is gone, hence the second Trim.
    if (line_no == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line = Trim(line.substr(3));
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      problem(line_no, "no '=' between a key and its text; line ignored");
      continue;
    }
    // Shown as written, but never as a control on the terminal that shows it.
    const std::string key = MaskControls(std::string(Trim(line.substr(0, eq))));
    const std::string_view raw = line.substr(eq + 1);
    if (key == "charset") {
      const std::string value = MaskControls(std::string(Trim(raw)));
      if (declared != Declared::kNone) {
        problem(line_no, "a second charset line; the first one counts");
      } else if (value == "CP437" || value == "cp437") {
        declared = Declared::kCp437;
        if (LooksLikeUtf8(content)) {
          problem(line_no,
                  "charset is CP437 but the file reads as UTF-8 (an editor saved it so?); "
                  "its letters beyond ASCII will show wrong");
        }
      } else if (value == "UTF-8" || value == "utf-8" || value == "UTF8" || value == "utf8") {
        declared = Declared::kUtf8;
      } else {
        declared = Declared::kBroken;
        problem(line_no, "charset \"" + value +
                             "\" is neither CP437 nor UTF-8; no text of this file is used");
      }
      continue;
    }
    if (declared == Declared::kBroken) continue;
    if (declared == Declared::kNone && !warned_undeclared) {
      warned_undeclared = true;
      problem(line_no,
              "no charset line (charset = UTF-8 or CP437) before the first text; "
              "read as UTF-8");
      // From here the file counts as declared, so a charset line further down is reported as a
      // second one and changes nothing.
      declared = Declared::kUtf8;
    }
    auto found = KeyIndex().find(key);
    if (found == KeyIndex().end()) {
      problem(line_no, "unknown key \"" + key + "\"; line ignored");
      continue;
    }
    const TextDef& def = DefOf(found->second);
    const size_t index = static_cast<size_t>(def.id);
    if (seen[index]) {
      problem(line_no, key + " a second time; the first one counts");
      continue;
    }
    // Marked before the value is checked: a key with a refused value is not reported as missing as
    // well, and a later line for it cannot step in.
    seen[index] = true;
    std::string why;
    std::optional<std::string> value = Value(raw, why);
    if (!value) {
      problem(line_no, key + ": " + why + "; the built-in text is used");
      continue;
    }
    if (declared == Declared::kUtf8) {
      char32_t missing;
      bool invalid;
      std::optional<std::string> cp437 = Utf8ToCp437(*value, missing, invalid);
      if (!cp437) {
        problem(line_no, key +
                             (invalid ? ": not UTF-8 as the charset line says"
                                      : ": " + CodePoint(missing) + " is not in CP437") +
                             "; the built-in text is used");
        continue;
      }
      value = std::move(cp437);
    }
    bool control = false;
    // Looked at after the escapes and the conversion, so it is the bytes to be shown that are
    // judged; line breaks have their own check below.
    for (char c : *value) control |= static_cast<unsigned char>(c) < 0x20 && c != '\n';
    if (control) {
      problem(line_no, key + ": a control character; the built-in text is used");
      continue;
    }
    // The braces of each built-in text must pair up, as *want is read without a check.
    const auto want = Placeholders(def.builtin);
    const auto got = Placeholders(*value);
    if (!got) {
      problem(line_no, key + ": a '{' or '}' that is no placeholder; the built-in text is used");
      continue;
    }
    if (*got != *want) {
      problem(line_no, key + " has placeholders " + Joined(*got) + " where " + Joined(*want) +
                           " belong; the built-in text is used");
      continue;
    }
    const size_t lines = Lines(*value), builtin_lines = Lines(def.builtin);
    // A one-line text takes no break at all. One that is built in with several lines may have more
    // of them; past kMaxTextLines that is reported, but the text is still used.
    if (lines > builtin_lines && builtin_lines == 1) {
      problem(line_no, key +
                           ": a line break (\\n) where the text is one line; the built-in text "
                           "is used");
      continue;
    }
    if (builtin_lines > 1 && lines > kMaxTextLines) {
      problem(line_no, key + " has " + std::to_string(lines) + " lines where " +
                           std::to_string(kMaxTextLines) + " fit; it is shown cut");
    }
    if (def.width > 0 && Columns(*value) > def.width) {
      problem(line_no, key + " is " + std::to_string(Columns(*value)) + " columns wide where " +
                           std::to_string(def.width) + " fit; it is shown cut");
    }
    read.texts.Set(def.id, std::move(*value));
  }
  // No key was looked up under a refused charset, so all of them would be reported as missing on
  // top of the one real problem.
  if (declared == Declared::kBroken) return read;
  for (const TextDef& d : kTextDefs) {
    if (!seen[static_cast<size_t>(d.id)]) {
      problem(0, std::string(d.key) + " is missing; the built-in text is used");
      read.missing.push_back(d.key);
    }
  }
  return read;
}

std::vector<std::string> ProblemsInShort(const TextsRead& read, std::string_view name) {
  if (read.missing.size() < 2) return read.problems;
  // With 6 problems of which 5 are missing keys, the first is kept and the summary makes it 2
  // lines.
  std::vector<std::string> out(read.problems.begin(),
                               read.problems.end() - static_cast<long>(read.missing.size()));
  std::string line = std::string(name) + ": " + std::to_string(read.missing.size()) +
                     " keys are missing (" + std::string(read.missing[0]) + ", " +
                     std::string(read.missing[1]) + (read.missing.size() > 2 ? ", ..." : "") +
                     "); their built-in texts are used";
  out.push_back(std::move(line));
  return out;
}

TextsRead ReadTexts(const std::string& path) {
  SmallFile f = ReadSmallFile(path, kMaxTextsFile);
  if (!f.ok) {
    TextsRead read;
    read.problems.push_back(path + ": cannot be read (" + ErrorText(f.error) +
                            "); the built-in texts are used");
    return read;
  }
  if (f.truncated) {
    TextsRead read;
    read.problems.push_back(path + ": larger than " + std::to_string(kMaxTextsFile) +
                            " bytes, no language file; the built-in texts are used");
    return read;
  }
  return ParseTexts(f.bytes, path);
}

TextsRead ReadToolTexts(std::string_view dir) {
  const std::string path = DosPathIn(dir, kToolTextsFileName);
  // Only asks whether the file is there; one that exists but cannot be read goes on to ReadTexts
  // and is reported.
  if (::access(path.c_str(), F_OK) != 0) return {};
  return ReadTexts(path);
}

// The reverse of ParseTexts: the quotes keep blanks at the ends, and the escapes written are those
// Value undoes. The texts are CP437 already, so their bytes go out unconverted.
std::string LanguageFile(const Texts& texts) {
  std::string out = "charset = CP437\n";
  for (const TextDef& d : kTextDefs) {
    out += std::string(d.key) + " = \"";
    for (char c : texts[d.id]) {
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\"\n";
  }
  return out;
}

std::string FitText(std::string_view text, size_t width) {
  if (width == 0 || text.size() <= width) return std::string(text);
  // The mark takes the last column: "abcdefgh" at width 5 becomes "abcd" and the mark, at width 1
  // the mark alone.
  std::string out(text.substr(0, width - 1));
  out += '\xAF';
  return out;
}

}  // namespace platform
