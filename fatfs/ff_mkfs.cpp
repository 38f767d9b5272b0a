// f_mkfs: lays out a FAT12/16/32 volume on the whole drive (SFD) or in one
// partition behind a partition table (FDISK), using the volume window as the
// only work buffer.
#include "ff_internal.h"

using namespace ffi;

namespace {

// Cluster size in bytes chosen from the volume size when the caller gives
// none: with v = sectors / 2000, 512 bytes doubled for each doubling of v
// from 1 to 63; from 64 on, 2048 bytes doubled with each doubling of v / 64,
// at most 32768.
UINT auto_cluster_bytes(DWORD n_vol) {
  DWORD v = n_vol / 2000;
  UINT bytes = 512;
  if (v >= 64) {
    v >>= 6;
    bytes = 2048;
  }
  for (; v > 1 && bytes < 32768; v >>= 1)
    bytes <<= 1;
  return bytes;
}

bool write_sector(FATFS *fs, DWORD sect) { return disk_write(fs->drv, fs->win, sect, 1) == RES_OK; }

} // namespace

extern "C" FRESULT f_mkfs(const TCHAR *path, BYTE sfd, UINT au) {
  if (sfd > 1)
    return FR_INVALID_PARAMETER;
  const int vol = get_ldnumber(&path);
  if (vol < 0)
    return FR_INVALID_DRIVE;
  FATFS *fs = FatFs[vol];
  if (!fs)
    return FR_NOT_ENABLED;
  // The volume is unmounted from here on; dirty window data is dropped.
  fs->fs_type = 0;
  fs->wflag = 0;
  fs->winsect = 0xFFFFFFFF;
  const BYTE pdrv = LD2PD(vol);
  fs->drv = pdrv;

  const DSTATUS stat = disk_initialize(pdrv);
  if (stat & STA_NOINIT)
    return FR_NOT_READY;
  if (stat & STA_PROTECT)
    return FR_WRITE_PROTECTED;
  DWORD n_vol = 0;
  if (disk_ioctl(pdrv, GET_SECTOR_COUNT, &n_vol) != RES_OK || n_vol < 128)
    return FR_DISK_ERR;
  const DWORD b_vol = sfd ? 0 : 63;
  n_vol -= b_vol;

  if (au & (au - 1))
    au = 0;
  if (!au)
    au = auto_cluster_bytes(n_vol);
  if (au >= SS)
    au /= SS; // bytes to sectors (never 0: au is a power of two from here)
  if (au > 128)
    au = 128;

  DWORD n_clst = n_vol / au;
  BYTE fmt = FS_FAT12;
  if (n_clst >= MIN_FAT16)
    fmt = FS_FAT16;
  if (n_clst >= MIN_FAT32)
    fmt = FS_FAT32;

  DWORD n_fat, n_rsv, n_dir;
  if (fmt == FS_FAT32) {
    n_fat = (n_clst * 4 + 8 + SS - 1) / SS;
    n_rsv = 32;
    n_dir = 0;
  } else {
    const DWORD bytes = (fmt == FS_FAT12) ? (n_clst * 3 + 1) / 2 + 3 : n_clst * 2 + 4;
    n_fat = (bytes + SS - 1) / SS;
    n_rsv = 1;
    n_dir = 512 * SZDIRE / SS;
  }
  // (Each term is below 2^24: the sums fit in 32 bits.)
  if (n_vol < n_rsv + n_fat + n_dir + au)
    return FR_MKFS_ABORTED;

  // Align the data area to the erase block.
  DWORD n = 1;
  if (disk_ioctl(pdrv, GET_BLOCK_SIZE, &n) != RES_OK || !n || n > 32768 || (n & (n - 1)))
    n = 1;
  const DWORD b_data = b_vol + n_rsv + n_fat + n_dir;
  const DWORD gap = ((b_data + n - 1) & ~(n - 1)) - b_data;
  if (fmt == FS_FAT32)
    n_rsv += gap;
  else
    n_fat += gap;
  if (n_vol < n_rsv + n_fat + n_dir + au)
    return FR_MKFS_ABORTED;

  n_clst = (n_vol - n_rsv - n_fat - n_dir) / au;
  if ((fmt == FS_FAT16 && n_clst < MIN_FAT16) || (fmt == FS_FAT32 && n_clst < MIN_FAT32))
    return FR_MKFS_ABORTED;

  BYTE sys;
  if (fmt == FS_FAT32)
    sys = 0x0C;
  else if (n_vol < 0x10000)
    sys = (fmt == FS_FAT12) ? 0x01 : 0x04;
  else
    sys = 0x06;

  BYTE *const w = fs->win;
  BYTE md;
  if (sfd) {
    md = 0xF0;
  } else { // partition table with one primary partition at sector 63
    md = 0xF8;
    std::memset(w, 0, SS);
    BYTE *pt = w + 446;
    pt[1] = 1; // start head
    pt[2] = 1; // start sector
    pt[4] = sys;
    pt[5] = 254; // end head
    const DWORD k = (63 + n_vol) / (63 * 255); // cylinders of 255 heads of 63 sectors
    pt[6] = BYTE((k >> 2) | 63);
    pt[7] = BYTE(k);
    st32(pt + 8, 63);
    st32(pt + 12, n_vol);
    st16(w + 510, 0xAA55);
    if (!write_sector(fs, 0))
      return FR_DISK_ERR;
  }

  // Boot sector. The total sector count is the true one in either field.
  std::memset(w, 0, SS);
  std::memcpy(w,
              "\xEB\xFE\x90"
              "MSDOS5.0",
              11);
  st16(w + 11, SS);
  w[13] = BYTE(au);
  st16(w + 14, WORD(n_rsv));
  w[16] = 1;
  st16(w + 17, WORD(fmt == FS_FAT32 ? 0 : 512));
  if (n_vol < 0x10000)
    st16(w + 19, WORD(n_vol));
  else
    st32(w + 32, n_vol);
  w[21] = md;
  st16(w + 24, 63);
  st16(w + 26, 255);
  st32(w + 28, b_vol);
  const DWORD tm = get_fattime();
  // The extended fields: drive, signature, serial, label and type text, at
  // 36 on FAT12/16 and 28 bytes further on FAT32, behind its own fields.
  const bool f32 = fmt == FS_FAT32;
  BYTE *x = w + (f32 ? 28 : 0);
  x[36] = 0x80;
  x[38] = 0x29;
  st32(x + 39, tm);
  // (One text for both types, the "32" blanked on FAT12/16: less code
  // than a second text.)
  std::memcpy(x + 43, "NO NAME    FAT32   ", 19);
  if (!f32)
    x[57] = x[58] = ' ';
  if (f32) {
    st32(w + 36, n_fat);
    st32(w + 44, 2); // root directory cluster
    st16(w + 48, 1); // FSInfo sector
    st16(w + 50, 6); // backup boot sector
  } else {
    st16(w + 22, WORD(n_fat));
  }
  st16(w + 510, 0xAA55);
  if (!write_sector(fs, b_vol))
    return FR_DISK_ERR;
  if (fmt == FS_FAT32)
    write_sector(fs, b_vol + 6); // backup boot sector

  // The FAT: reserved entries in the first sector, zeros elsewhere.
  const DWORD b_fat = b_vol + n_rsv;
  std::memset(w, 0, SS);
  if (fmt == FS_FAT32) {
    st32(w + 0, 0xFFFFFF00 | md);
    st32(w + 4, 0xFFFFFFFF);
    st32(w + 8, 0x0FFFFFFF); // root directory cluster
  } else {
    st32(w + 0, (fmt == FS_FAT12 ? 0x00FFFF00 : 0xFFFFFF00) | md);
  }
  // Then the root directory, right after the FAT: the fixed area, or the
  // first cluster on FAT32.
  const DWORD n_clear = n_fat + ((fmt == FS_FAT32) ? au : n_dir);
  for (DWORD i = 0; i < n_clear; i++) {
    if (!write_sector(fs, b_fat + i))
      return FR_DISK_ERR;
    std::memset(w, 0, SS);
  }

  if (fmt == FS_FAT32) {
    make_fsinfo(w, n_clst - 1, 2);
    write_sector(fs, b_vol + 1);
    write_sector(fs, b_vol + 7);
  }
  fs->winsect = 0xFFFFFFFF;
  return (disk_ioctl(pdrv, CTRL_SYNC, nullptr) == RES_OK) ? FR_OK : FR_DISK_ERR;
}
