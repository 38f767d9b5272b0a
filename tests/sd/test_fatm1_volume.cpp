// The driver under the FAT library on card images made and judged by the
// real FAT tools: files land on the card, and a card swapped while the
// volume stays mounted is never written with the first card's cached state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FATM1.h"
#include "SimSd.h"
#include "TMOUT1.h"
#include "fake_board.h"
#include "ff.h"

extern "C" {
DWORD get_fattime(void) {
  return (static_cast<DWORD>(2024 - 1980) << 25) | (6u << 21) | (1u << 16);
}
int ff_cre_syncobj(BYTE, _SYNC_t *sobj) {
  *sobj = reinterpret_cast<_SYNC_t>(1);
  return 1;
}
int ff_req_grant(_SYNC_t) { return 1; }
void ff_rel_grant(_SYNC_t) {}
int ff_del_syncobj(_SYNC_t) { return 1; }
}

namespace {

std::string Shell(const std::string &cmd, int *status = nullptr) {
  std::string out;
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  char buf[256];
  while (p && fgets(buf, sizeof buf, p))
    out += buf;
  int st = p ? pclose(p) : -1;
  if (status)
    *status = WEXITSTATUS(st);
  return out;
}

class FatM1VolumeTest : public ::testing::Test {
protected:
  void SetUp() override {
    char t[] = "/tmp/fatm1volXXXXXX";
    dir_ = mkdtemp(t);
    fakeboard::FreshBoard();
    ASSERT_EQ(FATM1_Init(NULL), ERR_OK);
    ShellPass(); // power-up with the slot empty
  }
  void TearDown() override {
    f_mount(nullptr, "", 0);
    mounted_ = false;
    simsd::UnloadCard();
    Shell("rm -rf " + dir_);
  }
  std::string Image(const std::string &name, unsigned kib, const std::string &mkfsArgs) {
    const std::string path = dir_ + "/" + name;
    int st = 0;
    std::string out =
        Shell("mkfs.fat -C " + mkfsArgs + " " + path + " " + std::to_string(kib), &st);
    EXPECT_EQ(st, 0) << out;
    return path;
  }
  void Insert(const std::string &path) {
    std::string err;
    ASSERT_TRUE(simsd::LoadImage(path, simsd::CardKind::Auto, simsd::CardConfig{}, &err)) << err;
    ASSERT_TRUE(simsd::InsertCard());
  }
  // One pass of the shell's card check: the volume follows the slot.
  void ShellPass() {
    const bool present = FATM1_CardPresent();
    if (!mounted_ && present) {
      ASSERT_EQ(f_mount(&fs_, "", 0), FR_OK);
      mounted_ = true;
    } else if (mounted_ && !present) {
      ASSERT_EQ(f_mount(nullptr, "", 0), FR_OK);
      mounted_ = false;
    }
  }
  static FRESULT WriteFile(const char *name, const std::string &text) {
    FIL f;
    FRESULT r = f_open(&f, name, FA_CREATE_ALWAYS | FA_WRITE);
    if (r != FR_OK)
      return r;
    UINT bw = 0;
    r = f_write(&f, text.data(), static_cast<UINT>(text.size()), &bw);
    FRESULT c = f_close(&f);
    return r != FR_OK ? r : c;
  }
  std::string dir_;
  FATFS fs_{};
  bool mounted_ = false;
};

} // namespace

TEST_F(FatM1VolumeTest, CardSwappedUnderAMountedVolume) {
  const std::string a = Image("a.img", 16384, "-F 16");
  const std::string b = Image("b.img", 65536, "-F 32 -s 1");
  // The second card already holds files of its own.
  Shell("echo keep me > " + dir_ + "/keep.txt && mcopy -i " + b + " " + dir_ +
        "/keep.txt ::KEEP.TXT");

  Insert(a);
  ShellPass();
  ASSERT_TRUE(mounted_);
  ASSERT_EQ(WriteFile("A.TXT", "written to card A\n"), FR_OK);

  // Removed and another card inserted between two passes: the volume stays
  // registered.
  simsd::RemoveCard();
  Insert(b);
  ShellPass();
  ASSERT_TRUE(mounted_);
  // The first command after the swap fails without touching card B; the
  // next one finds the volume mounted afresh from card B.
  EXPECT_NE(WriteFile("B.TXT", "written to card B\n"), FR_OK);
  EXPECT_EQ(WriteFile("B.TXT", "written to card B\n"), FR_OK);
  simsd::UnloadCard();

  int st = 0;
  std::string out = Shell("fsck.fat -n " + b, &st);
  EXPECT_EQ(st, 0) << out;
  out = Shell("fsck.fat -n " + a, &st);
  EXPECT_EQ(st, 0) << out;
  EXPECT_EQ(Shell("mtype -i " + a + " ::A.TXT"), "written to card A\n");
  EXPECT_EQ(Shell("mtype -i " + b + " ::B.TXT"), "written to card B\n");
  EXPECT_EQ(Shell("mtype -i " + b + " ::KEEP.TXT"), "keep me\n");
  EXPECT_NE(Shell("mtype -i " + b + " ::A.TXT").find("not found"), std::string::npos);
}

TEST_F(FatM1VolumeTest, SameCardBackAfterRemoval) {
  const std::string a = Image("a.img", 16384, "-F 16");
  Insert(a);
  ShellPass();
  ASSERT_TRUE(mounted_);
  ASSERT_EQ(WriteFile("ONE.TXT", "one\n"), FR_OK);
  simsd::RemoveCard();
  ASSERT_TRUE(simsd::InsertCard());
  ShellPass();
  EXPECT_EQ(WriteFile("TWO.TXT", "two\n"), FR_OK); // no command fails
  // The usual way: out, a pass, in again, a pass; no command fails.
  simsd::RemoveCard();
  ShellPass();
  EXPECT_FALSE(mounted_);
  ASSERT_TRUE(simsd::InsertCard());
  ShellPass();
  EXPECT_EQ(WriteFile("THREE.TXT", "three\n"), FR_OK);
  simsd::UnloadCard();
  int st = 0;
  std::string out = Shell("fsck.fat -n " + a, &st);
  EXPECT_EQ(st, 0) << out;
  EXPECT_EQ(Shell("mtype -i " + a + " ::ONE.TXT"), "one\n");
  EXPECT_EQ(Shell("mtype -i " + a + " ::TWO.TXT"), "two\n");
  EXPECT_EQ(Shell("mtype -i " + a + " ::THREE.TXT"), "three\n");
}
