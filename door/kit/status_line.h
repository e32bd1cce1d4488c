// The status line on the sysop's console: two rows about the caller, the
// door and the kit's keys, never sent to the caller.
//
// It is two rows under the door's 80x25 screen when the console has 27 rows
// or more (drawn with the cursor saved and restored, so the door's renderer
// never notices), else over rows 24 and 25 of the console's view only. F1-F7
// choose what the second row shows, F10 hides the line; a prompt (the kit's
// Alt-S) takes the second row while it is open.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "door/attach/endpoint.h"
#include "door/bbs/door_user_info.h"
#include "door/bbs/kit_settings.h"
#include "platform/screen.h"
#include "platform/texts.h"

namespace kit {

// What the status line tells, as the kit knows it at the moment.
struct StatusFacts {
  const DoorUserInfo& user;
  int node;
  int64_t ms_left;
  bool muted;
  const KitSettings& settings;
  const Endpoint* caller;                 // null: local, no caller
  std::function<std::string()> key_help;  // the kit's keys that are still the kit's
  const char* detach_key;                 // an attached console's key that leaves it, or null
  const platform::Texts& texts;           // the labels and words, in the board's language
};

// What a console below 80x25 shows instead of the door's screen, in its
// charset.
std::string TooSmallText(const platform::Texts& texts, const Endpoint& console);

class StatusLine {
 public:
  // F1-F7 and F10: the line's own keys.
  static bool IsPageKey(uint8_t scan);
  void PageKey(uint8_t scan);
  void SetPrompt(std::string text) { prompt_ = std::move(text); }
  void ClearPrompt() { prompt_.clear(); }

  // The two rows, CP437, 80 cells each.
  std::pair<std::string, std::string> Rows(const StatusFacts& facts) const;
  // True when `console` shows the line over its view of rows 24-25.
  bool OverView(const Endpoint& console) const;
  void ComposeOver(const StatusFacts& facts, platform::Screen& view) const;
  // What brings the rows under the door's screen up to date on `console`;
  // empty when they are (or the console has no room for them).
  std::string Bytes(const Endpoint& console, const StatusFacts& facts);
  // The console no longer shows what was drawn: the next Bytes() draws it.
  void Invalidate() { drawn_.clear(); }

 private:
  bool Shown() const { return page_ != 0 || !prompt_.empty(); }
  int page_ = 1;        // F1-F7; 0 when F10 hid it
  std::string prompt_;  // the Alt-S entry while it is open
  std::string drawn_;   // what the status rows show now

  // What the top row shows, and the rows last made (Rows).
  struct TopFacts {
    std::string name;
    int node;
    int64_t minutes_left;
    int level;
    bool muted;
    const char* detach_key;
    const platform::Texts* texts;
    bool operator==(const TopFacts&) const = default;
  };
  mutable std::optional<TopFacts> top_facts_;
  mutable std::string top_row_;
  mutable std::string help_;
  mutable std::string help_row_;
};

}  // namespace kit
