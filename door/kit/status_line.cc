#include "door/kit/status_line.h"

#include <initializer_list>
#include <string_view>

#include "door/attach/console_protocol.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/texts.h"

namespace kit {
namespace {

namespace sc = platform::scan;
constexpr uint8_t kF10 = sc::kF1 + 9;
constexpr uint8_t kStatusAttr = 0x70;  // black on grey

// A row of 80 cells; a longer one is cut where it shows (the key help of a
// long translation, a prompt).
std::string Fit(std::string s) {
  // Drop-file texts may hold anything; nothing typed may act as a control.
  s = platform::FitText(platform::MaskControls(std::move(s)), platform::kScreenCols);
  s.resize(platform::kScreenCols, ' ');
  return s;
}

std::string Num(long long v) { return std::to_string(v); }

struct Item {
  std::string label;
  std::string value;
};

// One row of items, "  │ " between them: an item without a value is left
// out, and so is one that would not fit whole in `width`, so no label
// dangles.
std::string ItemRow(std::initializer_list<Item> items,
                    size_t width = static_cast<size_t>(platform::kScreenCols)) {
  std::string row;
  for (const Item& item : items) {
    if (item.value.empty()) continue;
    const std::string text =
        item.label.empty() ? item.value : std::string(item.label) + " " + item.value;
    std::string longer = row.empty() ? " " + text : row + "  \xB3 " + text;
    if (longer.size() <= width) row = std::move(longer);
  }
  return row;
}

// "a / b", or the one of them there is.
std::string Either(const std::string& a, const std::string& b) {
  return a.empty() || b.empty() ? a + b : a + " / " + b;
}

}  // namespace

std::string TooSmallText(const platform::Texts& texts, const Endpoint& console) {
  return ChatText(
      texts.Format(platform::Text::kKitTooSmall, {{"cols", std::to_string(console.cols())},
                                                  {"rows", std::to_string(console.rows())}}),
      console.charset());
}

bool StatusLine::IsPageKey(uint8_t scan) {
  return (scan >= sc::kF1 && scan <= sc::kF1 + 6) || scan == kF10;
}

void StatusLine::PageKey(uint8_t scan) {
  if (scan == kF10)
    page_ = page_ == 0 ? 1 : 0;
  else
    page_ = scan - sc::kF1 + 1;
}

std::pair<std::string, std::string> StatusLine::Rows(const StatusFacts& f) const {
  using platform::Text;
  const DoorUserInfo& u = f.user;
  const platform::Texts& t = f.texts;
  // A text of the language file in the columns it has on the line.
  auto word = [&t](Text id) { return platform::FitText(t[id], platform::DefOf(id).width); };
  auto with = [&t](Text id, std::string_view name, const std::string& value) {
    return platform::FitText(t.Format(id, {{name, value}}),
                             platform::DefOf(id).width + value.size());
  };
  const int64_t left = (f.ms_left + 59999) / 60000;
  // The line is asked for on every frame: the top row and the first page
  // are made again only when what they show changed.
  TopFacts top_facts{u.name, f.node, left, u.security_level, f.muted, f.detach_key, &t};
  if (top_facts_ != top_facts) {
    top_facts_ = std::move(top_facts);
    // At the row's end while a console is attached, whatever is left out
    // before it: the way out of an attached console is always in sight.
    const std::string detach = f.detach_key == nullptr
                                   ? ""
                                   : "\xB3 " + with(Text::kKitDetaches, "key", f.detach_key) + " ";
    std::string top = ItemRow({{"", u.name.empty() ? word(Text::kKitNoName) : u.name},
                               {word(Text::kKitNode), Num(f.node)},
                               {"", with(Text::kKitMinutesLeft, "minutes", Num(left))},
                               {word(Text::kKitLevel), Num(u.security_level)},
                               {"", f.muted ? word(Text::kKitSoundOff) : ""}},
                              platform::kScreenCols - detach.size());
    if (!detach.empty()) {
      top.resize(platform::kScreenCols - detach.size(), ' ');
      top += detach;
    }
    top_row_ = Fit(std::move(top));
  }
  std::string bottom;
  if (!prompt_.empty()) {
    bottom = " " + prompt_;
  } else {
    switch (page_) {
      case 1: {
        const std::string help = f.key_help();
        if (help != help_) {
          help_ = help;
          help_row_ = Fit(help);
        }
        return {top_row_, help_row_};
      }
      case 2:
        bottom = ItemRow({{word(Text::kKitHandle), u.handle},
                          {"", u.location},
                          {"", Either(u.voice_phone, u.data_phone)}});
        break;
      case 3:
        bottom = ItemRow({{"", u.baud > 0 ? with(Text::kKitBaud, "baud", Num(u.baud)) : ""},
                          {"", u.emulation == Emulation::kAvatar ? "AVATAR"
                               : u.emulation == Emulation::kAnsi ? "ANSI"
                                                                 : word(Text::kKitPlainText)},
                          {"", word(f.caller ? (f.caller->charset() == platform::Charset::kUtf8
                                                    ? Text::kKitCallerUtf8
                                                    : Text::kKitCallerCp437)
                                             : Text::kKitNoCaller)}});
        break;
      case 4:
        bottom = ItemRow({{word(Text::kKitCalls), Num(u.calls)},
                          {word(Text::kKitLastCall), u.last_date},
                          {word(Text::kKitBorn), u.birth_date},
                          {word(Text::kKitFirstCall), u.first_call_date}});
        break;
      case 5:
        bottom =
            ItemRow({{word(Text::kKitUploads), with(Text::kKitKb, "kb", Num(u.uploads_kb))},
                     {word(Text::kKitDownloads), with(Text::kKitKb, "kb", Num(u.downloads_kb))},
                     {word(Text::kKitCredit), Num(u.credit)}});
        break;
      case 6:
        // A drop file without the BBS's previous caller still names the page.
        bottom =
            ItemRow({{word(Text::kKitLastCaller), u.last_caller.empty() ? "-" : u.last_caller}});
        break;
      case 7: {
        const Text mode = f.settings.paging == PagingMode::kAlways  ? Text::kKitPagingAlways
                          : f.settings.paging == PagingMode::kNever ? Text::kKitPagingNever
                                                                    : Text::kKitPagingHours;
        bottom = ItemRow({{word(Text::kKitPaging), word(mode)},
                          {word(Text::kKitPageTime),
                           with(Text::kKitSeconds, "seconds", Num(f.settings.page_time))},
                          {word(Text::kKitInactivity),
                           with(Text::kKitSeconds, "seconds", Num(f.settings.inactivity))}});
        break;
      }
    }
  }
  return {top_row_, Fit(bottom)};
}

std::string StatusLine::Bytes(const Endpoint& ep, const StatusFacts& facts) {
  if (ep.rows() < platform::kScreenRows + 2) {
    drawn_.clear();
    return {};
  }
  if (!Shown()) {
    if (drawn_.empty()) return {};
    drawn_.clear();
    return "\x1b"
           "7\x1b[0m\x1b[26;1H\x1b[K\x1b[27;1H\x1b[K\x1b"
           "8";
  }
  auto [top, bottom] = Rows(facts);
  if (drawn_.size() == top.size() + bottom.size() && drawn_.compare(0, top.size(), top) == 0 &&
      drawn_.compare(top.size(), bottom.size(), bottom) == 0)
    return {};
  drawn_ = top + bottom;
  const bool utf8 = ep.charset() == platform::Charset::kUtf8;
  auto text = [utf8](std::string s) {
    if (utf8) return platform::Cp437ToUtf8(s);
    for (char& c : s) c = static_cast<char>(platform::Cp437NoC1Byte(static_cast<uint8_t>(c)));
    return s;
  };
  // On a console of 27 rows the second row ends in its last cell, written
  // with auto-wrap off so that no terminal scrolls for it.
  const bool last_row = ep.rows() == platform::kScreenRows + 2;
  return "\x1b"
         "7\x1b[26;1H\x1b[0;30;47m" +
         text(top) + "\x1b[27;1H" + (last_row ? "\x1b[?7l" : "") + text(bottom) +
         (last_row ? "\x1b[?7h" : "") +
         "\x1b"
         "8";
}

bool StatusLine::OverView(const Endpoint& console) const {
  const int rows = console.rows();
  return rows >= platform::kScreenRows && rows < platform::kScreenRows + 2 && Shown();
}

void StatusLine::ComposeOver(const StatusFacts& facts, platform::Screen& view) const {
  auto [top, bottom] = Rows(facts);
  for (int x = 1; x <= platform::kScreenCols; ++x) {
    view.SetCell(x, 24, {static_cast<uint8_t>(top[x - 1]), kStatusAttr});
    view.SetCell(x, 25, {static_cast<uint8_t>(bottom[x - 1]), kStatusAttr});
  }
}

}  // namespace kit
