/*
 * Carries one terminal's bytes both ways. Read() takes input through the rate budget into the
 * decoder, which gives keys and may hold the start of a sequence until ExpireEsc() lets it go.
 * Flush() turns the shared screen, with overlays and status line laid over a copy where there are
 * any, into one write. A new endpoint or encoding needs a new renderer and a full repaint.
 */
#include "door/kit/side.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace kit {
namespace {

uint64_t NextLineSerial() {
  static std::atomic<uint64_t> serial{0};
  return ++serial;
}

}  // namespace

// The renderer and decoder ask endpoint_, as the parameter has been moved from; endpoint_ must
// therefore stay declared before them.
Side::Side(std::unique_ptr<Endpoint> endpoint, bool local, StatusLine* status)
    : endpoint_(std::move(endpoint)),
      line_serial_(NextLineSerial()),
      // The sysop's console is no BBS terminal: in CP437 (a locale without
      // UTF-8) it gets no byte it could take as a C1 control.
      renderer_(endpoint_->charset(), local && endpoint_->charset() == platform::Charset::kCp437),
      decoder_(endpoint_->charset()),
      local_(local),
      status_(status) {}

// The new serial has the waiter register the descriptors again. A half-received sequence goes with
// the old decoder, so its deadline is cleared too; the encoding and the input rate stay.
std::unique_ptr<Endpoint> Side::Replace(std::unique_ptr<Endpoint> endpoint) {
  std::unique_ptr<Endpoint> old = std::move(endpoint_);
  endpoint_ = std::move(endpoint);
  line_serial_ = NextLineSerial();
  const platform::Charset cs = endpoint_->charset();
  renderer_ = platform::Renderer(cs, local_ && cs == platform::Charset::kCp437, encoding_);
  decoder_ = platform::KeyDecoder(cs);
  closed_ = false;
  esc_deadline_ms_ = -1;
  Invalidate();
  return old;
}

void Side::SetEncoding(platform::Encoding encoding) {
  encoding_ = encoding;
  const platform::Charset cs = endpoint_->charset();
  renderer_ = platform::Renderer(cs, local_ && cs == platform::Charset::kCp437, encoding_);
  Invalidate();
}

void Side::SetPlain(const platform::Texts& texts) {
  texts_ = &texts;
  plain_.emplace(endpoint_->charset(), texts);
}

void Side::SetInputRate(int bytes_per_second) {
  if (bytes_per_second > 0) {
    budget_.emplace(bytes_per_second);
  } else {
    budget_.reset();
  }
}

bool Side::Read(int64_t now, std::vector<platform::Key>& keys) {
  if (closed_) return false;
  bool closed = false;
  constexpr size_t kUnbounded = 64 * 1024;
  const size_t max = budget_ ? budget_->Available(now) : kUnbounded;
  input_.clear();
  // Asked even when max is 0, since the endpoint can still tell that the line ended.
  const size_t taken = endpoint_->ReadInto(input_, max, &closed);
  if (budget_) budget_->Spend(taken);
  // A read that brings nothing leaves the deadline alone, or repeated looks would put it off. An
  // Esc held at 1000 is given up at 1150 on a remote side, at 1050 on the local one.
  if (!input_.empty()) {
    decoder_.Feed(input_, keys);
    esc_deadline_ms_ =
        decoder_.Pending() ? now + (local_ ? kEscTimeoutLocalMs : kEscTimeoutRemoteMs) : -1;
  }
  // Keys that came with the end are in `keys` although the result is false.
  if (closed) closed_ = true;
  return !closed_;
}

void Side::ExpireEsc(int64_t now, std::vector<platform::Key>& keys) {
  if (esc_deadline_ms_ < 0 || now < esc_deadline_ms_) return;
  decoder_.Expire(keys);
  esc_deadline_ms_ = -1;
}

void Side::AddOverlay(const platform::Screen& screen, int x, int y, std::string_view text,
                      uint8_t attr, int64_t expires_ms) {
  if (y < 1 || y > platform::kScreenRows) return;
  Overlay o;
  o.expires_ms = expires_ms;
  for (size_t i = 0; i < text.size(); ++i) {
    const int cx = x + static_cast<int>(i);
    // Text may start left of the screen: "abc" at x = -1 shows just its c, in column 1.
    if (cx < 1) continue;
    if (cx > platform::kScreenCols) break;
    o.items.push_back({cx, y, {static_cast<uint8_t>(text[i]), attr}, screen.At(cx, y)});
  }
  if (!o.items.empty()) overlays_.push_back(std::move(o));
}

void Side::ExpireOverlays(int64_t now) {
  std::erase_if(overlays_,
                [now](const Overlay& o) { return o.expires_ms >= 0 && now >= o.expires_ms; });
}

int64_t Side::NextOverlayExpiry() const {
  int64_t next = -1;
  for (const Overlay& o : overlays_)
    if (o.expires_ms >= 0 && (next < 0 || o.expires_ms < next)) next = o.expires_ms;
  return next;
}

platform::Screen Side::Compose(const platform::Screen& screen, const StatusFacts* facts) {
  platform::Screen view = screen;
  for (Overlay& o : overlays_) {
    // Compared with the shared screen, not the view, so overlays do not end one another; where
    // they overlap, the later one is on top. A cell dropped here is gone for good.
    std::erase_if(o.items,
                  [&](const Overlay::Item& it) { return screen.At(it.x, it.y) != it.base; });
    for (const Overlay::Item& it : o.items) view.SetCell(it.x, it.y, it.cell);
  }
  std::erase_if(overlays_, [](const Overlay& o) { return o.items.empty(); });
  if (facts != nullptr && StatusOverView()) status_->ComposeOver(*facts, view);
  return view;
}

void Side::Invalidate() {
  renderer_.Invalidate();
  if (status_ != nullptr) status_->Invalidate();
  too_small_shown_ = false;
}

void Side::Flush(const platform::Screen& screen, const StatusFacts* facts) {
  if (closed_) return;
  Endpoint& ep = *endpoint_;
  if (ep.TakeDropped()) Invalidate();
  if (plain_) return;
  if (ep.Pending() > kOutputHighWater) return;
  if (local_ && ep.rows() > 0 &&
      (ep.rows() < platform::kScreenRows || ep.cols() < platform::kScreenCols)) {
    if (!too_small_shown_) {
      // Invalidate() clears too_small_shown_, so the flag is set after it; the other way round
      // each Flush() would send the message again.
      Invalidate();
      too_small_shown_ = true;
      ep.Write("\x1b[0m\x1b[2J\x1b[H" + TooSmallText(*texts_, ep) + "\r\n");
    }
    return;
  }
  const bool status = facts != nullptr && status_ != nullptr;
  std::string bytes;
  if (overlays_.empty() && !(status && StatusOverView()))
    bytes = renderer_.Flush(screen);
  else
    bytes = renderer_.Flush(Compose(screen, status ? facts : nullptr));
  if (status) {
    // A whole-screen clear also wipes the rows under the door's screen.
    if (renderer_.cleared()) status_->Invalidate();
    std::string rows = status_->Bytes(ep, *facts);
    // The status line brackets itself with save/restore cursor, which
    // takes the one slot the renderer may be keeping a position in.
    if (!rows.empty()) renderer_.ForgetSavedCursor();
    bytes += rows;
  }
  if (!bytes.empty()) ep.Write(bytes);
}

}  // namespace kit
