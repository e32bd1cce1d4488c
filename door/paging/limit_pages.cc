/*
 * Turns the page limits into what a caller sees: it builds the rule from the settings and the call
 * from the user's data, gets a verdict from the limits file, and on refusal shows two lines and
 * writes one log entry. The verdict comes from RecordPage or CheckPageLimits, so the judging stays
 * out of this code. An I/O error on the limits file lets the page through.
 */
#include "door/paging/limit_pages.h"

#include <string>

#include "door/paging/page_limits.h"
#include "platform/dosfs.h"
#include "platform/screen.h"
#include "platform/texts.h"

namespace door {
namespace {

// Long enough to read the two lines before the BBS takes the screen back.
constexpr int kReadMs = 3000;

std::string Times(int64_t n, const char* one, const char* more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

// From column 5; a long translation ends before the row does.
void Say(kit::DoorKit& kit, int y, const std::string& whole) {
  const std::string text = platform::FitText(whole, platform::kScreenCols - 5);
  kit.DoorGotoXY(5, y);
  kit.DoorWrite(text);
  kit.CallerLine(text);
}

}  // namespace

// With `count` false the limits file is only read, so asking in advance uses up none of the
// caller's pages.
bool PageRefused(DoorState& state, bool count) {
  kit::DoorKit& kit = state.kit;
  const kit::KitSettings& settings = kit.DoorSettings();
  const PageLimitRule rule{settings.max_pages, settings.page_cooldown};
  const kit::DoorUserInfo& user = kit.DoorUser();
  if (!rule.on() || user.name.empty()) return false;
  const int64_t now = platform::UnixSeconds(state.clock.Now());
  PageCall call{user.name, kit.DoorNode(), user.calls, 0};
  // The end of the call in Unix minutes, with now rounded to the nearest minute: now = 90 and 30
  // minutes left give 120 / 60 + 30 = 32. Without minutes left it stays 0, which SameCall matches
  // with no record.
  if (user.minutes_left > 0) call.time_end = (now + 30) / 60 + user.minutes_left;
  const std::string& path = settings.page_limits_file;
  PageVerdict v;
  try {
    v = count ? RecordPage(path, call, rule, now) : CheckPageLimits(path, call, rule, now);
  } catch (const platform::IoError& e) {
    // The limits are the sysop's choice, not the caller's fault: the page
    // goes ahead, and the system log says why it was not limited.
    kit.DoorSystemLog(std::string("Page limits: ") + e.what() + "; the page is not limited.");
    return false;
  }
  if (v.allowed()) return false;

  using platform::Text;
  const platform::Texts& texts = kit.DoorTexts();
  kit.DoorClearScreen();
  kit.DoorTextColor(15);
  if (v.kind == PageVerdict::Kind::kTooMany) {
    Say(kit, 10,
        texts.Format(v.pages == 1 ? Text::kLimitPagesOne : Text::kLimitPagesMore,
                     {{"pages", std::to_string(v.pages)}}));
    Say(kit, 11, texts[Text::kLimitNextCall]);
    kit.DoorSystemLog("Page: refused; the caller paged " + Times(v.pages, "time", "times") +
                      " in this call (max_pages = " + std::to_string(rule.max_pages) + ").");
  } else {
    Say(kit, 10, texts[Text::kLimitJustPaged]);
    // wait_minutes was rounded up by JudgePage, so a caller who waits that long is past the
    // cooldown. The log's v.ago / 60 rounds down instead: 119 seconds read as 1 minute.
    Say(kit, 11,
        texts.Format(v.wait_minutes == 1 ? Text::kLimitWaitOne : Text::kLimitWaitMore,
                     {{"minutes", std::to_string(v.wait_minutes)}}));
    kit.DoorSystemLog("Page: refused; the caller paged " + Times(v.ago / 60, "minute", "minutes") +
                      " ago on node " + std::to_string(v.last_node) +
                      " (cooldown = " + Times(rule.cooldown, "minute", "minutes") + ").");
  }
  kit.DoorDelay(kReadMs);
  kit.DoorClearScreen();
  return true;
}

}  // namespace door
