/*
 * Checks the program set-up against real files in temporary directories. The InitProgramDir cases
 * build a Samples set, run the set-up into a target under another temporary directory, and compare
 * bytes, modes or the absence of files. Refused set-ups either go through Refusal, which turns the
 * thrown ProgramEnd into a number, or are caught on the spot to read the message. The search for
 * the samples comes last, on a directory tree that grows between the checks.
 */
#include "door/core/program_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/program_end.h"
#include "testing/temp_dir.h"

namespace door {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// A small sample set: relative, absolute and DOS names, a comment that
// looks like a key, a file in a sub-folder.
struct Samples {
  Samples() {
    // Each value starts after 14 characters, whether the gap holds an equals sign or colons, and a
    // lower-case key must be found too. SYSOPNAME holds no file name, so its value must not gain a
    // directory.
    WriteFileBytes(dir.File("KONVERSO.CFG"),
                   "; LOGFILE   =   not/a/key\r\n"
                   "TEMPLPFAD =   templates/\r\n"
                   "logfile   ::::./CHAT.LOG\r\n"
                   "STATFILE  =   /var/lib/konverso/CHAT.STA\r\n"
                   "HELPANSI  =   C:\\CHAT\\HELP.ANS\r\n"
                   "SYSOPNAME =   Sysop\r\n");
    // Line feeds alone here, CR LF above: both kinds of line ending must survive the rewriting.
    WriteFileBytes(dir.File("CHATSTAT.CFG"), "LOGFILE   =   CHAT.LOG\nLOESCHE   =   J\n");
    std::filesystem::create_directory(dir.File("ansi"));
    // The escape and 0x1a bytes show that a file without settings is copied byte for byte.
    WriteFileBytes(dir.File("ansi/HELP.ANS"), "\x1b[2Jhelp\x1a");
  }
  TempDir dir;
};

// Gives the exit code the set-up was refused with, or -1 when it went through, so a comparison
// with 1 also fails if nothing was thrown.
int Refusal(const std::string& samples, const std::string& target) {
  try {
    InitProgramDir(samples, target);
  } catch (const platform::ProgramEnd& e) {
    return e.exit_code();
  }
  return -1;
}

TEST(InitProgramDir, CopiesTheSamplesWithAbsoluteNamesInTheirColumns) {
  Samples samples;
  TempDir root;
  const std::string target = root.File("node1");  // made by the set-up
  const std::string home = InitProgramDir(samples.dir.path(), target);
  EXPECT_EQ(home, target + "/");
  EXPECT_EQ(ReadFileBytes(home + "KONVERSO.CFG"),
            "; LOGFILE   =   not/a/key\r\n"
            "TEMPLPFAD =   " +
                home +
                "templates/\r\n"
                "logfile   ::::" +
                home +
                "CHAT.LOG\r\n"
                "STATFILE  =   /var/lib/konverso/CHAT.STA\r\n"
                "HELPANSI  =   C:\\CHAT\\HELP.ANS\r\n"
                "SYSOPNAME =   Sysop\r\n");
  EXPECT_EQ(ReadFileBytes(home + "CHATSTAT.CFG"),
            "LOGFILE   =   " + home + "CHAT.LOG\nLOESCHE   =   J\n");
  EXPECT_EQ(ReadFileBytes(home + "ansi/HELP.ANS"), "\x1b[2Jhelp\x1a");
  // Nothing of the set-up's own is left behind.
  size_t count = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::recursive_directory_iterator(home)) ++count;
  // The two settings files, the ansi folder and HELP.ANS inside it; a left-over temporary file
  // would make five.
  EXPECT_EQ(count, 4u);
}

// Another user who could write in the program directory could rewrite
// RADU.INI's commands: under umask 0 every folder and file gets its mode.
TEST(InitProgramDir, MakesNothingThatOthersCanWriteWhateverTheUmask) {
  Samples samples;
  TempDir root;
  const std::string target = root.File("bbs/node1");
  // With umask 0 the system takes no bits away, so the modes seen are those the set-up itself
  // chose. The mask belongs to the whole process, so it is put back before the checks.
  const mode_t old_umask = ::umask(0);
  InitProgramDir(samples.dir.path(), target);
  ::umask(old_umask);
  struct stat st;
  // The iterator below yields only what lies under bbs, so bbs itself, a parent the set-up also
  // had to make, is checked here.
  ASSERT_EQ(::stat(root.File("bbs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  int seen = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root.File("bbs"))) {
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, e.is_directory() ? 0755u : 0644u) << e.path();
    ++seen;
  }
  EXPECT_EQ(seen, 5);  // node1, ansi and three files
}

TEST(InitProgramDir, ALanguageBecomesTheDirectorysTexts) {
  Samples samples;
  std::filesystem::create_directory(samples.dir.File("texts"));
  WriteFileBytes(samples.dir.File("texts/en.lng"), "charset = UTF-8\ntallier.ok = \"fine\"\n");
  WriteFileBytes(samples.dir.File("texts/de.lng"), "charset = UTF-8\n");
  WriteFileBytes(samples.dir.File("RADU.INI"), "[bbs]\nnode = 1\n");
  TempDir root;
  const std::string home = InitProgramDir(samples.dir.path(), root.File("en"), "", "en");
  EXPECT_EQ(ReadFileBytes(home + "TEXTS.LNG"), "charset = UTF-8\ntallier.ok = \"fine\"\n");
  EXPECT_EQ(ReadFileBytes(home + "texts/de.lng"), "charset = UTF-8\n") << "both stay to hand";
  // The sample has no [texts] section, so one is added at the end after a blank line.
  EXPECT_EQ(ReadFileBytes(home + "RADU.INI"), "[bbs]\nnode = 1\n\n[texts]\nfile = TEXTS.LNG\n");
  // Without a language the built-in texts are the door's: no TEXTS.LNG.
  const std::string plain = InitProgramDir(samples.dir.path(), root.File("plain"));
  EXPECT_FALSE(std::filesystem::exists(plain + "TEXTS.LNG"));
  EXPECT_EQ(ReadFileBytes(plain + "RADU.INI"), "[bbs]\nnode = 1\n");
  // Samples without the language's file: refused, nothing written.
  try {
    InitProgramDir(samples.dir.path(), root.File("fr"), "", "fr");
    // A normal return would skip the checks in the catch block and pass unnoticed.
    ADD_FAILURE() << "fr was taken";
  } catch (const platform::ProgramEnd& e) {
    EXPECT_EQ(e.exit_code(), 1);
    EXPECT_NE(std::string(e.what()).find("no texts for --language fr"), std::string::npos);
  }
  // Not even the directory may appear, so the language has to be checked before it is made.
  EXPECT_FALSE(std::filesystem::exists(root.File("fr")));
}

TEST(InitProgramDir, RefusesAndWritesNothingWhenItWouldOverwriteOrOverflow) {
  Samples samples;
  {
    // Only one of the three files is in the way, yet neither settings file may appear.
    TempDir target;
    std::filesystem::create_directory(target.File("ansi"));
    WriteFileBytes(target.File("ansi/HELP.ANS"), "mine");
    EXPECT_EQ(Refusal(samples.dir.path(), target.path()), 1);
    EXPECT_EQ(ReadFileBytes(target.File("ansi/HELP.ANS")), "mine");
    EXPECT_FALSE(std::filesystem::exists(target.File("KONVERSO.CFG")));
    EXPECT_FALSE(std::filesystem::exists(target.File("CHATSTAT.CFG")));
  }
  {
    // templates/ after the directory must fit the value's 60 columns.
    TempDir root;
    // The 60 letters use up the room by themselves, so with the root's path in front no relative
    // name can fit.
    const std::string deep = root.File(std::string(60, 'd'));
    EXPECT_EQ(Refusal(samples.dir.path(), deep), 1);
    EXPECT_FALSE(std::filesystem::exists(deep + "/KONVERSO.CFG"));
  }
}

TEST(FindSampleDir, InstalledBesideBinOrInTheBuildFolder) {
  TempDir root;
  EXPECT_EQ(FindSampleDir(root.File("usr/bin/")), "");
  std::filesystem::create_directories(root.File("usr/share/konverso"));
  // An empty file is enough: the search does not depend on what the settings say.
  WriteFileBytes(root.File("usr/share/konverso/KONVERSO.CFG"), "");
  EXPECT_EQ(FindSampleDir(root.File("usr/bin/")), root.File("usr/share/konverso/"));
  std::filesystem::create_directories(root.File("build/share/konverso"));
  WriteFileBytes(root.File("build/share/konverso/KONVERSO.CFG"), "");
  // Nothing lies beside build/ in the root, so the samples inside it are the ones found.
  EXPECT_EQ(FindSampleDir(root.File("build/")), root.File("build/share/konverso/"));
}

}  // namespace
}  // namespace door
