// Internal interface shared by the parts of the FAT library. Not for callers.
#pragma once

#include "ff.h"
#include "diskio.h"

#include <cstring>

// The library implements one configuration; refuse any other rather than
// silently ignore it.
#if _FS_READONLY != 0 || _FS_MINIMIZE != 0 || _USE_LFN != 0 || _FS_RPATH != 2 || _VOLUMES != 1 ||  \
    _STR_VOLUME_ID != 0 || _MULTI_PARTITION != 0 || _MIN_SS != 512 || _MAX_SS != 512 ||            \
    _FS_TINY != 0 || _FS_EXFAT != 0 || _FS_LOCK != 0 || _FS_REENTRANT != 1 || _CODE_PAGE != 437 || \
    _FS_NOFSINFO != 0 || _FS_NORTC != 0 || _USE_TRIM != 0
#error This FAT library supports only the configuration of Generated_Code/ffconf.h
#endif

// The library's internal functions bind inside the program: calls to them
// are direct, with no indirection through a linkage table (which costs a
// register load per call in position-independent x86 code).
#pragma GCC visibility push(hidden)

// So do the calls to the disk, lock and clock functions: the application
// supplies them in the same program (the library is linked statically), so
// the program resolves them itself. (Declared again here with that
// visibility; the public headers leave it to the application.)
extern "C" {
[[gnu::visibility("hidden")]] DSTATUS disk_initialize(BYTE pdrv);
[[gnu::visibility("hidden")]] DSTATUS disk_status(BYTE pdrv);
[[gnu::visibility("hidden")]] DRESULT disk_read(BYTE pdrv, BYTE *buff, DWORD sector, UINT count);
[[gnu::visibility("hidden")]] DRESULT disk_write(BYTE pdrv, const BYTE *buff, DWORD sector,
                                                 UINT count);
[[gnu::visibility("hidden")]] DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void *buff);
[[gnu::visibility("hidden")]] DWORD get_fattime(void);
[[gnu::visibility("hidden")]] int ff_cre_syncobj(BYTE vol, _SYNC_t *sobj);
[[gnu::visibility("hidden")]] int ff_del_syncobj(_SYNC_t sobj);
[[gnu::visibility("hidden")]] int ff_req_grant(_SYNC_t sobj);
[[gnu::visibility("hidden")]] void ff_rel_grant(_SYNC_t sobj);
}

namespace ffi {

// Expanded in place on the hottest paths; a build for size (-Os) keeps one
// copy where a second one buys little.
#if defined(__OPTIMIZE_SIZE__)
#define FF_SPEED_INLINE inline
#else
#define FF_SPEED_INLINE [[gnu::always_inline]] inline
#endif

constexpr UINT SS = 512;            // bytes per sector
constexpr UINT SZDIRE = 32;         // bytes per directory entry
constexpr DWORD MAX_DIR = 0x200000; // no directory may pass 2 MiB
constexpr DWORD MIN_FAT16 = 4086;   // cluster count limits of the FAT types
constexpr DWORD MIN_FAT32 = 65526;
constexpr DWORD BAD_DISK = 0xFFFFFFFF; // get_fat/add_cluster: disk error
constexpr DWORD BAD_INT = 1;           // get_fat/add_cluster: internal error

// Directory entry offsets
constexpr UINT DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime = 14, DIR_LstAccDate = 18,
               DIR_FstClusHI = 20, DIR_WrtTime = 22, DIR_WrtDate = 24, DIR_FstClusLO = 26,
               DIR_FileSize = 28;
constexpr BYTE DDEM = 0xE5;  // deleted-entry mark
constexpr BYTE RDDEM = 0x05; // stored form of a leading 0xE5 name byte

// Name status byte (fn[11])
constexpr BYTE NS_LAST = 0x04, NS_DOT = 0x20, NS_NONAME = 0x80;

// Little-endian fields at any alignment. On little-endian machines a copy
// is one (unaligned) load or store; elsewhere the bytes are assembled.
inline WORD ld16(const BYTE *p) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
#else
  return WORD(p[0] | (p[1] << 8));
#endif
}
inline DWORD ld32(const BYTE *p) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
#else
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
#endif
}
inline void st16(BYTE *p, WORD v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(p, &v, 2);
#else
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
#endif
}
inline void st32(BYTE *p, DWORD v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(p, &v, 4);
#else
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
  p[2] = BYTE(v >> 16);
  p[3] = BYTE(v >> 24);
#endif
}

// Volume: registration, window, sync, mount, object validation
extern FATFS *FatFs[_VOLUMES];
int get_ldnumber(const TCHAR **path);
FRESULT leave(FATFS *fs, FRESULT res); // give the grant back if fs is set; returns res
FRESULT sync_window(FATFS *fs);
// The window holding `sector`: written back and read anew unless it holds
// it already.
FRESULT move_window(FATFS *fs, DWORD sector);
// The same, expanded in place on the hottest paths, where most calls find
// the sector there.
[[gnu::always_inline]] inline FRESULT move_window_inline(FATFS *fs, DWORD sector) {
  return (sector == fs->winsect) ? FR_OK : move_window(fs, sector);
}
FRESULT sync_fs(FATFS *fs);
void make_fsinfo(BYTE *w, DWORD nfree, DWORD last); // a FAT32 FSInfo sector in w
FRESULT find_volume(const TCHAR **path, FATFS **rfs, bool wmode);
FRESULT validate(_FDID *obj, FATFS **rfs);
// validate(), expanded where every call counts.
[[gnu::always_inline]] inline FRESULT validate_inline(_FDID *obj, FATFS **rfs) {
  *rfs = nullptr;
  FATFS *fs;
  if (!obj || !(fs = obj->fs) || !fs->fs_type || obj->id != fs->id ||
      (disk_status(fs->drv) & STA_NOINIT))
    return FR_INVALID_OBJECT;
  if (!ff_req_grant(fs->sobj))
    return FR_TIMEOUT;
  *rfs = fs;
  return FR_OK;
}

// FAT table and cluster chains
// First sector of cluster clst; 0 for a cluster out of range.
DWORD clust2sect(const FATFS *fs, DWORD clst);
[[gnu::always_inline]] inline DWORD clust2sect_inline(const FATFS *fs, DWORD clst) {
  clst -= 2;
  return (clst < fs->n_fatent - 2) ? clst * fs->csize + fs->database : 0;
}
DWORD get_fat(FATFS *fs, DWORD clst);    // value, or BAD_INT / BAD_DISK
FRESULT put_fat(FATFS *fs, DWORD clst, DWORD val);
// get_fat for the walks: a FAT16 or FAT32 entry in the window is read here.
[[gnu::always_inline]] inline DWORD get_fat_fast(FATFS *fs, DWORD clst) {
  const BYTE type = fs->fs_type;
  if (type != FS_FAT12 && clst - 2 < fs->n_fatent - 2) {
    const DWORD bc = clst << (type - 1);
    if (fs->fatbase + bc / SS == fs->winsect) {
      const BYTE *p = fs->win + bc % SS;
      return (type == FS_FAT16) ? ld16(p) : ld32(p) & 0x0FFFFFFF;
    }
  }
  return get_fat(fs, clst);
}
// A FAT16 volume's entry of clst in the window, or null when the window
// does not hold it.
[[gnu::always_inline]] inline const BYTE *fat16_in_window(const FATFS *fs, DWORD clst) {
  if (fs->fs_type != FS_FAT16 || fs->fatbase + clst / (SS / 2) != fs->winsect)
    return nullptr;
  return fs->win + clst % (SS / 2) * 2;
}
// Allocates a cluster and links it after clst, whose entry ends its chain
// (0: starts a new chain). The new cluster, 0 if the volume is full, BAD_INT,
// BAD_DISK.
DWORD add_cluster(FATFS *fs, DWORD clst);
FRESULT remove_chain(FATFS *fs, DWORD clst, DWORD pclst);
// FR_INT_ERR if the chain from clst on loops; FR_OK if it ends (an end mark,
// a value outside the volume, a free or reserved entry), FR_DISK_ERR.
FRESULT chain_ends(FATFS *fs, DWORD clst);

// Directory entries and names
DWORD ld_clust(const FATFS *fs, const BYTE *dir);
void st_clust(const FATFS *fs, BYTE *dir, DWORD cl);
FRESULT dir_sdi(DIR *dp, DWORD ofs);
FRESULT dir_next(DIR *dp, bool stretch);
FRESULT dir_register(DIR *dp);
FRESULT follow_path(DIR *dp, const TCHAR *path);

// A directory object for the duration of one call, with its name work area.
// Only the fields a walk reads before it sets them are initialised.
struct LocalDir : DIR {
  explicit LocalDir(FATFS *fs, DWORD sclust = 0) {
    obj.fs = fs;
    obj.sclust = sclust;
    fn = sfn;
  }
  LocalDir(const LocalDir &) = delete;
  LocalDir &operator=(const LocalDir &) = delete;
  BYTE sfn[12];
};

} // namespace ffi

#pragma GCC visibility pop
