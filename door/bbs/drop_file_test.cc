/*
 * Checks how the name picks the format, what each format fills in, and what a DOOR.SYS looks like
 * when written back. Most tests write a file into a temporary directory and go through
 * ReadDropFile, so name lookup, line splitting and parsing are covered together. Two fill a
 * DropFile by hand and call ParseDropFile alone, which needs the kind, the lines and, for
 * DORINFOn.DEF, the path. Lines and DoorSys build the file texts, and the write-back tests edit a
 * copy of the same text to get what they expect.
 */
#include "door/bbs/drop_file.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace kit {
namespace {

std::string Lines(std::initializer_list<std::string> lines, const char* end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

std::string DoorSys() {
  std::vector<std::string> l(52, "");
  l[0] = "COM0:";
  l[1] = "38400";
  l[3] = "2";
  l[9] = "Hans Meier  ";  // trailing blanks, as some BBSes write them
  l[10] = "Hamburg";
  l[11] = "040-123456";
  l[12] = "040-654321";
  l[13] = "GEHEIM";
  l[14] = "100";
  l[15] = "42";
  l[16] = "01/02/96";
  l[17] = "3000";
  l[18] = "50";
  l[19] = "GR";
  l[31] = "05/06/70";
  l[35] = "Hansi";
  l[41] = "7";
  l[47] = "120";
  l[48] = "360";
  std::string out;
  for (const auto& s : l) out += s + "\r\n";
  return out;
}

TEST(DropFile, TheFormatComesFromTheNameInAnyCase) {
  // Directories in front are ignored, and so is the case of the name.
  EXPECT_EQ(DropFileKind("/x/door32.sys"), DropFile::Kind::kDoor32);
  EXPECT_EQ(DropFileKind("DOOR.SYS"), DropFile::Kind::kDoorSys);
  EXPECT_EQ(DropFileKind("/n/DorInfo1.Def"), DropFile::Kind::kDorinfo);
  EXPECT_EQ(DropFileKind("DORINFO12.DEF"), DropFile::Kind::kDorinfo);
  // Without digits between DORINFO and .DEF there is no node, so this is not a drop file name.
  EXPECT_EQ(DropFileKind("DORINFO.DEF"), DropFile::Kind::kNone);
  EXPECT_EQ(DropFileKind("CHAIN.TXT"), DropFile::Kind::kNone);
}

TEST(DropFile, Door32GivesTheLineAndTheCaller) {
  testing_support::TempDir dir;
  // Written in lower case and read in upper case, so the lookup must find the name whatever its
  // case. The lines end in a bare LF here, while most other tests use CR LF.
  testing_support::WriteFileBytes(
      dir.File("door32.sys"),
      Lines({"2", "7", "115200", "RA 2.50", "17", "Hans Meier", "Hansi", "100", "45", "1", "3"},
            "\n"));
  DropFile d;
  std::string error;
  ASSERT_TRUE(ReadDropFile(dir.File("DOOR32.SYS"), &d, &error)) << error;
  EXPECT_EQ(d.comm_type, 2);
  EXPECT_EQ(d.comm_handle, 7);
  EXPECT_EQ(d.user.baud, 65535);  // 115200 does not fit the 16-bit field
  EXPECT_EQ(d.user.name, "Hans Meier");
  EXPECT_EQ(d.user.handle, "Hansi");
  EXPECT_EQ(d.user.security_level, 100);
  EXPECT_EQ(d.user.minutes_left, 45);
  EXPECT_TRUE(d.user.ansi);
  EXPECT_EQ(d.user.node, 3);
  EXPECT_EQ(d.user.location, "");
  // Only DOOR.SYS has time lines to fill in. For the other formats an empty text tells the caller
  // of the function to write nothing.
  EXPECT_EQ(DropFileWithTimeLeft(d, 100), "");  // nothing to write back
}

TEST(DropFile, DoorSysGivesEveryFieldItHasButNeverThePassword) {
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("DOOR.SYS"), DoorSys());
  DropFile d;
  std::string error;
  ASSERT_TRUE(ReadDropFile(dir.File("door.sys"), &d, &error)) << error;
  const DoorUserInfo& u = d.user;
  EXPECT_EQ(u.baud, 38400);
  EXPECT_EQ(u.node, 2);
  // The two trailing blanks in the file are gone, because the line accessor trims.
  EXPECT_EQ(u.name, "Hans Meier");
  EXPECT_EQ(u.location, "Hamburg");
  EXPECT_EQ(u.voice_phone, "040-123456");
  EXPECT_EQ(u.data_phone, "040-654321");
  EXPECT_EQ(u.security_level, 100);
  EXPECT_EQ(u.calls, 42);
  EXPECT_EQ(u.last_date, "01/02/96");
  EXPECT_EQ(u.minutes_left, 50);
  EXPECT_TRUE(u.ansi);
  EXPECT_EQ(u.birth_date, "05/06/70");
  EXPECT_EQ(u.handle, "Hansi");
  EXPECT_EQ(u.credit, 7);
  EXPECT_EQ(u.uploads_kb, 120);
  EXPECT_EQ(u.downloads_kb, 360);
  for (const std::string* f : {&u.name, &u.handle, &u.location, &u.voice_phone, &u.data_phone})
    EXPECT_EQ(f->find("GEHEIM"), std::string::npos);
}

TEST(DropFile, DoorSysIsWrittenBackWithTheTimeLeftAndEverythingElseAsItWas) {
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("DOOR.SYS"), DoorSys());
  DropFile d;
  std::string error;
  ASSERT_TRUE(ReadDropFile(dir.File("DOOR.SYS"), &d, &error));
  std::string expected = DoorSys();
  // The 12 bytes are both time texts with the line ends around them. Including those ends pins the
  // match to two whole lines, not to digits inside another field.
  expected.replace(expected.find("\r\n3000\r\n50\r\n"), 12, "\r\n1234\r\n20\r\n");
  EXPECT_EQ(DropFileWithTimeLeft(d, 1234), expected);
}

// Only the texts of lines 18 and 19 change: a line longer than any the
// door reads, a bare LF, blanks, and whatever follows a Ctrl-Z stay byte for
// byte; a file too short for the time lines gets them, in its own line ends.
TEST(DropFile, DoorSysWriteBackKeepsEveryOtherByte) {
  std::string with_tail = DoorSys();
  // 2000 characters are more than the 1024 the reader is given as its limit for a line. A
  // write-back built from the split lines could lose the rest, one built from the bytes keeps it.
  with_tail.replace(with_tail.find("Hamburg"), 7, std::string(2000, 'H'));
  with_tail.replace(with_tail.find("\r\n05/06/70"), 2, "\n");
  // The length is given because the tail holds a NUL, at which a plain literal would end. Its own
  // "3000" line must stay as it is, since it comes after the Ctrl-Z.
  with_tail += "\x1A" + std::string("SAUCE\r\n3000\r\n\0\xFF", 15);
  struct Case {
    const char* what;
    std::string file;
    std::string expected;
  } cases[] = {
      {"long line, bare LF, bytes after Ctrl-Z", with_tail,
       [&] {
         std::string e = with_tail;
         e.replace(e.find("\r\n3000\r\n50\r\n"), 12, "\r\n1234\r\n20\r\n");
         return e;
       }()},
      {"LF line ends",
       Lines({"COM1:", "x", "", "", "", "", "", "",   "",  "Hans",
              "",      "",  "", "", "", "", "", "99", "1", "GR"},
             "\n"),
       Lines({"COM1:", "x", "", "", "", "", "", "",     "",   "Hans",
              "",      "",  "", "", "", "", "", "1234", "20", "GR"},
             "\n")},
      {"short, the last line without its end", "COM1:\r\nx\r\n\r\n2",
       Lines({"COM1:", "x", "", "2", "", "", "", "", "", "", "", "", "", "", "", "", "", "1234",
              "20"})},
      {"a Ctrl-Z before the time lines", "COM1:\r\n\x1A\r\n7\r\n",
       Lines({"COM1:", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "1234",
              "20"}) +
           "\x1A\r\n7\r\n"},
      {"a Ctrl-Z after a line's CR: the line keeps its text", "COM1:\r\nx\r\x1A",
       Lines({"COM1:", "x", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "1234",
              "20"}) +
           "\x1A"},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    testing_support::WriteFileBytes(dir.File("DOOR.SYS"), c.file);
    DropFile d;
    std::string error;
    ASSERT_TRUE(ReadDropFile(dir.File("DOOR.SYS"), &d, &error)) << c.what << ": " << error;
    EXPECT_EQ(DropFileWithTimeLeft(d, 1234), c.expected) << c.what;
  }
}

TEST(DropFile, DorinfoTakesTheNodeFromItsNameAndJoinsTheCallersName) {
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(
      dir.File("DORINFO4.DEF"), Lines({"Die Box", "Karl", "Sysop", "COM1", "19200 BAUD,N,8,1", "0",
                                       "ERIKA", "MUSTER", "Berlin", "1", "50", "33", "-1"}));
  DropFile d;
  std::string error;
  ASSERT_TRUE(ReadDropFile(dir.File("DORINFO4.DEF"), &d, &error));
  EXPECT_EQ(d.user.node, 4);
  EXPECT_EQ(d.user.name, "ERIKA MUSTER");
  // Only the leading number of "19200 BAUD,N,8,1" counts.
  EXPECT_EQ(d.user.baud, 19200);
  EXPECT_EQ(d.user.location, "Berlin");
  EXPECT_EQ(d.user.security_level, 50);
  EXPECT_EQ(d.user.minutes_left, 33);
  EXPECT_TRUE(d.user.ansi);
}

// The emulation field: DOOR32.SYS numbers it (2 is AVATAR), DORINFOn.DEF
// has a graphics flag that BBSes write as 1 or 2 for ANSI, DOOR.SYS GR/NG.
TEST(DropFile, TheEmulationAsEachFormatWritesIt) {
  // Only the emulation line differs between the cases of a format. Number 3 shows that a
  // DOOR32.SYS value other than 0 and 2 ends up as ANSI.
  struct Case {
    const char* name;
    std::string text;
    Emulation want;
  } cases[] = {
      {"door32.sys", Lines({"0", "0", "0", "", "", "A", "A", "1", "9", "0", "1"}),
       Emulation::kAscii},
      {"door32.sys", Lines({"0", "0", "0", "", "", "A", "A", "1", "9", "1", "1"}),
       Emulation::kAnsi},
      {"door32.sys", Lines({"0", "0", "0", "", "", "A", "A", "1", "9", "2", "1"}),
       Emulation::kAvatar},
      {"door32.sys", Lines({"0", "0", "0", "", "", "A", "A", "1", "9", "3", "1"}),
       Emulation::kAnsi},
      {"dorinfo1.def", Lines({"B", "S", "", "COM1", "0", "0", "A", "B", "C", "0", "1", "9"}),
       Emulation::kAscii},
      {"dorinfo1.def", Lines({"B", "S", "", "COM1", "0", "0", "A", "B", "C", "2", "1", "9"}),
       Emulation::kAnsi},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    testing_support::WriteFileBytes(dir.File(c.name), c.text);
    DropFile d;
    std::string error;
    ASSERT_TRUE(ReadDropFile(dir.File(c.name), &d, &error)) << error;
    EXPECT_EQ(d.user.emulation, c.want) << c.name << " " << c.text;
    // The flag and the enum must agree: ansi is false for ASCII alone and stays true for AVATAR.
    EXPECT_EQ(d.user.ansi, c.want != Emulation::kAscii);
  }
  std::string door_sys = DoorSys();
  // The search includes the line end so that it finds the field itself, and only its two letters
  // are replaced.
  door_sys.replace(door_sys.find("GR\r\n"), 2, "NG");
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("DOOR.SYS"), door_sys);
  DropFile d;
  std::string error;
  ASSERT_TRUE(ReadDropFile(dir.File("DOOR.SYS"), &d, &error)) << error;
  EXPECT_EQ(d.user.emulation, Emulation::kAscii);
}

TEST(DropFile, PortCom0IsALocalLogon) {
  struct Case {
    DropFile::Kind kind;
    size_t line;
    const char* port;
    bool com0;
  } cases[] = {
      {DropFile::Kind::kDoorSys, 1, "COM0:", true},   {DropFile::Kind::kDoorSys, 1, "com0:", true},
      {DropFile::Kind::kDoorSys, 1, "COM0: ", true},  {DropFile::Kind::kDoorSys, 1, "COM1:", false},
      {DropFile::Kind::kDoorSys, 1, "COM01:", false}, {DropFile::Kind::kDorinfo, 4, "COM0", true},
      {DropFile::Kind::kDorinfo, 4, "COM2", false},   {DropFile::Kind::kDorinfo, 1, "COM0", false},
  };
  for (const Case& c : cases) {
    DropFile d;
    d.kind = c.kind;
    // The DORINFO parser reads the node from the path, so a name of the right shape has to be
    // there.
    d.path = c.kind == DropFile::Kind::kDorinfo ? "DORINFO1.DEF" : "DOOR.SYS";
    // 13 lines reach past both port lines. The later lines DOOR.SYS asks for are missing and read
    // as empty.
    d.lines.assign(13, "");
    d.lines[c.line - 1] = c.port;
    ParseDropFile(&d);
    EXPECT_EQ(d.com0, c.com0) << c.port << " on line " << c.line;
  }
}

// Ten lines of DOOR.SYS, so everything after the name is missing and comes out as 0. The baud text
// "x" has no digits and gives 0 too, and the name of 80 characters is cut to 35.
TEST(DropFile, ShortFilesAndLongFieldsAreSafe) {
  DropFile d;
  d.kind = DropFile::Kind::kDoorSys;
  d.lines = {"COM0:", "x", "", "-3", "", "", "", "", "", std::string(80, 'N')};
  ParseDropFile(&d);
  EXPECT_EQ(d.user.name.size(), 35u);
  EXPECT_EQ(d.user.baud, 0);
  EXPECT_EQ(d.user.minutes_left, 0);
  EXPECT_EQ(d.user.security_level, 0);
}

TEST(DropFile, MissingOrUnknownFilesAreReportedByName) {
  testing_support::TempDir dir;
  DropFile d;
  std::string error;
  // The name is a valid one, so this failure comes from reading the file. CALLER.TXT below exists
  // and is turned down by its name before it is opened.
  EXPECT_FALSE(ReadDropFile(dir.File("DOOR.SYS"), &d, &error));
  EXPECT_NE(error.find("DOOR.SYS"), std::string::npos);
  testing_support::WriteFileBytes(dir.File("CALLER.TXT"), "x\r\n");
  EXPECT_FALSE(ReadDropFile(dir.File("CALLER.TXT"), &d, &error));
  EXPECT_NE(error.find("CALLER.TXT"), std::string::npos);
}

}  // namespace
}  // namespace kit
