// FAT1 parts that need no card: result texts, time stamps, drive texts,
// report lines, the listing line, and the command parser's argument checks
// that end before the FAT library is asked.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "FAT1.h"
#include "FAT1_Internal.h"
#include "TmDt1.h"
#include "support/fake_card.h"
#include "../e2e/transcripts.h"

namespace {

std::string out;
std::string err;
void OutFn(uint8_t c) { out.push_back(static_cast<char>(c)); }
void ErrFn(uint8_t c) { err.push_back(static_cast<char>(c)); }
const CLS1_StdIOType io = {nullptr, OutFn, ErrFn, nullptr};

uint8_t *U(const char *s) { return reinterpret_cast<uint8_t *>(const_cast<char *>(s)); }

class Fat1 : public ::testing::Test {
protected:
  void SetUp() override {
    out.clear();
    err.clear();
  }
};

TEST(Fat1Texts, FResultTableCoversEveryIntegerAndFallsBack) {
  const struct {
    int code;
    const char *want;
  } cases[] = {
      {0, "Succeeded"},
      {1, "A hard error occurred in the low level disk I/O layer"},
      {4, "Could not find the file"},
      {7, "Access denied due to prohibited access or directory full"},
      {8, "Access denied due to prohibited access"},
      {12, "The volume has no work area"},
      {15, "Could not get a grant to access the volume within defined period"},
      {17, "LFN working buffer could not be allocated"},
      {18, "Number of open files > _FS_SHARE"},
      {19, "*error*"}, // FR_INVALID_PARAMETER has no text of its own
      {20, "*error*"},
      {-1, "*error*"},
      {INT_MIN, "*error*"},
      {INT_MAX, "*error*"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(FAT1_errFResultMsg(c.code), c.want) << c.code;
  }
}

TEST(Fat1Texts, DResultTableCoversEveryIntegerAndFallsBack) {
  const struct {
    int code;
    const char *want;
  } cases[] = {
      {0, "Successful"},        {1, "R/W Error"}, {2, "Write Protected"}, {3, "Not Ready"},
      {4, "Invalid Parameter"}, {5, "*error*"},   {-1, "*error*"},        {INT_MIN, "*error*"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(FAT1_errDResultMsg(c.code), c.want) << c.code;
  }
}

TEST(Fat1Time, PacksClockIntoFatTimeStamp) {
  struct Case {
    TIMEREC t;
    DATEREC d;
    uint32_t year, month, day, hour, min, sec2;
  };
  const Case cases[] = {
      {{1, 2, 3, 0}, {2013, 1, 1}, 33, 1, 1, 1, 2, 1},    // the clock's start value
      {{1, 2, 59, 99}, {2013, 1, 1}, 33, 1, 1, 1, 2, 29}, // seconds halve downwards, minute stays
      {{1, 2, 32, 0}, {2013, 1, 1}, 33, 1, 1, 1, 2, 16},
      {{23, 59, 58, 0}, {2107, 12, 31}, 127, 12, 31, 23, 59, 29},
      {{0, 0, 0, 0}, {1980, 1, 1}, 0, 1, 1, 0, 0, 0},
  };
  for (const auto &c : cases) {
    TIMEREC t = c.t;
    DATEREC d = c.d;
    ASSERT_EQ(TmDt1_SetSWTimeDate(&t, &d), ERR_OK);
    const uint32_t v = FAT1_get_fattime();
    EXPECT_EQ(v >> 25, c.year);
    EXPECT_EQ((v >> 21) & 0x0F, c.month);
    EXPECT_EQ((v >> 16) & 0x1F, c.day);
    EXPECT_EQ((v >> 11) & 0x1F, c.hour);
    EXPECT_EQ((v >> 5) & 0x3F, c.min);
    EXPECT_EQ(v & 0x1F, c.sec2);
    EXPECT_EQ(get_fattime(), v) << "the library's hook gives the same stamp";
  }
  (void)TmDt1_Init();
}

TEST(Fat1Drive, DriveTextToNumber) {
  const struct {
    const char *text;
    uint8_t want;
  } cases[] = {
      {nullptr, 0}, {"", 0},   {"0", 0},     {"1", 1},    {"  7", 7},
      {"abc", 0},   {"-1", 0}, {"255", 255}, {"1000", 0}, // four digits cannot be read
  };
  for (const auto &c : cases) {
    EXPECT_EQ(fat1::StrToDriveNumber(c.text ? U(c.text) : nullptr), c.want)
        << (c.text ? c.text : "(null)");
  }
}

TEST_F(Fat1, OtherDrivesAreAnsweredWithoutTheDriver) {
  const int before = test_card::driverCalls;
  EXPECT_FALSE(FAT1_isDiskPresent(U("1")));
  EXPECT_TRUE(FAT1_isWriteProtected(U("1")));
  EXPECT_TRUE(FAT1_isWriteProtected(U("9")));
  EXPECT_EQ(disk_status(1), STA_NOINIT);
  EXPECT_EQ(disk_initialize(1), STA_NOINIT);
  uint8_t buf[512];
  EXPECT_EQ(disk_read(1, buf, 0, 1), RES_PARERR);
  EXPECT_EQ(disk_write(1, buf, 0, 1), RES_PARERR);
  EXPECT_EQ(disk_ioctl(1, CTRL_SYNC, nullptr), RES_PARERR);
  EXPECT_EQ(test_card::driverCalls, before) << "nothing was forwarded to the card driver";
  EXPECT_TRUE(FAT1_isDiskPresent(nullptr)) << "drive 0 asks the driver";
  EXPECT_EQ(test_card::driverCalls, before + 1);
}

TEST_F(Fat1, ErrorLinesGoToStdErrOnly) {
  fat1::FatFsFResultMsg(U("unlink failed"), FR_NO_FILE, &io);
  fat1::FatFsFResultMsg(U("x"), static_cast<FRESULT>(19), &io);
  fat1::FatFsDResultMsg(U("disk_read failed"), RES_ERROR, &io);
  fat1::CmdUsageError(U("copy a"), U("copy srcFileName dstFileName"), &io);
  EXPECT_EQ(out, "");
  EXPECT_EQ(
      err,
      "ERROR: unlink failed: (4) Could not find the file\r\n"
      "ERROR: x: (19) *error*\r\n"
      "ERROR: disk_read failed: (1) R/W Error\r\n"
      "*** error while reading command: copy a\r\n*** Usage: copy srcFileName dstFileName\r\n");
}

TEST_F(Fat1, NullChannelPrintsNothing) {
  fat1::FatFsFResultMsg(U("m"), FR_DISK_ERR, nullptr);
  fat1::CmdUsageError(U("c"), U("u"), nullptr);
  const uint8_t b[2] = {'a', 'b'};
  fat1::PrintInASCII(b, 2, 16, '.', '-', nullptr);
  FILINFO fi{};
  fat1::PrintDirEntry(&fi, nullptr);
  EXPECT_EQ(out + err, "");
}

TEST_F(Fat1, CharacterColumnOfHexDump) {
  const uint8_t bytes[16] = {'A', 0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF,
                             'z', '0',  '~',  '\r', '\n', 'q',  ' ',  '.'};
  const struct {
    size_t n;
    size_t lineLen;
    const char *want;
  } cases[] = {
      {16, 16, " A.. ~\x7f..z0~..q ."},
      {3, 16, " A..-------------"},
      {0, 16, " ----------------"},
      {5, 3, " A.. ~"}, // more bytes than the line: no filler
  };
  for (const auto &c : cases) {
    out.clear();
    fat1::PrintInASCII(bytes, c.n, c.lineLen, '.', '-', &io);
    EXPECT_EQ(out, c.want) << c.n;
  }
  EXPECT_EQ(err, "");
}

TEST_F(Fat1, ListingLineColumns) {
  auto date = [](unsigned y, unsigned m, unsigned d) {
    return static_cast<WORD>(((y - 1980) << 9) | (m << 5) | d);
  };
  auto time = [](unsigned h, unsigned m, unsigned s) {
    return static_cast<WORD>((h << 11) | (m << 5) | (s / 2));
  };
  struct Case {
    DWORD size;
    WORD fdate, ftime;
    BYTE attr;
    const char *name;
    const char *want;
  };
  const Case cases[] = {
      {1234, date(2013, 1, 1), time(1, 2, 3), AM_ARC, "A.TXT",
       "----A 2013-01-01 01:02       1234 A.TXT\r\n"},
      {0, date(2013, 1, 1), time(1, 2, 3), AM_DIR, "SUB",
       "D---- 2013-01-01 01:02          0 SUB\r\n"},
      {4294967295u, date(2107, 12, 31), time(23, 59, 58), AM_RDO | AM_HID | AM_SYS | AM_ARC,
       "12345678.ABC", "-RHSA 2107-12-31 23:59 4294967295 12345678.ABC\r\n"},
      {7, 0, 0, 0, "ZERO", "----- 1980-00-00 00:00          7 ZERO\r\n"},
  };
  for (const auto &c : cases) {
    FILINFO fi{};
    fi.fsize = c.size;
    fi.fdate = c.fdate;
    fi.ftime = c.ftime;
    fi.fattrib = c.attr;
    std::strcpy(fi.fname, c.name);
    out.clear();
    fat1::PrintDirEntry(&fi, &io);
    EXPECT_EQ(out, c.want);
  }
}

// Argument errors end before the library is asked, so no card is needed.
TEST_F(Fat1, UsageErrorsAndRefusedLongNames) {
  struct Case {
    const char *cmd;
    const char *wantErr;
  };
  const Case cases[] = {
      {"FAT1 copy a",
       "*** error while reading command: copy a\r\n*** Usage: copy srcFileName dstFileName\r\n"},
      {"FAT1 copy \"a b", "*** error while reading command: copy \"a b\r\n*** Usage: copy "
                          "srcFileName dstFileName\r\n"},
      {"FAT1 rename a", "*** error while reading command: rename a\r\n*** Usage: rename "
                        "srcFileName dstFileName\r\n"},
      {"FAT1 delete \"x",
       "*** error while reading command: delete \"x\r\n*** Usage: delete fileName\r\n"},
      {"FAT1 create \"x",
       "*** error while reading command: create \"x\r\n*** Usage: create fileName\r\n"},
      {"FAT1 mkdir \"x",
       "*** error while reading command: mkdir \"x\r\n*** Usage: mkdir directoryName\r\n"},
      {"FAT1 print \"x",
       "*** error while reading command: print \"x\r\n*** Usage: print fileName\r\n"},
      {"FAT1 printhex \"x",
       "*** error while reading command: printhex \"x\r\n*** Usage: printhex fileName\r\n"},
      {"FAT1 printsector abc",
       "*** error while reading command: printsector abc\r\n*** Usage: printsector <number>\r\n"},
      {"FAT1 printsector 12345678901", "*** error while reading command: printsector "
                                       "12345678901\r\n*** Usage: printsector <number>\r\n"},
      {"FAT1 cd \"x", "reading directory name failed!\r\n"},
      {"FAT1 dir \"x", "reading directory name failed!\r\n"},
      // A name cut to 12 characters could name another file: refused where the card changes.
      {"FAT1 delete abcdefgh.txtx",
       "*** error while reading command: delete abcdefgh.txtx\r\n*** Usage: delete fileName\r\n"},
      {"FAT1 create abcdefgh.txtx",
       "*** error while reading command: create abcdefgh.txtx\r\n*** Usage: create fileName\r\n"},
      {"FAT1 mkdir abcdefghijklm", "*** error while reading command: mkdir abcdefghijklm\r\n*** "
                                   "Usage: mkdir directoryName\r\n"},
      {"FAT1 copy a.txt abcdefgh.txtx",
       "*** error while reading command: copy a.txt abcdefgh.txtx\r\n*** Usage: copy srcFileName "
       "dstFileName\r\n"},
      {"FAT1 rename abcdefgh.txtx b", "*** error while reading command: rename abcdefgh.txtx "
                                      "b\r\n*** Usage: rename srcFileName dstFileName\r\n"},
      {"FAT1 rename a \"abcdefgh.txt \"",
       "*** error while reading command: rename a \"abcdefgh.txt \"\r\n*** Usage: rename "
       "srcFileName dstFileName\r\n"},
      // A quoted blank would end the path early and act on "a": refused where the card changes.
      {"FAT1 delete \"a b\"",
       "*** error while reading command: delete \"a b\"\r\n*** Usage: delete fileName\r\n"},
      {"FAT1 create \"a\tb\"",
       "*** error while reading command: create \"a\tb\"\r\n*** Usage: create fileName\r\n"},
      {"FAT1 mkdir \"d x\"",
       "*** error while reading command: mkdir \"d x\"\r\n*** Usage: mkdir directoryName\r\n"},
      {"FAT1 copy a.txt \"b c\"", "*** error while reading command: copy a.txt \"b c\"\r\n*** "
                                  "Usage: copy srcFileName dstFileName\r\n"},
      {"FAT1 rename \"a b\" c", "*** error while reading command: rename \"a b\" c\r\n*** Usage: "
                                "rename srcFileName dstFileName\r\n"},
  };
  for (const auto &c : cases) {
    out.clear();
    err.clear();
    bool handled = FALSE;
    EXPECT_EQ(FAT1_ParseCommand(U(c.cmd), &handled, &io), ERR_FAILED) << c.cmd;
    EXPECT_TRUE(handled) << c.cmd;
    EXPECT_EQ(err, c.wantErr) << c.cmd;
    EXPECT_EQ(out, "") << c.cmd;
  }
}

TEST_F(Fat1, LinesOutsideTheGroupAreLeftAlone) {
  for (const char *cmd :
       {"FAT1 delete", "FAT1 copy", "FAT1 print", "FAT1 diskinfo ", "FAT1 benchmark x", "FAT1",
        "fat1 dir", "HELP", " help", "FRTOS1 help", ""}) {
    bool handled = FALSE;
    EXPECT_EQ(FAT1_ParseCommand(U(cmd), &handled, &io), ERR_OK) << cmd;
    EXPECT_FALSE(handled) << cmd;
  }
  EXPECT_EQ(out + err, "");
}

TEST_F(Fat1, HelpSection) {
  const std::string &want = e2e::kFat1Help;
  for (const char *cmd : {"help", "FAT1 help"}) {
    out.clear();
    bool handled = FALSE;
    EXPECT_EQ(FAT1_ParseCommand(U(cmd), &handled, &io), ERR_OK);
    EXPECT_TRUE(handled);
    EXPECT_EQ(out, want);
  }
  EXPECT_EQ(err, "");
}

} // namespace
