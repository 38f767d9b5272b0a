// f_mkfs: layouts of every size class, accepted by fsck.fat and mtools and
// mounted by the library with the true sector count.
#include "fixture.h"

using namespace fattest;

namespace {

// One f_mkfs call and the volume it must give. When res is not FR_OK the test stops after that
// call, so the later fields stay 0.
struct MkfsCase {
  const char *name;
  DWORD sectors;
  BYTE sfd;
  // Passed straight to f_mkfs. The table pins down two units: 8 gives 8 sectors per cluster, and
  // so does 4096, taken as bytes.
  UINT au;
  DWORD block; // erase block answer
  FRESULT res;
  BYTE fs_type;
  // Expected sectors per cluster; 0 skips the check.
  WORD csize;
  DWORD clusters; // 0: not checked
};

// The cluster counts follow from the sizes. In "smallest", 128 sectors less 34 ahead of the data
// leave 94 one-sector clusters. In "fat32_2GiB", 65527 clusters of 64 sectors take 4193728 of
// 4194304 sectors, just above the FAT16 limit.
const MkfsCase kMkfsCases[] = {
    {"too_small", 127, 1, 0, 1, FR_DISK_ERR, 0, 0, 0},
    {"smallest", 128, 1, 0, 1, FR_OK, FS_FAT12, 1, 94},
    {"fat12_16MiB", 32768, 1, 0, 1, FR_OK, FS_FAT12, 16, 2045},
    {"fat16_64MiB", 131072, 1, 0, 1, FR_OK, FS_FAT16, 4, 0},
    {"sfd_exactly_65536", 65536, 1, 0, 1, FR_OK, FS_FAT12, 32, 0},
    {"fat16_1GiB", 2097152, 1, 0, 1, FR_OK, FS_FAT16, 64, 0},
    {"fat32_2GiB", 4194304, 1, 0, 1, FR_OK, FS_FAT32, 64, 65527},
    {"fat32_small_clusters", 300000, 1, 512, 1, FR_OK, FS_FAT32, 1, 0},
    {"fdisk_fat12", 20000, 0, 0, 1, FR_OK, FS_FAT12, 0, 0},
    {"fdisk_fat16_64MiB", 131072, 0, 0, 1, FR_OK, FS_FAT16, 4, 0},
    {"fdisk_fat32", 300000, 0, 1, 1, FR_OK, FS_FAT32, 1, 0},
    {"aligned_fat16", 131072, 1, 0, 128, FR_OK, FS_FAT16, 4, 0},
    {"aligned_fat32", 300000, 1, 1, 64, FR_OK, FS_FAT32, 1, 0},
    {"block_not_power_of_two", 131072, 1, 0, 96, FR_OK, FS_FAT16, 4, 0},
    {"au_in_sectors", 131072, 1, 8, 1, FR_OK, FS_FAT16, 8, 0},
    {"au_bytes_4096", 131072, 1, 4096, 1, FR_OK, FS_FAT16, 8, 0},
    {"au_not_power_of_two_is_auto", 131072, 1, 3, 1, FR_OK, FS_FAT16, 4, 0},
    {"au_256_is_128_sectors", 4194304, 1, 256, 1, FR_OK, FS_FAT16, 128, 0},
    {"type_boundary_aborts", 4096, 1, 1, 1, FR_MKFS_ABORTED, 0, 0, 0},
    {"bad_sfd", 131072, 2, 0, 1, FR_INVALID_PARAMETER, 0, 0, 0},
};

class Mkfs : public FatFixture, public ::testing::WithParamInterface<MkfsCase> {};

TEST_P(Mkfs, MakesVolumesThatMountAndPassFsck) {
  const MkfsCase &c = GetParam();
  // A sparse image file, so that the gigabyte cases cost little.
  ASSERT_EQ(run("rm -f " + quote(img_path) + " && truncate -s " +
                std::to_string(uint64_t(c.sectors) * 512) + " " + quote(img_path)),
            0);
  FileDevice file(img_path);
  file.block_size = c.block;
  attach(&file);
  // Option 0 registers the work area without reading the disk, which holds no volume yet. The
  // later mount with option 1 reads the new volume at once.
  ASSERT_EQ(f_mount(&fs, "", 0), FR_OK);
  fattime_calls = 0;
  ASSERT_EQ(f_mkfs("", c.sfd, c.au), c.res);
  if (c.res != FR_OK)
    return;
  EXPECT_EQ(fattime_calls, 1); // the volume serial

  ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
  EXPECT_EQ(fs.fs_type, c.fs_type);
  if (c.csize) {
    EXPECT_EQ(fs.csize, c.csize);
  }
  if (c.clusters) {
    EXPECT_EQ(fs.n_fatent - 2, c.clusters);
  }
  EXPECT_EQ(fs.n_fats, 1);
  // With sfd 0 the volume starts at sector 63, behind the partition table, and is that much
  // shorter.
  const DWORD vol_sectors = c.sectors - (c.sfd ? 0 : 63);
  EXPECT_EQ(fs.volbase, c.sfd ? 0u : 63u);
  // The data area ends inside the volume and uses all of it but a partial cluster.
  EXPECT_LE(fs.database + (fs.n_fatent - 2) * fs.csize, fs.volbase + vol_sectors);
  // One more cluster must not fit. In "smallest" the data starts at 34: 34 + 94 = 128 fits, 34 +
  // 95 = 129 does not.
  EXPECT_GT(fs.database + (fs.n_fatent - 1) * fs.csize, fs.volbase + vol_sectors);
  // Alignment is checked just for powers of two. For 96, 96 & 95 is 64, so that case skips it.
  if (c.block > 1 && (c.block & (c.block - 1)) == 0) {
    EXPECT_EQ(fs.database % c.block, 0u);
  }

  // A small tree, then the peers' verdict.
  ASSERT_EQ(f_mkdir("DIR"), FR_OK);
  const std::string data = pattern(5000, 9);
  ASSERT_EQ(write_file("DIR/DATA.BIN", data), FR_OK);
  DWORD nfree = 0;
  FATFS *p;
  ASSERT_EQ(f_getfree("", &nfree, &p), FR_OK);
  // Off the FAT entries come the two reserved ones, the cluster of DIR, the file's clusters
  // rounded up and, on FAT32, the root's. With 4-sector clusters the file takes (5000 + 2047) /
  // 2048 = 3.
  EXPECT_EQ(nfree, fs.n_fatent - 2 - 1 - (5000 + fs.csize * 512 - 1) / (fs.csize * 512) -
                       (fs.fs_type == FS_FAT32 ? 1 : 0));
  unmount();
  attach(nullptr);
  const uint64_t off = c.sfd ? 0 : 63 * 512;
  const FsckResult r = fsck_fat(img_path, off);
  EXPECT_TRUE(r.clean()) << r.output;
  const Tree t = mtools_tree(img_path, off);
  EXPECT_EQ(t, (Tree{{"/DIR/", ""}, {"/DIR/DATA.BIN", data}}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Mkfs, ::testing::ValuesIn(kMkfsCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The boot sector records the true total: 16-bit field below 65536 sectors,
// 32-bit field from there on.
TEST_F(FatFixture, MkfsRecordsTheTrueSectorCount) {
  for (DWORD n : {65535u, 65536u, 70000u}) {
    make_own_volume(n);
    const uint8_t *b = dev->sector(0);
    const DWORD t16 = b[19] | b[20] << 8;
    const DWORD t32 = DWORD(b[32]) | DWORD(b[33]) << 8 | DWORD(b[34]) << 16 | DWORD(b[35]) << 24;
    // A zero 16-bit field hands over to the 32-bit one: 65535 still fits in 16 bits, 65536 does
    // not.
    EXPECT_EQ(t16 ? t16 : t32, n);
    EXPECT_EQ(t16 != 0, n < 65536);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 3), 8), "MSDOS5.0");
    EXPECT_EQ(b[21], 0xF0);
  }
}

// The partition table written in FDISK mode.
TEST_F(FatFixture, MkfsPartitionTable) {
  // The type byte depends on size as well as FAT type: 40000 - 63 sectors stay below 65536 and
  // give 0x04, 131072 - 63 do not and give 0x06.
  const struct {
    DWORD sectors;
    UINT au;
    BYTE type;
  } cases[] = {{20000, 0, 0x01}, {40000, 1, 0x04}, {131072, 0, 0x06}, {300000, 1, 0x0C}};
  for (const auto &c : cases) {
    make_own_volume(c.sectors, 0, c.au);
    const uint8_t *m = dev->sector(0);
    EXPECT_EQ(m[446 + 4], c.type) << c.sectors;
    EXPECT_EQ(m[446 + 8], 63);
    // The first entry starts at byte 446, and its little-endian sector count is 12 bytes in, at
    // 458.
    const DWORD size =
        DWORD(m[458]) | DWORD(m[459]) << 8 | DWORD(m[460]) << 16 | DWORD(m[461]) << 24;
    EXPECT_EQ(size, c.sectors - 63);
    EXPECT_EQ(dev->sector(63)[21], 0xF8);
    mount();
    EXPECT_EQ(fs.volbase, 63u);
  }
}

} // namespace
