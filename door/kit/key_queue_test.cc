// The key queue on its own: the two halves of an extended key, the intake
// and the hot keys, taking the first key that matches, and a hook's scope.
#include "door/kit/key_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace kit {
namespace {

using platform::Key;

// Every key the door can take now, each with its side ('L' or 'R').
std::string TakeAll(KeyQueue& q) {
  std::string out;
  char c;
  while (q.Take(&c)) {
    out += q.last_local() ? 'L' : 'R';
    out += c;
  }
  return out;
}

void Queue(KeyQueue& q, std::initializer_list<QueuedKey> keys) {
  for (const QueuedKey& k : keys) q.Arrive(k.key, k.local);
  q.ProcessIntake([](const QueuedKey&) { return false; });
}

TEST(KeyQueue, AnExtendedKeyIsAZeroThenItsScanCodeFromItsSide) {
  KeyQueue q;
  char c;
  EXPECT_FALSE(q.Take(&c));
  Queue(q, {{Key{'a', 0}, false}, {Key{0, 72}, true}, {Key{'b', 0}, false}});
  EXPECT_EQ(TakeAll(q), std::string("RaL\0LHRb", 8));
}

TEST(KeyQueue, TheHotKeyTestSeesEveryKeyFirstAndTheQueueIsBounded) {
  KeyQueue q;
  q.Arrive(Key{0, 35}, true);
  q.Arrive(Key{'x', 0}, false);
  std::string seen;
  q.ProcessIntake([&](const QueuedKey& k) {
    seen += k.key.extended() ? '*' : static_cast<char>(k.key.ch);
    return k.key.extended();
  });
  EXPECT_EQ(seen, "*x");
  EXPECT_EQ(TakeAll(q), "Rx");

  for (size_t i = 0; i < kMaxQueuedKeys + 10; ++i) q.Arrive(Key{'k', 0}, false);
  q.ProcessIntake([](const QueuedKey&) { return false; });
  EXPECT_EQ(TakeAll(q).size(), 2 * kMaxQueuedKeys);

  // A full queue of the caller's keys still takes the sysop's: the oldest
  // of the caller's makes room.
  for (size_t i = 0; i < kMaxQueuedKeys; ++i) q.Arrive(Key{'k', 0}, false);
  Queue(q, {{Key{'s', 0}, true}, {Key{'k', 0}, false}});
  const std::string all = TakeAll(q);
  EXPECT_EQ(all.size(), 2 * kMaxQueuedKeys);
  EXPECT_EQ(all.substr(all.size() - 2), "Ls");
}

// What arrives while a key is handled goes by side: after a caller's key
// only the caller's, after a sysop's both sides'.
TEST(KeyQueue, AFlushAfterTheCallersKeyKeepsTheSysopsKeys) {
  struct Case {
    bool taken_local;
    std::string left;
  };
  for (const Case& c : {Case{false, "LsLt"}, Case{true, ""}}) {
    KeyQueue q;
    Queue(q, {{Key{'a', 0}, c.taken_local}});
    char ch;
    ASSERT_TRUE(q.Take(&ch));
    Queue(q,
          {{Key{'x', 0}, false}, {Key{'s', 0}, true}, {Key{'y', 0}, false}, {Key{'t', 0}, true}});
    q.DropArrivedSinceTaken();
    EXPECT_EQ(TakeAll(q), c.left) << c.taken_local;
  }
}

TEST(KeyQueue, TakeFirstKeepsOrDropsTheKeysBeforeTheOneItTakes) {
  auto is_y = [](const QueuedKey& k) { return k.key.ch == 'y'; };
  struct Case {
    KeyQueue::Before before;
    std::string left;
  };
  for (const Case& c :
       {Case{KeyQueue::Before::kKeep, "RxRz"}, Case{KeyQueue::Before::kDrop, "Rz"}}) {
    KeyQueue q;
    Queue(q, {{Key{'x', 0}, false}, {Key{'y', 0}, true}, {Key{'z', 0}, false}});
    const auto k = q.TakeFirst(is_y, c.before);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->key.ch, 'y');
    EXPECT_TRUE(q.last_local());  // the key taken was handed to the door
    EXPECT_EQ(TakeAll(q), c.left);
  }
  KeyQueue q;
  Queue(q, {{Key{'x', 0}, false}});
  EXPECT_FALSE(q.TakeFirst(is_y, KeyQueue::Before::kKeep).has_value());
  EXPECT_EQ(TakeAll(q), "Rx");
  Queue(q, {{Key{'x', 0}, false}});
  EXPECT_FALSE(q.TakeFirst(is_y, KeyQueue::Before::kDrop).has_value());
  EXPECT_EQ(TakeAll(q), "");
}

TEST(KeyQueue, OnlyKeysThatArriveAfterTheDoorTookOneAreDropped) {
  KeyQueue q;
  // An extended key and two more in one read.
  Queue(q, {{Key{0, 80}, true}, {Key{'a', 0}, false}, {Key{'b', 0}, true}});
  char c;
  ASSERT_TRUE(q.Take(&c));
  Queue(q, {{Key{'x', 0}, false}});  // while the door handles its key
  q.DropArrivedSinceTaken();
  // The second half of the door's key, then the keys that came with it.
  ASSERT_TRUE(q.Take(&c));
  ASSERT_TRUE(q.Take(&c));
  EXPECT_EQ(c, 'a');
  Queue(q, {{Key{'y', 0}, false}});
  q.DropArrivedSinceTaken();
  EXPECT_EQ(TakeAll(q), "Lb");
  // Taking a key by a test counts as taking it.
  Queue(q, {{Key{'p', 0}, false}, {Key{'q', 0}, false}});
  ASSERT_TRUE(q.TakeFirst([](const QueuedKey&) { return true; }, KeyQueue::Before::kKeep));
  Queue(q, {{Key{'z', 0}, false}});
  q.DropArrivedSinceTaken();
  EXPECT_EQ(TakeAll(q), "Rq");
}

TEST(KeyQueue, AHookReadsOnlyTheKeysAfterItAndTheDoorGetsItsOwnBack) {
  KeyQueue q;
  // The door has begun an extended key and has a key waiting.
  Queue(q, {{Key{0, 72}, true}, {Key{'w', 0}, false}});
  char c;
  ASSERT_TRUE(q.Take(&c));
  {
    // Extended keys stand for the hot keys that run once the hook is done.
    KeyQueue::HookScope scope(q, [](const QueuedKey& k) { return k.key.extended(); });
    EXPECT_TRUE(q.in_hook());
    Queue(q, {{Key{'1', 0}, true}, {Key{'2', 0}, true}});
    ASSERT_TRUE(q.Take(&c));
    EXPECT_EQ(c, '1');
    // '2' stays unread by the hook; '3' and the extended key arrive while
    // the hook works on its '1'.
    Queue(q, {{Key{'3', 0}, true}, {Key{0, 20}, true}});
  }
  EXPECT_FALSE(q.in_hook());
  // The second half first, with its side; then the door's waiting key; the
  // keys the hook left are back in the intake, behind it, without '3'.
  EXPECT_EQ(TakeAll(q), "LHRw");
  q.ProcessIntake([](const QueuedKey&) { return false; });
  EXPECT_EQ(TakeAll(q), std::string("L2L\0L\x14", 6));
}

}  // namespace
}  // namespace kit
