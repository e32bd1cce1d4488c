// Side: one party's terminal as the kit serves it. The endpoint, the
// decoder of its keys, the renderer that brings it up to date with the
// shared screen, and what is shown over that screen on this side only.
//
// Flush() is the one place where a side's terminal is brought up to date;
// Invalidate() is the one place where what it shows is forgotten, so that
// the next Flush() repaints it whole (after a resize, dropped output, or a
// repaint the door asks for).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/attach/endpoint.h"
#include "door/kit/input_budget.h"
#include "door/kit/plain_line.h"
#include "door/kit/status_line.h"
#include "platform/keys.h"
#include "platform/render.h"
#include "platform/screen.h"

namespace kit {

inline constexpr int kEscTimeoutLocalMs = 50;
inline constexpr int kEscTimeoutRemoteMs = 150;
// A side whose line has this much unsent output gets no new frame until it
// drains; its renderer keeps the difference meanwhile.
inline constexpr size_t kOutputHighWater = 16 * 1024;

class Side {
 public:
  // `status`: the status line this side shows (the sysop's console), or null.
  Side(std::unique_ptr<Endpoint> endpoint, bool local, StatusLine* status);

  Endpoint& endpoint() const { return *endpoint_; }
  // Puts another terminal on this side (a console attaches or leaves): its
  // own decoder and renderer, a full repaint at the next Flush(). What is
  // shown over the screen on this side stays. Returns the endpoint that was
  // there.
  std::unique_ptr<Endpoint> Replace(std::unique_ptr<Endpoint> endpoint);
  bool local() const { return local_; }
  // Names the endpoint behind this side, unlike any other side's or any
  // earlier one's: what waits on its descriptors knows when they are
  // another terminal's, even under the same numbers.
  uint64_t line_serial() const { return line_serial_; }
  // ANSI or AVATAR codes for this terminal (ANSI until told); the next
  // Flush() repaints it whole.
  void SetEncoding(platform::Encoding encoding);
  platform::Encoding encoding() const { return encoding_; }
  // A terminal without cursor control: Flush() sends it nothing; the kit
  // writes it lines through plain() instead, its own in `texts` (the
  // door's, which outlive the side).
  void SetPlain(const platform::Texts& texts);
  // The door's texts for the side's own messages; they outlive the side.
  void set_texts(const platform::Texts& texts) { texts_ = &texts; }
  PlainLine* plain() { return plain_ ? &*plain_ : nullptr; }
  void WritePlain(const std::string& bytes) {
    if (!closed_ && !bytes.empty()) endpoint_->Write(bytes);
  }
  bool closed() const { return closed_; }

  // --- input
  // Reads what the endpoint has (within the input rate, when the side has
  // one) and appends the keys it completes. Returns false when the line
  // ended (then or before).
  bool Read(int64_t now, std::vector<platform::Key>& keys);
  // Bytes a second this side's line is read at, at most (0: as fast as it
  // sends, as the sysop's own console is).
  void SetInputRate(int bytes_per_second);
  // The line is not read now: its rate is used up. The waiter then waits
  // only for the line's end, and the kit until input_ready_at().
  bool input_held(int64_t now) const { return budget_ && budget_->Available(now) == 0; }
  // When the held line is read again; -1 when it is not held.
  int64_t input_ready_at(int64_t now) const { return budget_ ? budget_->ReadyAt(now) : -1; }
  // While the decoder holds what may become a sequence: when to give up
  // waiting for the rest (-1: nothing held).
  int64_t esc_deadline() const { return esc_deadline_ms_; }
  // At or after the deadline: what the decoder held, as plain keys.
  void ExpireEsc(int64_t now, std::vector<platform::Key>& keys);
  // The key queue's arrival count when what the decoder holds came in: the
  // keys it makes at the deadline arrived then.
  uint64_t held_as_of() const { return held_as_of_; }
  void set_held_as_of(uint64_t arrivals) { held_as_of_ = arrivals; }

  // --- cells shown over this side's view of the shared screen
  // Each cell lasts while the shared screen still has, at that place, what
  // it had when the overlay was made, and (expires_ms >= 0) until then.
  void AddOverlay(const platform::Screen& screen, int x, int y, std::string_view text, uint8_t attr,
                  int64_t expires_ms);
  void ClearOverlays() { overlays_.clear(); }
  void ExpireOverlays(int64_t now);
  // The first expiry of an overlay, or -1.
  int64_t NextOverlayExpiry() const;

  // --- output
  // Brings the terminal up to date with `screen`; `facts` feed the status
  // line when this side has one.
  void Flush(const platform::Screen& screen, const StatusFacts* facts);
  // What this side shows of `screen`, with its overlays but without the
  // status line (for the consoles that watch it).
  platform::Screen View(const platform::Screen& screen) { return Compose(screen, nullptr); }
  void Invalidate();

 private:
  struct Overlay {
    struct Item {
      int x, y;
      platform::Cell cell;
      platform::Cell base;
    };
    std::vector<Item> items;
    int64_t expires_ms = -1;
  };
  platform::Screen Compose(const platform::Screen& screen, const StatusFacts* facts);
  bool StatusOverView() const { return status_ != nullptr && status_->OverView(*endpoint_); }

  std::unique_ptr<Endpoint> endpoint_;
  uint64_t line_serial_;
  platform::Encoding encoding_ = platform::Encoding::kAnsi;
  std::optional<PlainLine> plain_;
  platform::Renderer renderer_;
  platform::KeyDecoder decoder_;
  mutable std::optional<InputBudget> budget_;  // filled by the time it is looked at
  std::string input_;  // one read's bytes; its room is kept from read to read
  bool local_;
  StatusLine* status_;
  bool closed_ = false;
  int64_t esc_deadline_ms_ = -1;
  uint64_t held_as_of_ = 0;
  std::vector<Overlay> overlays_;
  const platform::Texts* texts_ = &platform::BuiltinTexts();
  bool too_small_shown_ = false;  // a console below 80x25 shows a message instead
};

}  // namespace kit
