/*
 * Pins down the exact texts and exit codes of command lines, good and bad. The first half runs the
 * no-argument parser through Parse, which catches both output streams in memory. The second half
 * drives OptionReader with the kind of loop a command's parser would use and reads the reason from
 * the ProgramEnd it throws.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/program_end.h"

namespace platform {
namespace {

constexpr ProgramInfo kInfo{"tallier", "0.1", "usage: tallier", "Counts the chats.\n"};

struct Outcome {
  std::optional<int> code;
  std::string out, err;
};

// Runs NoArgumentCommandLine as main would, with the program's name put in front as argv[0], and
// returns what it printed to each stream.
Outcome Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tallier");
  char* out_buf = nullptr;
  char* err_buf = nullptr;
  size_t out_size = 0, err_size = 0;
  // open_memstream allocates the buffer itself and reports its address and size through the two
  // variables, which are valid only after a flush or close.
  std::FILE* out = open_memstream(&out_buf, &out_size);
  std::FILE* err = open_memstream(&err_buf, &err_size);
  Outcome o;
  o.code = NoArgumentCommandLine(static_cast<int>(args.size()), args.data(), kInfo, out, err);
  std::fclose(out);
  std::fclose(err);
  // Read only now that fclose has settled pointer and size; the buffers are the caller's to free.
  o.out.assign(out_buf, out_size);
  o.err.assign(err_buf, err_size);
  free(out_buf);
  free(err_buf);
  return o;
}

TEST(NoArgumentCommandLine, HelpAndVersionOnStdoutEverythingElseIsAUsageError) {
  struct Case {
    std::vector<const char*> args;
    std::optional<int> code;
    std::string out, err;
  } cases[] = {
      {{}, std::nullopt, "", ""},
      {{"--help"}, 0, "usage: tallier\nCounts the chats.\n", ""},
      {{"-h"}, 0, "usage: tallier\nCounts the chats.\n", ""},
      {{"--version"}, 0, "tallier 0.1 (konverso package " KONVERSO_PACKAGE_VERSION ")\n", ""},
      {{"--frobnicate"}, 2, "", "tallier: unknown option --frobnicate\nusage: tallier\n"},
      {{"-x"}, 2, "", "tallier: unknown option -x\nusage: tallier\n"},
      {{"CHATSTAT.CFG"},
       2,
       "",
       "tallier: takes no arguments, not \"CHATSTAT.CFG\"\nusage: tallier\n"},
      {{"--help", "now"}, 2, "", "tallier: takes no arguments, not \"now\"\nusage: tallier\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = Parse(c.args);
    // An empty case has no first argument to label a failure with.
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.code, c.code) << what;
    EXPECT_EQ(o.out, c.out) << what;
    EXPECT_EQ(o.err, c.err) << what;
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// What each wrong option says: one line, then the usage; what the user typed
// comes back with no control byte in it.
TEST(OptionReader, SaysWhatIsWrongInOneLineAndTheUsage) {
  struct Case {
    std::vector<const char*> args;
    std::string why;
  } cases[] = {
      {{"--node"}, "--node wants a value"},
      {{"--node", "0"}, "--node wants a number from 1 to 9999, not \"0\""},
      {{"--node", "10000"}, "--node wants a number from 1 to 9999, not \"10000\""},
      {{"--node", ""}, "--node wants a number from 1 to 9999, not \"\""},
      {{"--node", " 5"}, "--node wants a number from 1 to 9999, not \" 5\""},
      {{"--node", "+5"}, "--node wants a number from 1 to 9999, not \"+5\""},
      {{"--node", "5\x1b[2J"}, "--node wants a number from 1 to 9999, not \"5?[2J\""},
      {{"--frob\x7f"}, "unknown option --frob?"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"prog"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    OptionReader args(static_cast<int>(argv.size()), argv.data(), "usage: prog [--node N]");
    try {
      // For "--node" "0", Next gives --node, NumberValue takes the 0, and the range from 1 rejects
      // it. With --node alone, Value finds nothing left and throws first.
      while (args.More()) {
        const std::string a = args.Next();
        if (a == "--node")
          args.NumberValue(a, 1, 9999);
        else
          args.Unknown(a);
      }
      // Reached only when the walk ends without a throw, which means a wrong option was accepted.
      ADD_FAILURE() << c.why << ": taken";
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.exit_code(), kBadCommandLine);
      EXPECT_EQ(std::string(e.what()), c.why + "\nusage: prog [--node N]");
    }
  }
}

TEST(OptionReader, AnOptionalValueIsTheNextArgumentUnlessItIsAnOption) {
  const char* argv[] = {"prog", "--console", "3", "--console", "--wait", "--console"};
  OptionReader args(6, argv, "usage");
  std::vector<std::string> got;
  while (args.More()) {
    std::string a = args.Next();
    // The 3 is consumed here and joined on. The second --console is followed by --wait, which
    // starts with a dash, and the last by nothing, so both stay bare.
    if (a == "--console" && args.ValueFollows()) a += "=" + args.Value(a);
    got.push_back(a);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"--console=3", "--console", "--wait", "--console"}));
}

}  // namespace
}  // namespace platform
