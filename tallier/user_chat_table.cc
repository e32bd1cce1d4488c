/*
 * Keeps an append-only list of users and a hash index over it, so that counting a chat need not
 * search the list. Add and CountChat append an entry first and then have Index enter it, which
 * relies on Find and, when space runs short, Grow. The index refers to entries by number, so it
 * stays valid when the list reallocates.
 */
#include "tallier/user_chat_table.h"

#include <algorithm>
#include <cstring>

namespace tallier {

namespace {

// Adds in 64 bits, so the sum cannot overflow before it is capped: 32767 + 1 stays 32767.
int AddSaturated(int a, int b) {
  return static_cast<int>(std::min<int64_t>(int64_t{a} + b, kMaxChats));
}

// The shift brings high bits down, since Find picks the slot from the low bits.
uint64_t Mix(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

// A name's hash, eight bytes at a step (names are at most 40 bytes when
// they come from the log), the last eight overlapping the step before.
uint32_t HashName(std::string_view name) {
  const char* p = name.data();
  const size_t n = name.size();
  uint64_t h = n;
  if (n < 8) {
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i) word = word << 8 | static_cast<unsigned char>(p[i]);
    return static_cast<uint32_t>(Mix(Mix(h, word), 0));
  }
  uint64_t word;
  // For 20 bytes the loop takes 0-7 and 8-15, and the tail below takes 12-19.
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&word, p + i, 8);
    h = Mix(h, word);
  }
  std::memcpy(&word, p + n - 8, 8);
  return static_cast<uint32_t>(Mix(Mix(h, word), 0));
}

}  // namespace

// Needs a non-empty table whose size is a power of two, for the mask, and a free slot, which ends
// the search.
uint32_t UserChatTable::Find(std::string_view name, uint32_t hash, size_t& slot) const {
  const size_t mask = slots_.size() - 1;
  for (slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& at = slots_[slot];
    if (at.entry == kNone) return kNone;
    if (at.hash != hash) continue;
    // A long name is not in the slot, so kLongName must be tested before Holds compares sizes.
    if (at.size == kLongName ? entries_[at.entry].Name == name : Holds(at, name)) return at.entry;
  }
}

bool UserChatTable::Holds(const Slot& slot, std::string_view name) {
  return slot.size == name.size() && std::memcmp(slot.name, name.data(), name.size()) == 0;
}

void UserChatTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{0, kNone, 0, {}});
  for (const Slot& was : old) {
    if (was.entry == kNone) continue;
    size_t slot;
    // Indexed names are distinct, so this finds no match, just the free slot for the old one.
    Find(entries_[was.entry].Name, was.hash, slot);
    slots_[slot] = was;
  }
}

void UserChatTable::Index(uint32_t entry) {
  same_name_.push_back(kNone);
  const std::string& name = entries_[entry].Name;
  if (name.empty()) return;  // an empty name never matches, so it is never looked up
  // Growing comes before Find, as it would make the found slot stale. With 64 slots, the 33rd name
  // doubles them.
  if ((names_ + 1) * 2 > slots_.size()) Grow();
  const uint32_t hash = HashName(name);
  size_t slot;
  uint32_t first = Find(name, hash, slot);
  if (first == kNone) {
    Slot& at = slots_[slot];
    at = Slot{hash, entry, kLongName, {}};
    if (name.size() <= kMaxLogName) {
      at.size = static_cast<uint8_t>(name.size());
      std::memcpy(at.name, name.data(), name.size());
    }
    ++names_;
    return;
  }
  while (same_name_[first] != kNone) first = same_name_[first];
  // Appended at the chain's end, so duplicates stay in list order.
  same_name_[first] = entry;
}

void UserChatTable::Add(std::string name, int chats) {
  entries_.push_back({std::move(name), std::min(chats, kMaxChats)});
  Index(static_cast<uint32_t>(entries_.size() - 1));
  chat_total_ = AddSaturated(chat_total_, chats);
}

void UserChatTable::CountChat(std::string_view name) {
  chat_total_ = AddSaturated(chat_total_, 1);
  uint32_t entry = kNone;
  // Until a first non-empty name is indexed there are no slots, and Find must not run.
  if (!name.empty() && !slots_.empty()) {
    size_t slot;
    entry = Find(name, HashName(name), slot);
  }
  if (entry == kNone) {
    entries_.push_back({std::string(name), 1});
    Index(static_cast<uint32_t>(entries_.size() - 1));
    return;
  }
  if (name.size() <= kShortName) return;
  for (; entry != kNone; entry = same_name_[entry]) {
    entries_[entry].Chats = AddSaturated(entries_[entry].Chats, 1);
  }
}

}  // namespace tallier
