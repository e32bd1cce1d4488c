// ChatStream: the chat as lines, beside the screen. The door's operations
// tell it what happens; it hands its readers (the plain-text caller's line,
// an attached console that asked for lines) the same events in reading
// order. The events (ChatEvent, console_protocol.h):
//   kName      a speaker's name, before the speaker's first letters and
//              whenever it changes
//   kKeys      one letter as typed (CP437; the caller's blank is a space)
//   kBackspace one cell taken back
//   kEnter     the speaker's line ends
//   kReplace   a replaced word: `cells` taken back, `text` as if typed
//   kMessage   a line of the door's own
//   kStart     the chat begins: the sysop is there
//   kEnd       the chat is over
//   kPage      the caller pages; `text` the reason
//   kPageEnd   the page's outcome: answered, abandoned, unanswered, aborted
//   kPicture   a picture shown, by its name
// What a caller typed reaches no reader as a control: keys other than
// letters, Backspace and Enter give nothing, and a name, a reason or a
// picture's name has its control bytes as blanks (as in the chat log).
//
// A change of speaker never splits a word: while the speaker whose line
// is open is in the middle of a word, the other side's events wait, until
// that word ends (a blank, Enter, a line of the door's) or its typist
// pauses for kPauseMs. A word of kLongestWord letters is no word a line
// keeps whole anyway: it holds nobody back, so no typist can hold the
// other side's letters for long. The stream does no I/O and reads no
// clock: each call says when it is, and the owner calls Expire() at
// Deadline().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/attach/console_protocol.h"

namespace kit {

class ChatStream {
 public:
  static constexpr int64_t kPauseMs = 1000;
  static constexpr int kLongestWord = 39;
  using Speaker = ChatEvent::Speaker;
  using Reader = std::function<void(const ChatEvent&)>;

  explicit ChatStream(Reader reader) : reader_(std::move(reader)) {}

  // A key of the chat or of a field: printable keys, BS and CR; `name` is
  // the speaker's (empty: none).
  void Key(int64_t now_ms, Speaker speaker, std::string_view name, uint8_t key);
  // The chat shows `shown` instead of the last `cells` cells `speaker` typed.
  void Replace(int64_t now_ms, Speaker speaker, std::string_view name, int cells,
               std::string_view shown);
  // Events that are not a speaker's letters: they let every held letter go
  // first. kMessage, kStart (`text`: the sysop's name), kEnd, kPage
  // (`caller`: the caller's name, told before the page when it is new),
  // kPageEnd, kPicture.
  void Say(int64_t now_ms, ChatEvent::Kind kind, std::string_view text = {},
           std::string_view caller = {});

  // When the held letters go because their typist's word has not ended
  // within a pause; -1 while nothing is held.
  int64_t Deadline() const;
  void Expire(int64_t now_ms);

 private:
  struct Held {
    ChatEvent event;
    std::string name;
  };
  void Offer(int64_t now_ms, Held held);
  void Emit(const Held& held);
  void Release(int64_t now_ms);

  Reader reader_;
  Speaker owner_ = Speaker::kNobody;  // whose letters came last
  bool in_word_ = false;              // the owner is in the middle of a word
  int word_letters_ = 0;              // of the owner's word so far
  int64_t owner_key_ms_ = 0;          // when the owner typed last
  std::vector<Held> held_;            // the other side's, in order
  std::string names_[4];              // by speaker, as last told
};

}  // namespace kit
