// UserChatTable: the chats of each user, in order of arrival: first the
// records of CHATSTAT.DAT in file order, then the names the chat log brings
// in the order they first appear. Nothing sorts, merges or removes entries,
// and the table grows as far as it must: no user is ever dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallier {

// Counts are signed 16-bit in CHATSTAT.DAT; they stop at the largest value
// instead of wrapping to negative.
inline constexpr int kMaxChats = 32767;
// Names taken from the chat log keep at most this many characters.
inline constexpr size_t kMaxLogName = 40;
// Names of at most this many characters are counted on screen but never
// stored, and a chat of such a name that is already known adds nothing.
inline constexpr size_t kShortName = 3;

struct UserChatEntry {
  std::string Name;
  int Chats = 0;
};

class UserChatTable {
 public:
  // Appends an entry as loaded from the data file; its count joins ChatTotal.
  void Add(std::string name, int chats);

  // One chat of `name`: an unknown (or empty) name enters with 1; a known
  // name of more than three characters adds 1 to every entry of that name.
  // ChatTotal grows by 1 in every case.
  void CountChat(std::string_view name);

  const std::vector<UserChatEntry>& entries() const { return entries_; }
  size_t UserCount() const { return entries_.size(); }
  int ChatTotal() const { return chat_total_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The first entry of `name`, or kNone; `slot` is where it is or would go.
  uint32_t Find(std::string_view name, uint32_t hash, size_t& slot) const;
  void Index(uint32_t entry);
  void Grow();

  std::vector<UserChatEntry> entries_;
  // A log counts a million chats against some hundred names, so finding a
  // name is the run's main work besides reading: an open-addressed index of
  // the first entry of each name (kNone where free), at most half full,
  // and for every entry the next entry of the same name (the data file may
  // hold a name twice). A slot holds a name of up to 40 characters itself,
  // so that finding it touches one cache line.
  struct Slot {
    uint32_t hash;
    uint32_t entry;
    uint8_t size;  // kLongName: compare with the entry's name
    char name[kMaxLogName];
  };
  static constexpr uint8_t kLongName = 0xFF;
  static bool Holds(const Slot& slot, std::string_view name);
  std::vector<Slot> slots_;
  std::vector<uint32_t> same_name_;
  size_t names_ = 0;
  int chat_total_ = 0;
};

}  // namespace tallier
