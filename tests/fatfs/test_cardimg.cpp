// The card-image formatter, linked next to a second FAT library and disk
// layer (this test's): both must work side by side.
#include "cardimg.h"
#include "fixture.h"

using namespace fattest;

namespace {

struct ImgCase {
  const char *name;
  uint64_t bytes;
  int type;
  int partitioned;
  bool ok;
  // Compared only when ok is true; the rejected cases return before the mount and leave it 0.
  BYTE fs_type;
};

const ImgCase kImgCases[] = {
    {"auto_64MiB", 64ull << 20, 0, 0, true, FS_FAT16},
    {"auto_small", 100 << 10, 0, 0, true, FS_FAT12},
    {"fat12", 4ull << 20, 12, 0, true, FS_FAT12},
    {"fat16_partitioned", 40ull << 20, 16, 1, true, FS_FAT16},
    {"fat32", 64ull << 20, 32, 0, true, FS_FAT32},
    {"fat32_partitioned", 300ull << 20, 32, 1, true, FS_FAT32},
    {"fat32_too_small", 8ull << 20, 32, 0, false, 0},
    {"fat12_too_large", 1ull << 30, 12, 0, false, 0},
    {"size_not_sectors", 1000000 + 1, 0, 0, false, 0},
};

class CardImg : public FatFixture, public ::testing::WithParamInterface<ImgCase> {};

TEST_P(CardImg, FormatsCheckableVolumes) {
  const ImgCase &c = GetParam();
  char err[200] = "";
  ASSERT_EQ(cardimg_format(img_path.c_str(), c.bytes, c.type, c.partitioned, err, sizeof err),
            c.ok ? 1 : 0)
      << err;
  if (!c.ok) {
    EXPECT_NE(err[0], 0);
    return;
  }
  const uint64_t off = c.partitioned ? 63 * 512 : 0;
  const FsckResult r = fsck_fat(img_path, off);
  EXPECT_TRUE(r.clean()) << r.output;
  // Our own library (the test's disk layer) mounts it too.
  FileDevice file(img_path);
  attach(&file);
  ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
  EXPECT_EQ(fs.fs_type, c.fs_type);
  ASSERT_EQ(write_file("HELLO.TXT", "hello"), FR_OK);
  unmount();
  attach(nullptr);
  char report[400];
  EXPECT_EQ(cardimg_check(img_path.c_str(), report, sizeof report, nullptr), 1) << report;
  EXPECT_NE(std::string(report).find("1 files (5 bytes)"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Images, CardImg, ::testing::ValuesIn(kImgCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FatFixture, CardImgCheckReportsDamage) {
  ASSERT_EQ(cardimg_format(img_path.c_str(), 4 << 20, 0, 0, nullptr, 0), 1);
  {
    FileDevice file(img_path);
    attach(&file);
    mount();
    ASSERT_EQ(write_file("A.BIN", pattern(5000)), FR_OK);
    unmount();
    attach(nullptr);
  }
  // Cut A.BIN's chain after its first cluster: its size promises more.
  RamDevice d = RamDevice::from_file(img_path);
  attach(&d);
  mount();
  FILINFO fi;
  ASSERT_EQ(f_stat("A.BIN", &fi), FR_OK);
  FIL f;
  ASSERT_EQ(f_open(&f, "A.BIN", FA_READ), FR_OK);
  const DWORD c = f.obj.sclust;
  ASSERT_EQ(f_close(&f), FR_OK);
  unmount();
  attach(nullptr);
  uint8_t *fat = d.sector(fs.fatbase);
  uint8_t *e = fat + c + c / 2; // the 12-bit entry of cluster c becomes "free"
  if (c & 1) {
    e[0] &= 0x0F;
    e[1] = 0;
  } else {
    e[0] = 0;
    e[1] &= 0xF0;
  }
  d.save(img_path);
  char report[400];
  EXPECT_EQ(cardimg_check(img_path.c_str(), report, sizeof report, nullptr), 0);
  EXPECT_NE(std::string(report).find("A.BIN"), std::string::npos) << report;
  EXPECT_EQ(cardimg_check(scratch.path("missing.img").c_str(), report, sizeof report, nullptr), 0);
}

} // namespace
