// Volumes and files made by mkfs.fat and mtools, read back through the library.
#include "fixture.h"

#include <cstring>

using namespace fattest;

namespace {

struct PeerCase {
  const char *name;
  uint64_t kib;      // volume size
  const char *opts;  // mkfs.fat options
  BYTE part_type;    // 0: volume in sector 0; else a partition table entry of this type
  FRESULT mount_res; // expected f_mount result
  BYTE fs_type;      // expected FAT type when mounted
};

// Sizes chosen so that the cluster count gives the type mkfs.fat meant, and
// at the edges of the cluster-count limits.
const PeerCase kPeerCases[] = {
    {"floppy_fat12", 1440, "", 0, FR_OK, FS_FAT12},
    {"fat12_16MiB", 16384, "-F 12", 0, FR_OK, FS_FAT12},
    {"fat12_4071_clusters", 2075, "-F 12 -s 1", 0, FR_OK, FS_FAT12},
    {"fat16_4093_clusters", 2080, "-F 16 -s 1", 0, FR_OK, FS_FAT16},
    {"fat16_65439_clusters", 33000, "-F 16 -s 1", 0, FR_OK, FS_FAT16},
    {"fat16_64MiB", 65536, "-F 16", 0, FR_OK, FS_FAT16},
    {"fat32_65534_clusters", 33300, "-F 32 -s 1", 0, FR_OK, FS_FAT32},
    {"fat32_64MiB", 65536, "-F 32", 0, FR_OK, FS_FAT32},
    // mkfs.fat also writes "FAT32" volumes too small for the type: the cluster
    // count says FAT16, and a FAT16 needs a fixed root, so there is no volume.
    {"fat32_too_few_clusters", 32700, "-F 32 -s 1", 0, FR_NO_FILESYSTEM, 0},
    {"fat12_in_partition", 8192, "-F 12", 0x01, FR_OK, FS_FAT12},
    {"fat16_in_partition", 32768, "-F 16", 0x06, FR_OK, FS_FAT16},
    {"fat32_in_partition_linux_type", 65536, "-F 32", 0x83, FR_OK, FS_FAT32},
};

constexpr DWORD kPartStart = 2048;

// Writes a partition table with one entry (entry index `slot`) at kPartStart.
void write_mbr(RamDevice &d, BYTE type, int slot) {
  uint8_t *s = d.sector(0);
  std::memset(s, 0, 512);
  uint8_t *e = s + 446 + 16 * slot;
  e[4] = type;
  const DWORD size = d.sectors() - kPartStart;
  for (int i = 0; i < 4; i++) {
    e[8 + i] = uint8_t(kPartStart >> (8 * i));
    e[12 + i] = uint8_t(size >> (8 * i));
  }
  s[510] = 0x55;
  s[511] = 0xAA;
}

// Cluster count from the boot sector, computed independently of the library.
DWORD bpb_clusters(const uint8_t *b) {
  auto w = [&](int o) { return DWORD(b[o] | b[o + 1] << 8); };
  auto d = [&](int o) { return w(o) | w(o + 2) << 16; };
  const DWORD ts = w(19) ? w(19) : d(32);
  const DWORD fsz = w(22) ? w(22) : d(36);
  const DWORD sys = w(14) + fsz * b[16] + w(17) / 16;
  return (ts - sys) / b[13];
}

class PeerRead : public FatFixture, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerRead, MountsAndReadsWhatMtoolsWrote) {
  const PeerCase &c = GetParam();
  std::string img_opt;
  if (c.part_type) {
    // Volume at kPartStart behind a partition table in sector 0.
    ASSERT_EQ(run("rm -f " + quote(img_path) + " && truncate -s " +
                  std::to_string(kPartStart * 512 + c.kib * 1024) + " " + quote(img_path) +
                  " && mkfs.fat " + c.opts + " --offset " + std::to_string(kPartStart) + " " +
                  quote(img_path) + " " + std::to_string(c.kib)),
              0);
    vol_offset = uint64_t(kPartStart) * 512;
  } else {
    ASSERT_TRUE(mkfs_fat(img_path, c.kib, c.opts));
  }
  const std::string img = mtools_image(img_path, vol_offset);
  const bool writable = c.mount_res == FR_OK;
  const std::string big = pattern(70000, 7);
  if (writable) {
    // A tree with files of sizes around sector and cluster edges.
    const std::string src = scratch.path("src");
    ASSERT_EQ(run("mkdir -p " + quote(src)), 0);
    const size_t sizes[] = {0, 1, 511, 512, 513, 5000, 70000};
    std::string cmds = "mmd " + img + " ::/SUB ::/SUB/DEEP ::/EMPTY";
    for (size_t n : sizes) {
      const std::string f = src + "/F" + std::to_string(n) + ".BIN";
      FILE *fp = std::fopen(f.c_str(), "wb");
      ASSERT_NE(fp, nullptr);
      const std::string data = pattern(n, unsigned(n));
      std::fwrite(data.data(), 1, data.size(), fp);
      std::fclose(fp);
      cmds += " && mcopy " + img + " " + quote(f) + " ::/SUB/DEEP/";
    }
    cmds += " && mcopy " + img + " " + quote(src + "/F70000.BIN") + " ::/BIG.DAT";
    cmds += " && mattrib +h " + img + " ::/BIG.DAT";
    ASSERT_EQ(run(cmds), 0);
  }

  dev = std::make_unique<RamDevice>(RamDevice::from_file(img_path));
  attach(dev.get());
  if (c.part_type)
    write_mbr(*dev, c.part_type, c.part_type == 0x83 ? 2 : 0);
  ASSERT_EQ(f_mount(&fs, "", 1), c.mount_res) << c.name;
  if (!writable)
    return;
  EXPECT_EQ(fs.fs_type, c.fs_type);
  EXPECT_EQ(fs.volbase, vol_offset / 512);
  EXPECT_EQ(fs.n_fatent - 2, bpb_clusters(dev->sector(DWORD(vol_offset / 512))));

  // Every name, size and byte as mtools sees them.
  dev->save(img_path);
  const Tree peer = mtools_tree(img_path, vol_offset);
  EXPECT_EQ(library_tree(), peer);
  EXPECT_EQ(peer.size(), 11u);

  FILINFO fi{};
  ASSERT_EQ(f_stat("BIG.DAT", &fi), FR_OK);
  EXPECT_EQ(fi.fsize, 70000u);
  EXPECT_EQ(fi.fattrib, AM_ARC | AM_HID);

  // Free space agrees with fsck.fat's count of used clusters.
  DWORD nfree = 0;
  FATFS *pfs = nullptr;
  ASSERT_EQ(f_getfree("", &nfree, &pfs), FR_OK);
  const FsckResult r = fsck_fat(img_path, vol_offset);
  ASSERT_TRUE(r.clean()) << r.output;
  unsigned used = 0, total = 0;
  ASSERT_TRUE(r.clusters(&used, &total)) << r.output;
  EXPECT_EQ(total, fs.n_fatent - 2);
  EXPECT_EQ(nfree, total - used);
}

INSTANTIATE_TEST_SUITE_P(Volumes, PeerRead, ::testing::ValuesIn(kPeerCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
