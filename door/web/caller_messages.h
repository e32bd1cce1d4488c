// The messages callers left (the messages file, door/bbs/page_message.h) as
// the list page shows them: those the sysop has not marked read.
//
// Unread means after the mark: the sysop's "mark read" on the list page
// moves the mark to the end of the last message that page showed (one that
// came after it stays unread). The mark is a small file of the web
// console's own in the console directory, messages.read, mode 0600,
// replaced atomically:
//
//   <offset> <64 hex digits>\n
//
// the offset in the messages file just past the last message read, and the
// SHA-256 of the file's bytes before it. The messages file only grows, so
// while its first <offset> bytes hash the same, what follows is unread;
// once they do not (the sysop emptied or edited it), every message in it
// is. The mark survives restarts of the web console and of the doors, and
// depends on no clock.
//
// The file is looked at when asked (every second); it is read again only
// when its size, time or identity changed, under its shared lock, which a
// door holds only while it appends a block; a lock that is not free now is
// tried again at the next look, so the web console never waits for one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace web {

class CallerMessages {
 public:
  // The newest unread messages the page gets, at most; the rest are counted.
  static constexpr size_t kMaxShown = 50;

  CallerMessages(std::string messages_file, std::string mark_file);

  // Looks at the files; true when what the page shows changed.
  bool Reload();
  // {"messages":[{"node","when","outcome","caller","reason","lines"}...],
  //  "more":N,"upto":OFFSET,"problem":WHY}: the unread ones, oldest first,
  // texts in UTF-8 with look-alikes for control bytes; upto is the mark a
  // "mark read" of what is shown moves to; problem only when the file
  // cannot be read.
  const std::string& json() const { return json_; }
  // Marks read every message up to `upto`, the end of one message shown;
  // false with *error (the mark stays as it was).
  bool MarkRead(std::string_view upto, std::string* error);

 private:
  struct Seen {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const Seen&) const = default;
  };
  bool Rebuild();

  std::string messages_file_;
  std::string mark_file_;
  Seen seen_, mark_seen_;
  bool loaded_ = false;
  std::string contents_;  // the messages file as last read
  std::string problem_;
  std::string json_;
};

}  // namespace web
