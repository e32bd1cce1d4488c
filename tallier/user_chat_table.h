// UserChatTable: the chats of each user, in order of arrival: first the
// records of CHATSTAT.DAT in file order, then the names the chat log brings
// in the order they first appear. Nothing sorts, merges or removes entries,
// and the table grows as far as it must: no user is ever dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  void Index(size_t entry);

  std::vector<UserChatEntry> entries_;
  // Every entry of a name; the data file may hold the same name twice.
  std::unordered_map<std::string, std::vector<uint32_t>, Hash, std::equal_to<>> by_name_;
  int chat_total_ = 0;
};

}  // namespace tallier
