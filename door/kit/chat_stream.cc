/*
 * Merges the keys and lines of several speakers into one ordered event sequence for a single
 * reader callback. Key and Replace wrap their input and pass it to Offer, which either queues it
 * or makes its speaker the owner and emits it at once. When the owner's word ends, or Say or
 * Expire cuts it short, Release sends the queue through Offer again, so a released letter can open
 * a word that makes others wait in turn.
 */
#include "door/kit/chat_stream.h"

#include <utility>

namespace kit {
namespace {

using Kind = ChatEvent::Kind;

// As in the chat log: a control byte in a text from outside is a blank.
std::string Cleaned(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Where char is signed, a CP437 byte such as 0x84 is negative and would pass as below 0x20
    // without the cast.
    const auto u = static_cast<uint8_t>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

int IndexOf(ChatEvent::Speaker s) {
  switch (s) {
    case ChatEvent::Speaker::kSysop:
      return 1;
    case ChatEvent::Speaker::kCaller:
      return 2;
    case ChatEvent::Speaker::kField:
      return 3;
    case ChatEvent::Speaker::kNobody:
      break;
  }
  return 0;
}

}  // namespace

void ChatStream::Key(int64_t now_ms, Speaker speaker, std::string_view name, uint8_t key) {
  Held h{{}, std::string(name)};
  h.event.speaker = speaker;
  if (key == '\r') {
    h.event.kind = Kind::kEnter;
  } else if (key == '\b') {
    h.event.kind = Kind::kBackspace;
    h.event.cells = 1;
  } else if (key < 0x20 || key == 0x7F) {
    // Dropped before Offer, so such a key does not prolong the owner's pause.
    return;
  } else {
    h.event.kind = Kind::kKeys;
    h.event.text = std::string(1, platform::IsBlankGlyph(key) ? ' ' : static_cast<char>(key));
  }
  Offer(now_ms, std::move(h));
}

void ChatStream::Replace(int64_t now_ms, Speaker speaker, std::string_view name, int cells,
                         std::string_view shown) {
  Held h{{}, std::string(name)};
  h.event.kind = Kind::kReplace;
  h.event.speaker = speaker;
  h.event.cells = cells < 0 ? 0 : cells;
  h.event.text = shown;
  Offer(now_ms, std::move(h));
}

void ChatStream::Say(int64_t now_ms, Kind kind, std::string_view text, std::string_view caller) {
  in_word_ = false;
  word_letters_ = 0;
  Release(now_ms);
  ChatEvent e;
  e.kind = kind;
  // The sysop's name at the start, the caller's at a page, for the readers
  // that say who is there and who pages.
  const Speaker named = kind == Kind::kStart ? Speaker::kSysop : Speaker::kCaller;
  const std::string_view who = kind == Kind::kStart ? text : kind == Kind::kPage ? caller : "";
  // Compares the raw name, not the cleaned one; otherwise a name with a control byte would be told
  // again each time.
  if (!who.empty() && names_[IndexOf(named)] != who) {
    names_[IndexOf(named)] = who;
    ChatEvent name;
    name.kind = Kind::kName;
    name.speaker = named;
    name.text = Cleaned(who);
    reader_(name);
  }
  if (kind == Kind::kStart) text = {};
  // The door's own lines are the door's words; the rest came from outside.
  e.text = kind == Kind::kMessage ? std::string(text) : Cleaned(text);
  // Released letters may have left in_word_ true; with no owner, the next speaker need not wait
  // for them.
  owner_ = Speaker::kNobody;
  reader_(e);
}

int64_t ChatStream::Deadline() const { return held_.empty() ? -1 : owner_key_ms_ + kPauseMs; }

void ChatStream::Expire(int64_t now_ms) {
  if (held_.empty() || now_ms < Deadline()) return;
  in_word_ = false;
  word_letters_ = 0;
  Release(now_ms);
}

void ChatStream::Offer(int64_t now_ms, Held held) {
  const Speaker speaker = held.event.speaker;
  if (speaker != owner_ && owner_ != Speaker::kNobody && in_word_) {
    held_.push_back(std::move(held));
    return;
  }
  if (speaker != owner_) word_letters_ = 0;
  owner_ = speaker;
  owner_key_ms_ = now_ms;
  switch (held.event.kind) {
    case Kind::kKeys:
      word_letters_ = held.event.text == " " ? 0 : word_letters_ + 1;
      break;
    case Kind::kBackspace:
      if (word_letters_ > 0) --word_letters_;
      break;
    case Kind::kEnter:
      word_letters_ = 0;
      break;
    default:
      break;  // a replacement is followed by the key that ended the word
  }
  // The 38th letter still holds the others back, the 39th lets them go; a Backspace from 39 to 38
  // holds them again.
  in_word_ = word_letters_ > 0 && word_letters_ < kLongestWord;
  Emit(held);
  if (!in_word_) Release(now_ms);
}

void ChatStream::Emit(const Held& held) {
  const int i = IndexOf(held.event.speaker);
  if (i != 0 && !held.name.empty() && names_[i] != held.name) {
    names_[i] = held.name;
    ChatEvent name;
    name.kind = Kind::kName;
    name.speaker = held.event.speaker;
    name.text = Cleaned(held.name);
    reader_(name);
  }
  reader_(held.event);
}

void ChatStream::Release(int64_t now_ms) {
  if (held_.empty()) return;
  // Offer may append to held_ or call Release again, so the loop runs over a separate vector.
  std::vector<Held> waiting = std::move(held_);
  held_.clear();
  // Released keys count as typed now, which gives their speaker a full pause from here.
  for (Held& h : waiting) Offer(now_ms, std::move(h));
}

}  // namespace kit
