/*
 * Moves files and listings through the library, and lets outside tools judge the same medium. The
 * fixture works on a RAM device; fsck and peer_tree first save it to img_path, so they see only
 * what the library has already written to the medium. library_tree and peer_tree yield the same
 * map form and can be compared directly.
 */
#include "fixture.h"

#include <functional>

namespace fattest {

const char *fr_name(FRESULT r) {
  static const char *const names[] = {"FR_OK",
                                      "FR_DISK_ERR",
                                      "FR_INT_ERR",
                                      "FR_NOT_READY",
                                      "FR_NO_FILE",
                                      "FR_NO_PATH",
                                      "FR_INVALID_NAME",
                                      "FR_DENIED",
                                      "FR_EXIST",
                                      "FR_INVALID_OBJECT",
                                      "FR_WRITE_PROTECTED",
                                      "FR_INVALID_DRIVE",
                                      "FR_NOT_ENABLED",
                                      "FR_NO_FILESYSTEM",
                                      "FR_MKFS_ABORTED",
                                      "FR_TIMEOUT",
                                      "FR_LOCKED",
                                      "FR_NOT_ENOUGH_CORE",
                                      "FR_TOO_MANY_OPEN_FILES",
                                      "FR_INVALID_PARAMETER"};
  // The table is indexed by value, so its order must follow FRESULT. The unsigned cast sends
  // negative values to "?" too.
  return (unsigned(r) < 20) ? names[r] : "?";
}

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < n; i++) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes everywhere, and a
    // shorter pattern is a prefix of a longer one. Bits 16 to 23 are used because the low bits of
    // such a generator repeat quickly.
    x = x * 1103515245u + 12345;
    s[i] = char(x >> 16);
  }
  return s;
}

FRESULT read_file(const char *path, std::string *data) {
  FIL f;
  FRESULT r = f_open(&f, path, FA_READ);
  if (r != FR_OK)
    return r;
  data->clear();
  char buf[1000];
  for (;;) {
    UINT br = 0;
    r = f_read(&f, buf, sizeof buf, &br);
    if (r != FR_OK)
      break;
    data->append(buf, br);
    // A short read marks the end. A file of exactly 1000 bytes takes a second read, which returns
    // 0 bytes.
    if (br < sizeof buf)
      break;
  }
  const FRESULT rc = f_close(&f);
  return r != FR_OK ? r : rc;
}

FRESULT write_file(const char *path, const std::string &data, UINT chunk) {
  FIL f;
  FRESULT r = f_open(&f, path, FA_WRITE | FA_CREATE_ALWAYS);
  if (r != FR_OK)
    return r;
  // chunk must not be 0, or pos would never advance. Empty data skips the loop and leaves an empty
  // file.
  for (size_t pos = 0; pos < data.size() && r == FR_OK;) {
    const UINT n = UINT(std::min<size_t>(chunk, data.size() - pos));
    UINT bw = 0;
    r = f_write(&f, data.data() + pos, n, &bw);
    if (r == FR_OK && bw != n)
      r = FR_DENIED; // volume full
    pos += bw;
  }
  const FRESULT rc = f_close(&f);
  return r != FR_OK ? r : rc;
}

std::vector<FILINFO> list_dir(const char *path, FRESULT *res) {
  std::vector<FILINFO> v;
  DIR d;
  FRESULT r = f_opendir(&d, path);
  while (r == FR_OK) {
    FILINFO fi{};
    r = f_readdir(&d, &fi);
    if (r != FR_OK || fi.fname[0] == 0)
      break;
    v.push_back(fi);
  }
  // Entries gathered before a failure are still returned, so only res tells a partial listing from
  // a full one.
  if (r == FR_OK)
    r = f_closedir(&d);
  if (res)
    *res = r;
  return v;
}

Tree library_tree() {
  Tree t;
  std::function<void(const std::string &)> walk = [&](const std::string &dir) {
    // The root is passed as "" so that children become "/SUB" and not "//SUB". list_dir closes its
    // directory before returning, so recursion holds none open.
    for (const FILINFO &fi : list_dir(dir.empty() ? "/" : dir.c_str())) {
      const std::string p = dir + "/" + fi.fname;
      if (fi.fattrib & AM_DIR) {
        t[p + "/"] = "";
        walk(p);
      } else {
        std::string data;
        read_file(p.c_str(), &data);
        t[p] = data;
      }
    }
  };
  walk("");
  return t;
}

void FatFixture::SetUp() {
  reset_hooks();
  img_path = scratch.path("card.img");
}

void FatFixture::TearDown() {
  // Unregistering comes before the held check, so the grants of this last call are counted as
  // well.
  f_mount(nullptr, "", 0);
  attach(nullptr);
  EXPECT_EQ(locks.held, 0) << "grants taken and not released";
}

void FatFixture::make_peer_volume(uint64_t kib, const std::string &opts) {
  ASSERT_TRUE(mkfs_fat(img_path, kib, opts)) << "mkfs.fat " << opts << " " << kib;
  dev = std::make_unique<RamDevice>(RamDevice::from_file(img_path));
  attach(dev.get());
}

void FatFixture::make_own_volume(DWORD sectors, BYTE sfd, UINT au) {
  dev = std::make_unique<RamDevice>(sectors);
  attach(dev.get());
  // f_mkfs needs a registered work area; option 0 registers it without mounting, as the blank
  // medium has no volume yet.
  ASSERT_EQ(f_mount(&fs, "", 0), FR_OK);
  ASSERT_EQ(f_mkfs("", sfd, au), FR_OK);
  // Without sfd the volume starts behind the partition table at sector 63, byte 32256, which fsck
  // and peer_tree must skip.
  vol_offset = sfd ? 0 : 63 * 512;
}

void FatFixture::mount() { ASSERT_EQ(f_mount(&fs, "", 1), FR_OK); }
void FatFixture::unmount() { ASSERT_EQ(f_mount(nullptr, "", 0), FR_OK); }

FsckResult FatFixture::fsck() {
  dev->save(img_path);
  return fsck_fat(img_path, vol_offset);
}

Tree FatFixture::peer_tree() {
  dev->save(img_path);
  return mtools_tree(img_path, vol_offset);
}

} // namespace fattest
