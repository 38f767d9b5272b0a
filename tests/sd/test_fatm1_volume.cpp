// The driver under the FAT library on card images made and judged by the
// real FAT tools: files land on the card, and a card swapped while the
// volume stays mounted is never written with the first card's cached state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FATM1.h"
#include "fat1_card.h"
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

namespace {

/* The shell's copy: both files open, then the data moves. */
FRESULT CopyFile(const char *from, const char *to) {
  FIL src{}, dst{}; // zeroed: the bytes behind the end of the file land on the card
  FRESULT r = f_open(&src, from, FA_READ);
  if (r != FR_OK)
    return r;
  r = f_open(&dst, to, FA_CREATE_ALWAYS | FA_WRITE);
  if (r != FR_OK) {
    (void)f_close(&src);
    return r;
  }
  char buf[64];
  UINT n = 0;
  do {
    r = f_read(&src, buf, sizeof buf, &n);
    UINT w = 0;
    if (r == FR_OK && n > 0)
      r = f_write(&dst, buf, n, &w);
  } while (r == FR_OK && n > 0);
  const FRESULT c1 = f_close(&src);
  const FRESULT c2 = f_close(&dst);
  return r != FR_OK ? r : (c1 != FR_OK ? c1 : c2);
}

FRESULT ReadFile(const char *name, std::string *text) {
  FIL f;
  FRESULT r = f_open(&f, name, FA_READ);
  if (r != FR_OK)
    return r;
  char buf[64];
  UINT n = 0;
  text->clear();
  do {
    r = f_read(&f, buf, sizeof buf, &n);
    text->append(buf, r == FR_OK ? n : 0);
  } while (r == FR_OK && n > 0);
  const FRESULT c = f_close(&f);
  return r != FR_OK ? r : c;
}

} // namespace

// A card whose bring-up failed once (a command it did not answer) and came
// back in: the first command after the failed mount works, or fails without
// leaving anything on the card; the one after it works.
TEST_F(FatM1VolumeTest, CommandAfterAFailedBringUp) {
  simsd::SetTiming(true);
  const std::string a = Image("a.img", 16384, "-F 16");
  for (int cmd : {2, 3, 7, 55}) {
    for (bool copy : {true, false}) {
      SCOPED_TRACE("command " + std::to_string(cmd) + (copy ? ", copy" : ", print"));
      Insert(a);
      ShellPass();
      ASSERT_EQ(WriteFile("SRC.TXT", "the source\n"), FR_OK);
      f_unlink("DST.TXT");
      simsd::RemoveCard();
      ShellPass();
      ASSERT_FALSE(mounted_);
      simsd::InjectFault({simsd::Fault::NoResponse, cmd, -1, 0, 1});
      ASSERT_TRUE(simsd::InsertCard());
      ShellPass();
      // The first command mounts the volume: the bring-up fails.
      FILINFO fi;
      std::string text;
      const FRESULT first = copy ? CopyFile("SRC.TXT", "DST.TXT") : ReadFile("SRC.TXT", &text);
      if (first != FR_OK && copy) {
        EXPECT_EQ(f_stat("DST.TXT", &fi), FR_NO_FILE) << "first copy: " << first;
      }
      const FRESULT second = copy ? CopyFile("SRC.TXT", "DST.TXT") : ReadFile("SRC.TXT", &text);
      EXPECT_EQ(second, FR_OK) << "first: " << first;
      if (copy) {
        EXPECT_EQ(ReadFile("DST.TXT", &text), FR_OK);
      }
      EXPECT_EQ(text, "the source\n") << "first: " << first;
      simsd::ClearFaults();
      simsd::RemoveCard();
      ShellPass();
    }
  }
}

namespace {

/* A card image formatted by mkfs.fat, in memory, with SRC.TXT on it. */
std::vector<uint8_t> FormattedImage(const std::string &dir, bool highCapacity) {
  const std::string path = dir + "/pristine.img";
  // FAT32 on the high-capacity card, as on a real one: its FSInfo sector
  // sits at sector 1.
  const std::string mkfs = highCapacity ? "mkfs.fat -C -F 32 -s 1 " + path + " 65536"
                                        : "mkfs.fat -C -F 16 " + path + " 16384";
  int st = 0;
  std::string out = Shell("rm -f " + path + " && " + mkfs, &st);
  EXPECT_EQ(st, 0) << out;
  out = Shell("printf 'the source\\n' > " + dir + "/src.txt && mcopy -i " + path + " " + dir +
                  "/src.txt ::SRC.TXT",
              &st);
  EXPECT_EQ(st, 0) << out;
  const std::string bytes = e2e::FileBytes(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

/* The sectors in which two images differ, for the failure message. The
   card's programming of the last written block is let finish first. */
std::string Differences(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  simsd::AdvanceTime(100000);
  const auto view = [](const std::vector<uint8_t> &v) {
    return std::string_view(reinterpret_cast<const char *>(v.data()), v.size());
  };
  return e2e::ChangedSectors(view(a), view(b));
}

} // namespace

// The card ignores one command of its bring-up, once. The command of the
// shell that mounts the volume then fails as "not ready" and writes nothing
// anywhere on the card; the next one works and makes exactly what it makes
// on a card without the fault. A command the bring-up can do without is no
// failure: the command works as on a card without the fault.
TEST_F(FatM1VolumeTest, BringUpFailureTable) {
  simsd::SetTiming(true);
  enum Outcome { Fails, Works, NotSent };
  struct Step {
    int index;     // command index the card ignores
    unsigned skip; // earlier commands of that index that pass
    const char *what;
    Outcome standard, high; // on a standard- and a high-capacity card
  };
  // The bring-up in the order its commands go out (the card answers the
  // first three polls of its power-up busy).
  const Step steps[] = {
      {0, 0, "reset", Works, Works},               // the card is still idle from insertion
      {8, 0, "interface condition", Works, Fails}, // taken for a version-1 card
      {55, 0, "first application prefix", Fails, Fails},
      {41, 0, "first operating condition", Fails, Fails},
      {55, 2, "application prefix of a later poll", Fails, Fails},
      {41, 3, "operating condition, ready", Fails, Fails},
      {2, 0, "identification", Fails, Fails},
      {3, 0, "relative address", Fails, Fails},
      {7, 0, "selection", Fails, Fails},
      {7, 1, "deselection for the card's description", Fails, Fails},
      {9, 0, "card-specific data", Fails, Fails},
      {7, 2, "selection again", Fails, Fails},
      {55, 4, "application prefix of the configuration register", Fails, Fails},
      {51, 0, "configuration register", Fails, Fails},
      {6, 0, "switch function check", Fails, Fails},
      {16, 0, "block length", Fails, NotSent},
      {55, 5, "application prefix of the bus width", Fails, Fails},
      {6, 1, "bus width", Fails, Fails},
      {6, 2, "switch to high speed", Fails, Fails},
  };
  struct Op {
    const char *name;
    FRESULT (*run)();
  };
  const Op ops[] = {
      {"mkdir", [] { return f_mkdir("NEWDIR"); }},
      {"copy", [] { return CopyFile("SRC.TXT", "DST.TXT"); }},
      {"create",
       [] {
         FIL f;
         FRESULT r = f_open(&f, "NEW.TXT", FA_CREATE_NEW);
         return r != FR_OK ? r : f_close(&f);
       }},
  };
  for (bool high : {false, true}) {
    const std::vector<uint8_t> pristine = FormattedImage(dir_, high);
    ASSERT_FALSE(pristine.empty());
    simsd::MemoryStore *store = nullptr;
    auto insert = [&](const std::vector<uint8_t> &image) {
      auto s = std::make_unique<simsd::MemoryStore>(image.size());
      s->Bytes() = image;
      store = s.get();
      simsd::LoadStore(std::move(s), simsd::CardConfig{.highCapacity = high});
      ASSERT_TRUE(simsd::InsertCard());
      ShellPass();
      ASSERT_TRUE(mounted_);
    };
    auto pull = [&] {
      simsd::RemoveCard();
      ShellPass();
      ASSERT_FALSE(mounted_);
      simsd::UnloadCard();
    };
    for (const Op &op : ops) {
      // What the command makes on a card without the fault.
      insert(pristine);
      ASSERT_EQ(op.run(), FR_OK) << op.name;
      ASSERT_NE(Differences(store->Bytes(), pristine), "");
      const std::vector<uint8_t> made = store->Bytes();
      pull();
      for (const Step &s : steps) {
        const Outcome expected = high ? s.high : s.standard;
        if (expected == NotSent)
          continue;
        SCOPED_TRACE(std::string(high ? "high" : "standard") + " capacity, " + op.name + ", " +
                     s.what + " (command " + std::to_string(s.index) + ", after " +
                     std::to_string(s.skip) + ")");
        insert(pristine);
        simsd::InjectFault({simsd::Fault::NoResponse, s.index, -1, s.skip, 1});
        const FRESULT first = op.run();
        EXPECT_EQ(simsd::Card()->PendingFaults(), 0u) << "the bring-up never sent the command";
        if (expected == Fails) {
          EXPECT_EQ(first, FR_NOT_READY);
          EXPECT_EQ(Differences(store->Bytes(), pristine), "");
          EXPECT_EQ(op.run(), FR_OK) << "the next command";
        } else {
          EXPECT_EQ(first, FR_OK);
        }
        EXPECT_EQ(Differences(store->Bytes(), made), "");
        std::string text;
        EXPECT_EQ(ReadFile("SRC.TXT", &text), FR_OK);
        EXPECT_EQ(text, "the source\n");
        simsd::ClearFaults();
        pull();
      }
    }
  }
}
