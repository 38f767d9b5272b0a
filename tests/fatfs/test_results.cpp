// Result codes of the API in its corner cases: drive prefixes, names, path
// edge cases, open modes, unlink/rename rules, buffers, protection, locking.
#include "fixture.h"

#include <cstring>
#include <functional>

using namespace fattest;

namespace {

// Volume used by every case: FILE.TXT, RO.TXT (read-only), SUB/, SUB/DEEP/,
// SUB/IN.TXT, EMPTY/.
class Corner : public FatFixture {
protected:
  // Runs before each test, so a test or table row may change the volume freely. The order of
  // creation matters: NamesAsListedAndStat and ReaddirEndsAndSkipsDotsAndLabels expect directory
  // listings in exactly this order, FILE.TXT, RO.TXT, SUB, EMPTY in the root and DEEP before
  // IN.TXT inside SUB.
  void SetUp() override {
    FatFixture::SetUp();
    make_own_volume(20000);
    mount();
    ASSERT_EQ(write_file("FILE.TXT", "file"), FR_OK);
    ASSERT_EQ(write_file("RO.TXT", "ro"), FR_OK);
    // The attribute goes on after the content, since opening a read-only file for writing is
    // answered with FR_DENIED.
    ASSERT_EQ(f_chmod("RO.TXT", AM_RDO, AM_RDO), FR_OK);
    ASSERT_EQ(f_mkdir("SUB"), FR_OK);
    ASSERT_EQ(f_mkdir("SUB/DEEP"), FR_OK);
    ASSERT_EQ(write_file("SUB/IN.TXT", "in"), FR_OK);
    ASSERT_EQ(f_mkdir("EMPTY"), FR_OK);
  }
};

// Reduces an open to its result code. A file that did open is closed at once, so a table row
// leaves no open object behind, but a file created by the mode stays on the volume.
FRESULT open_mode(const char *path, BYTE mode) {
  FIL f;
  const FRESULT r = f_open(&f, path, mode);
  if (r == FR_OK)
    f_close(&f);
  return r;
}
// Directory counterpart of open_mode: the object is closed only if it was opened, and the code
// returned is that of f_opendir, not of the close.
FRESULT opendir(const char *path) {
  DIR d;
  const FRESULT r = f_opendir(&d, path);
  if (r == FR_OK)
    f_closedir(&d);
  return r;
}
// Keeps only the result code; tests that look at the entry itself call f_stat directly.
FRESULT stat(const char *path) {
  FILINFO fi;
  return f_stat(path, &fi);
}

// One row of the table. The label serves both the failure message and the generated test name.
struct Case {
  const char *what;
  const char *cwd; // directory to enter first
  // The call is stored, not made, because the table is built before any volume is mounted and
  // relative paths depend on the directory entered first.
  std::function<FRESULT()> call;
  FRESULT expect;
};

// The index of a row is its test parameter and the first part of its test name, so inserting a row
// renumbers the tests after it. Rows do not see each other's effects: the one that unlinks EMPTY
// and the one that enters it each get a new volume.
const Case kCases[] = {
    // Drive prefixes: only "0:"; a colon before the first space counts.
    {"prefix 0:", "/", [] { return stat("0:FILE.TXT"); }, FR_OK},
    {"prefix 1:", "/", [] { return stat("1:FILE.TXT"); }, FR_INVALID_DRIVE},
    {"prefix a:", "/", [] { return stat("a:FILE.TXT"); }, FR_INVALID_DRIVE},
    {"prefix 00:", "/", [] { return stat("00:FILE.TXT"); }, FR_INVALID_DRIVE},
    {"bare colon", "/", [] { return stat(":FILE.TXT"); }, FR_INVALID_DRIVE},
    {"colon inside path", "/", [] { return stat("SUB/a:b"); }, FR_INVALID_DRIVE},
    {"colon after space is a name", "/", [] { return stat("FILE.TXT a:b"); }, FR_OK},
    {"null path", "/", [] { return open_mode(nullptr, FA_READ); }, FR_INVALID_DRIVE},
    // 8.3 names are never truncated.
    {"9-char body", "/", [] { return open_mode("ABCDEFGHI", FA_WRITE | FA_CREATE_NEW); },
     FR_INVALID_NAME},
    {"4-char ext", "/", [] { return open_mode("A.TXTX", FA_WRITE | FA_CREATE_NEW); },
     FR_INVALID_NAME},
    {"second dot", "/", [] { return open_mode("a.txt.", FA_WRITE | FA_CREATE_NEW); },
     FR_INVALID_NAME},
    {"leading dot", "/", [] { return open_mode(".x", FA_WRITE | FA_CREATE_NEW); }, FR_INVALID_NAME},
    {"three dots", "/", [] { return stat("..."); }, FR_INVALID_NAME},
    {"trailing dot dropped", "/", [] { return open_mode("abc.", FA_WRITE | FA_CREATE_NEW); },
     FR_OK},
    {"8.3 at the limit", "/", [] { return open_mode("abcdefgh.txt", FA_WRITE | FA_CREATE_NEW); },
     FR_OK},
    {"space ends the path", "/", [] { return stat("file.txt more"); }, FR_OK},
    {"leading space", "/", [] { return stat(" x"); }, FR_INVALID_NAME},
    {"forbidden *", "/", [] { return stat("a*b"); }, FR_INVALID_NAME},
    {"forbidden +", "/", [] { return open_mode("a+b", FA_WRITE | FA_CREATE_NEW); },
     FR_INVALID_NAME},
    {"forbidden [", "/", [] { return stat("a[b"); }, FR_INVALID_NAME},
    {"forbidden 0x7F", "/", [] { return stat("a\x7F"); }, FR_INVALID_NAME},
    {"allowed specials", "/", [] { return open_mode("!#$%&'()", FA_WRITE | FA_CREATE_NEW); },
     FR_OK},
    {"high bytes allowed", "/", [] { return open_mode("\x82t\xE5", FA_WRITE | FA_CREATE_NEW); },
     FR_OK},
    {"lower case is the same file", "/",
     [] { return open_mode("file.txt", FA_WRITE | FA_CREATE_NEW); }, FR_EXIST},
    {"repeated separators", "/", [] { return stat("SUB//IN.TXT"); }, FR_OK},
    {"backslash separator", "/", [] { return stat("\\SUB\\IN.TXT"); }, FR_OK},
    {"separators after a dot segment", "SUB", [] { return stat(".//IN.TXT"); }, FR_INVALID_NAME},
    // "", "/", ".", "..": the start directory itself.
    {"\"\" open", "/", [] { return open_mode("", FA_READ); }, FR_INVALID_NAME},
    {"\"\" stat", "/", [] { return stat(""); }, FR_INVALID_NAME},
    {"\"\" opendir", "/", [] { return opendir(""); }, FR_OK},
    {"\"\" chdir", "SUB", [] { return f_chdir(""); }, FR_OK},
    {"\"\" mkdir", "/", [] { return f_mkdir(""); }, FR_EXIST},
    {"\"\" unlink", "/", [] { return f_unlink(""); }, FR_INVALID_NAME},
    {"0: unlink", "/", [] { return f_unlink("0:"); }, FR_INVALID_NAME},
    {"\"\" rename new", "/", [] { return f_rename("FILE.TXT", ""); }, FR_EXIST},
    {"/ open", "/", [] { return open_mode("/", FA_READ); }, FR_INVALID_NAME},
    {"/ mkdir", "/", [] { return f_mkdir("/"); }, FR_EXIST},
    {"/ opendir", "SUB", [] { return opendir("/"); }, FR_OK},
    {". at root stat", "/", [] { return stat("."); }, FR_INVALID_NAME},
    {".. at root opendir", "/", [] { return opendir(".."); }, FR_OK},
    {".. at root chmod", "/", [] { return f_chmod("..", 0, AM_ARC); }, FR_INVALID_NAME},
    {". in sub open", "SUB", [] { return open_mode(".", FA_READ); }, FR_NO_FILE},
    {". in sub create", "SUB", [] { return open_mode(".", FA_WRITE | FA_OPEN_ALWAYS); }, FR_DENIED},
    {". in sub stat", "SUB", [] { return stat("."); }, FR_OK},
    {".. in sub stat", "SUB", [] { return stat(".."); }, FR_OK},
    {".. in sub unlink", "SUB", [] { return f_unlink(".."); }, FR_INVALID_NAME},
    {". mkdir", "SUB", [] { return f_mkdir("."); }, FR_EXIST},
    {"trailing separator open", "/", [] { return open_mode("SUB/", FA_READ); }, FR_INVALID_NAME},
    {"trailing separator opendir", "/", [] { return opendir("SUB/"); }, FR_INVALID_NAME},
    {"trailing separator mkdir", "/", [] { return f_mkdir("SUB//"); }, FR_INVALID_NAME},
    {"trailing separator missing dir", "/", [] { return opendir("NONE/"); }, FR_NO_PATH},
    {"missing final stat", "/", [] { return stat("NONE"); }, FR_NO_FILE},
    {"missing final opendir", "/", [] { return opendir("NONE"); }, FR_NO_PATH},
    {"missing final chdir", "/", [] { return f_chdir("NONE"); }, FR_NO_PATH},
    {"missing final unlink", "/", [] { return f_unlink("NONE"); }, FR_NO_FILE},
    {"missing middle", "/", [] { return open_mode("NONE/X", FA_WRITE | FA_CREATE_ALWAYS); },
     FR_NO_PATH},
    {"file as middle", "/", [] { return stat("FILE.TXT/X"); }, FR_NO_PATH},
    {"opendir of a file", "/", [] { return opendir("FILE.TXT"); }, FR_NO_PATH},
    {"chdir to a file", "/", [] { return f_chdir("FILE.TXT"); }, FR_NO_PATH},
    // Open modes.
    {"directory open existing", "/", [] { return open_mode("SUB", FA_READ); }, FR_NO_FILE},
    {"directory create", "/", [] { return open_mode("SUB", FA_WRITE | FA_CREATE_ALWAYS); },
     FR_DENIED},
    {"read-only for writing", "/", [] { return open_mode("RO.TXT", FA_WRITE); }, FR_DENIED},
    {"read-only for reading", "/", [] { return open_mode("RO.TXT", FA_READ); }, FR_OK},
    {"read-only checked before exist", "/",
     [] { return open_mode("RO.TXT", FA_WRITE | FA_CREATE_NEW); }, FR_DENIED},
    {"read-only open always", "/", [] { return open_mode("RO.TXT", FA_READ | FA_OPEN_ALWAYS); },
     FR_DENIED},
    {"create new on existing", "/", [] { return open_mode("FILE.TXT", FA_WRITE | FA_CREATE_NEW); },
     FR_EXIST},
    {"open existing missing", "/", [] { return open_mode("NONE", FA_READ | FA_WRITE); },
     FR_NO_FILE},
    {"open always creates", "/", [] { return open_mode("NEW.TXT", FA_OPEN_ALWAYS); }, FR_OK},
    // Unlink rules.
    {"unlink non-empty", "/", [] { return f_unlink("SUB"); }, FR_DENIED},
    {"unlink current dir", "EMPTY", [] { return f_unlink("/EMPTY"); }, FR_DENIED},
    {"unlink read-only", "/", [] { return f_unlink("RO.TXT"); }, FR_DENIED},
    {"unlink empty dir", "/", [] { return f_unlink("EMPTY"); }, FR_OK},
    // Rename rules.
    {"rename to same name", "/", [] { return f_rename("FILE.TXT", "FILE.TXT"); }, FR_EXIST},
    {"rename to other case", "/", [] { return f_rename("FILE.TXT", "file.txt"); }, FR_EXIST},
    {"rename onto a directory", "/", [] { return f_rename("FILE.TXT", "SUB"); }, FR_EXIST},
    {"rename new 0: stripped", "/", [] { return f_rename("FILE.TXT", "0:NEW.TXT"); }, FR_OK},
    {"rename new 1: is a name", "/", [] { return f_rename("FILE.TXT", "1:NEW.TXT"); },
     FR_INVALID_NAME},
    {"rename old 1:", "/", [] { return f_rename("1:FILE.TXT", "NEW.TXT"); }, FR_INVALID_DRIVE},
    {"rename missing", "/", [] { return f_rename("NONE", "NEW.TXT"); }, FR_NO_FILE},
    {"rename dot", "SUB", [] { return f_rename(".", "X"); }, FR_INVALID_NAME},
    {"rename dir into itself", "/", [] { return f_rename("SUB", "SUB/X"); }, FR_DENIED},
    {"rename dir into its subtree", "/", [] { return f_rename("SUB", "SUB/DEEP/X"); }, FR_DENIED},
    {"rename dir via relative path", "SUB/DEEP", [] { return f_rename("/SUB", "X"); }, FR_DENIED},
    {"rename dir beside itself", "/", [] { return f_rename("SUB/DEEP", "DEEP2"); }, FR_OK},
    // Labels.
    {"label with dot", "/", [] { return f_setlabel("A.B"); }, FR_INVALID_NAME},
    {"label too long", "/", [] { return f_setlabel("ABCDEFGHIJKL"); }, FR_INVALID_NAME},
    {"label leading E5", "/", [] { return f_setlabel("\xE5X"); }, FR_INVALID_NAME},
    {"label with space and slashes", "/", [] { return f_setlabel("A B/\\"); }, FR_OK},
    {"label 12 with trailing spaces", "/", [] { return f_setlabel("ABCDEFGHIJK   "); }, FR_OK},
    {"label bad drive", "/", [] { return f_setlabel("1:X"); }, FR_INVALID_DRIVE},
    {"label empty deletes nothing", "/", [] { return f_setlabel(""); }, FR_OK},
};

// Adds a parameter to Corner by a second base class, which leaves Corner itself usable for the
// plain TEST_F cases below.
class CornerTable : public Corner, public ::testing::WithParamInterface<size_t> {};

TEST_P(CornerTable, Result) {
  const Case &c = kCases[GetParam()];
  // A failure here ends the test before the call, since its expected code holds only for the
  // intended start directory.
  ASSERT_EQ(f_chdir(c.cwd), FR_OK);
  EXPECT_EQ(c.call(), c.expect) << c.what << ": got " << fr_name(c.call());
}

INSTANTIATE_TEST_SUITE_P(Cases, CornerTable, ::testing::Range(size_t(0), std::size(kCases)),
                         [](const auto &info) {
                           return std::to_string(info.param) + "_" + CaseName(kCases[info.param].what);
                         });

// Checks the stored form of names by listing them: upper case, trailing dot dropped, code page
// characters mapped, and a first byte of 0xE5, which on disk would mark a deleted entry, given
// back unchanged.
TEST_F(Corner, NamesAsListedAndStat) {
  ASSERT_EQ(write_file("abc.", "x"), FR_OK);
  ASSERT_EQ(write_file("\x82t\xE5.t", "y"),
            FR_OK);                              // CP437: lower-case e-acute becomes E, 0xE5 stays
  ASSERT_EQ(write_file("\xE5lead", "z"), FR_OK); // stored as 0x05, listed as 0xE5
  ASSERT_EQ(write_file("a b", "space"), FR_OK);  // the space ends the path: "A"
  std::vector<std::string> names;
  for (const FILINFO &fi : list_dir("/"))
    names.push_back(fi.fname);
  // Four entries from SetUp come first, then the four made here in the order of their creation.
  // This holds because no entry was deleted before, so there is no freed slot for a new name to
  // take.
  EXPECT_EQ(names, (std::vector<std::string>{"FILE.TXT", "RO.TXT", "SUB", "EMPTY", "ABC",
                                             "ET\xE5.T", "\xE5LEAD", "A"}));
  FILINFO fi;
  // The final dot entry is reported as it is stored in DEEP, under the name "..", and is not
  // resolved to the entry of SUB.
  ASSERT_EQ(f_stat("SUB/DEEP/..", &fi), FR_OK);
  EXPECT_STREQ(fi.fname, "..");
  EXPECT_EQ(fi.fattrib, AM_DIR);
  // The name must also be found again by lookup, not just listed. The size of 1 is the single byte
  // "z" written above.
  ASSERT_EQ(f_stat("\xE5LEAD", &fi), FR_OK);
  EXPECT_EQ(fi.fsize, 1u);
}

// The buffer is filled with '#' so that each byte the call leaves alone can be recognised. On
// failure a buffer of at least one byte must hold an empty string, and nothing past the given
// length may change.
TEST_F(Corner, GetcwdBuffers) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(f_getcwd(buf, 0), FR_NOT_ENOUGH_CORE);
  EXPECT_EQ(buf[0], '#'); // nothing written into a zero-length buffer
  EXPECT_EQ(f_getcwd(buf, 1), FR_NOT_ENOUGH_CORE);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], '#'); // "/" needs two bytes
  EXPECT_EQ(f_getcwd(buf, 2), FR_OK);
  EXPECT_STREQ(buf, "/");
  ASSERT_EQ(f_chdir("SUB/DEEP"), FR_OK);
  std::memset(buf, '#', sizeof buf);
  // "/SUB/DEEP" has 9 characters, 10 bytes with its terminator, yet a length of 10 is expected to
  // fail and 11 to succeed: below the root the call wants one byte more than the result fills. The
  // root path has no such spare byte and fits in exactly 2.
  EXPECT_EQ(f_getcwd(buf, 10), FR_NOT_ENOUGH_CORE);
  EXPECT_EQ(buf[0], 0);
  // Index 10 is the first byte outside the length of 10 that was passed.
  EXPECT_EQ(buf[10], '#');
  EXPECT_EQ(f_getcwd(buf, 11), FR_OK);
  EXPECT_STREQ(buf, "/SUB/DEEP");
  // Going up one level at a time shows the path losing its last segment, and the root still being
  // given as "/" rather than as an empty string.
  ASSERT_EQ(f_chdir(".."), FR_OK);
  EXPECT_EQ(f_getcwd(buf, sizeof buf), FR_OK);
  EXPECT_STREQ(buf, "/SUB");
  ASSERT_EQ(f_chdir(".."), FR_OK);
  EXPECT_EQ(f_getcwd(buf, sizeof buf), FR_OK);
  EXPECT_STREQ(buf, "/");
}

TEST_F(Corner, ReaddirEndsAndSkipsDotsAndLabels) {
  // The label takes an entry of its own in the root directory, which the root listing further down
  // must leave out.
  ASSERT_EQ(f_setlabel("LABEL"), FR_OK);
  DIR d;
  ASSERT_EQ(f_opendir(&d, "SUB"), FR_OK);
  std::vector<std::string> names;
  FILINFO fi{};
  for (;;) {
    ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
    // The end of a directory is not an error: the call returns FR_OK with an empty name, so the
    // name has to be tested after every read.
    if (!fi.fname[0])
      break;
    names.push_back(fi.fname);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DEEP", "IN.TXT"}));
  // A marker value, to show that a read at the end clears the name and leaves the size as it was.
  fi.fsize = 1234;
  for (int i = 0; i < 3; i++) { // the end stays the end; other fields untouched
    ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
    EXPECT_EQ(fi.fname[0], 0);
    EXPECT_EQ(fi.fsize, 1234u);
  }
  ASSERT_EQ(f_readdir(&d, nullptr), FR_OK); // rewind
  ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
  // After the rewind the first entry comes again, although the end had been reached and read
  // several times.
  EXPECT_STREQ(fi.fname, "DEEP");
  ASSERT_EQ(f_closedir(&d), FR_OK);
  // The first close made the object invalid, so a second one is refused.
  EXPECT_EQ(f_closedir(&d), FR_INVALID_OBJECT);
  std::vector<std::string> root;
  // The current directory is still the root, so the empty path lists the root.
  for (const FILINFO &e : list_dir(""))
    root.push_back(e.fname);
  EXPECT_EQ(root, (std::vector<std::string>{"FILE.TXT", "RO.TXT", "SUB", "EMPTY"})); // no label
  char label[24];
  ASSERT_EQ(f_getlabel("", label, nullptr), FR_OK);
  EXPECT_STREQ(label, "LABEL");
  // An empty string removes the label set above. The table has the other case, where there is no
  // label to remove and the result is FR_OK as well.
  ASSERT_EQ(f_setlabel(""), FR_OK);
  ASSERT_EQ(f_getlabel("", label, nullptr), FR_OK);
  EXPECT_STREQ(label, "");
}

TEST_F(Corner, WriteProtectionComesBeforeNames) {
  // Set only now because SetUp has to write its files first. The volume is already mounted;
  // disk_status reports the switch from its next call on, without a new initialization.
  dev->write_protect = true;
  // The name alone would give FR_INVALID_NAME, so this result shows which of the two checks comes
  // first.
  EXPECT_EQ(f_unlink("bad*name"), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_mkdir("X"), FR_WRITE_PROTECTED);
  // FA_OPEN_ALWAYS may create a file, so it counts as a write access even though the file exists
  // and only reading is asked for. The plain FA_READ below passes.
  EXPECT_EQ(open_mode("FILE.TXT", FA_READ | FA_OPEN_ALWAYS), FR_WRITE_PROTECTED);
  EXPECT_EQ(open_mode("FILE.TXT", FA_READ), FR_OK);
  EXPECT_EQ(f_setlabel("X"), FR_WRITE_PROTECTED);
  EXPECT_EQ(f_mkfs("", 1, 0), FR_WRITE_PROTECTED);
}

TEST_F(Corner, NoVolumeRegisteredOrNoCard) {
  FIL f;
  ASSERT_EQ(f_open(&f, "FILE.TXT", FA_READ), FR_OK);
  // Card gone: the open file is invalid, a new call cannot bring the card up.
  dev->present = false;
  // Taken just before the failing call, so that the difference covers this one call and not the
  // grants of SetUp.
  const int released = locks.released;
  EXPECT_EQ(open_mode("FILE.TXT", FA_READ), FR_NOT_READY);
  EXPECT_EQ(locks.released, released + 1); // the grant is given back exactly once
  char buf[4];
  UINT br;
  // The object was opened while the card was present, and its validity is checked again at each
  // use.
  EXPECT_EQ(f_read(&f, buf, 4, &br), FR_INVALID_OBJECT);
  EXPECT_EQ(locks.held, 0);
  // Card back: the remount invalidates old objects too.
  dev->present = true;
  // disk_status answers STA_NOINIT until disk_initialize has run again, so the next call with a
  // path has to mount the volume anew.
  dev->initialized = false;
  EXPECT_EQ(stat("FILE.TXT"), FR_OK);
  // The same file is back on the same card, but an object from before the remount stays unusable
  // for reading and for closing.
  EXPECT_EQ(f_read(&f, buf, 4, &br), FR_INVALID_OBJECT);
  EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
  unmount();
  EXPECT_EQ(stat("FILE.TXT"), FR_NOT_ENABLED);
  EXPECT_EQ(f_mkfs("", 1, 0), FR_NOT_ENABLED);
  // The bad second argument is reported even though no volume is registered, so it is checked
  // before the registration that decides the line above.
  EXPECT_EQ(f_mkfs("", 2, 0), FR_INVALID_PARAMETER);
}

TEST_F(Corner, MountOfBlankMediumAndDelayedMount) {
  // Without its boot sector the medium holds no recognisable volume, while the device itself still
  // works.
  std::memset(dev->sector(0), 0, 512);
  ASSERT_EQ(f_mount(&fs, "", 0), FR_OK); // only registers
  const uint64_t reads = dev->read_calls;
  EXPECT_EQ(dev->read_calls, reads);
  // The mount put off above takes place here, so its error comes out of the first call that needs
  // the volume.
  EXPECT_EQ(stat("FILE.TXT"), FR_NO_FILESYSTEM);
  EXPECT_EQ(f_mount(&fs, "", 1), FR_NO_FILESYSTEM);
  // An unreadable sector 0 must be told apart from a readable one without a file system.
  dev->fail_read.insert(0);
  EXPECT_EQ(f_mount(&fs, "", 1), FR_DISK_ERR);
  // Sector 0 still fails to read, so FR_INVALID_DRIVE shows that the drive is checked before the
  // medium is touched.
  EXPECT_EQ(f_mount(&fs, "1:", 1), FR_INVALID_DRIVE);
  EXPECT_EQ(f_mount(&fs, nullptr, 1), FR_INVALID_DRIVE);
}

} // namespace

namespace {

// A fixed FAT12/16 root holds 512 entries; a FAT32 root grows like any directory.
TEST_F(FatFixture, RootDirectoryLimits) {
  for (bool fat32 : {false, true}) {
    if (fat32)
      make_own_volume(300000, 1, 1);
    else
      make_own_volume(20000);
    mount();
    FIL f;
    // F0 to F511 are short names that take one entry each, so together they use up all 512 entries
    // of the fixed root.
    for (int i = 0; i < 512; i++) {
      const std::string name = "F" + std::to_string(i);
      ASSERT_EQ(f_open(&f, name.c_str(), FA_WRITE | FA_CREATE_NEW), FR_OK) << name;
      ASSERT_EQ(f_close(&f), FR_OK);
    }
    // The next three calls each need one more root entry, so they share one expected result per
    // volume type.
    const FRESULT want = fat32 ? FR_OK : FR_DENIED;
    EXPECT_EQ(f_open(&f, "ONEMORE", FA_WRITE | FA_CREATE_NEW), want);
    if (fat32)
      f_close(&f);
    // A directory also needs a cluster of its own. If a refused call kept one, the check at the
    // end of the round would find it allocated to nothing.
    EXPECT_EQ(f_mkdir("DIR"), want);
    EXPECT_EQ(f_setlabel("LABEL"), want);
    // On FAT32 these are the 512 files, ONEMORE and DIR; the label has an entry but is not listed.
    // On the fixed root none of the three additions took effect.
    EXPECT_EQ(list_dir("/").size(), fat32 ? 514u : 512u);
    // A deleted slot is reused.
    ASSERT_EQ(f_unlink("F7"), FR_OK);
    // Succeeds on both types: in the full fixed root the slot of F7 is the only place left for
    // this name.
    EXPECT_EQ(f_open(&f, "AGAIN", FA_WRITE | FA_CREATE_NEW), FR_OK);
    f_close(&f);
    // The volume is released before the image is checked, and before the next round replaces it.
    unmount();
    const FsckResult r = fsck();
    EXPECT_TRUE(r.clean()) << r.output;
  }
}

} // namespace
