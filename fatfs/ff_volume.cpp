// Volume handling: drive prefix, the volume lock, the sector window, sync and
// FSInfo, mount, object validation; f_mount and f_getfree.
#include "ff_internal.h"

namespace ffi {

FATFS *FatFs[_VOLUMES];
static WORD Fsid; // mount id, pre-incremented at every successful mount

int get_ldnumber(const TCHAR **path) {
  if (!path || !*path)
    return -1;
  const TCHAR *tp = *path;
  const TCHAR *tt = tp;
  while (BYTE(*tt) >= '!' && *tt != ':')
    tt++;
  if (*tt != ':')
    return 0; // no prefix: drive 0, path unchanged
  // Only a single digit naming an existing drive is a valid prefix.
  if (tt == tp + 1 && *tp >= '0' && *tp < '0' + _VOLUMES) {
    *path = tt + 1;
    return *tp - '0';
  }
  return -1;
}

FRESULT leave(FATFS *fs, FRESULT res) {
  if (fs) // set only once the grant was taken
    ff_rel_grant(fs->sobj);
  return res;
}

FRESULT sync_window(FATFS *fs) {
  if (!fs->wflag)
    return FR_OK;
  DWORD wsect = fs->winsect;
  if (disk_write(fs->drv, fs->win, wsect, 1) != RES_OK)
    return FR_DISK_ERR;
  fs->wflag = 0;
  // A sector of the first FAT is mirrored into the second. A failed copy
  // leaves the two FATs differing, so it is reported like any other failed
  // write; the window is clean either way, the first FAT holds its data.
  if (fs->n_fats == 2 && wsect - fs->fatbase < fs->fsize &&
      disk_write(fs->drv, fs->win, wsect + fs->fsize, 1) != RES_OK)
    return FR_DISK_ERR;
  return FR_OK;
}

FRESULT move_window(FATFS *fs, DWORD sector) {
  if (sector == fs->winsect)
    return FR_OK;
  if (sync_window(fs) != FR_OK)
    return FR_DISK_ERR;
  if (disk_read(fs->drv, fs->win, sector, 1) != RES_OK) {
    fs->winsect = 0xFFFFFFFF;
    return FR_DISK_ERR;
  }
  fs->winsect = sector;
  return FR_OK;
}

void make_fsinfo(BYTE *w, DWORD nfree, DWORD last) {
  std::memset(w, 0, SS);
  st32(w + 0, 0x41615252);
  st32(w + 484, 0x61417272);
  st32(w + 488, nfree);
  st32(w + 492, last);
  st16(w + 510, 0xAA55);
}

FRESULT sync_fs(FATFS *fs) {
  FRESULT res = sync_window(fs);
  if (res != FR_OK)
    return res;
  if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1) {
    make_fsinfo(fs->win, fs->free_clst, fs->last_clst);
    fs->winsect = fs->volbase + 1;
    disk_write(fs->drv, fs->win, fs->winsect, 1); // FSInfo is only a hint
    fs->fsi_flag = 0;
  }
  if (disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK)
    return FR_DISK_ERR;
  return FR_OK;
}

// Classifies sector `sect`: 0 FAT boot sector, 2 boot signature but not FAT,
// 3 no boot signature, 4 read error. Dirty window contents are discarded.
static BYTE check_fs(FATFS *fs, DWORD sect) {
  fs->wflag = 0;
  fs->winsect = 0xFFFFFFFF;
  if (move_window(fs, sect) != FR_OK)
    return 4;
  if (ld16(fs->win + 510) != 0xAA55)
    return 3;
  if ((ld32(fs->win + 54) & 0xFFFFFF) == 0x544146)
    return 0; // "FAT"
  if ((ld32(fs->win + 82) & 0xFFFFFF) == 0x544146)
    return 0;
  return 2;
}

// Reads the BPB in the window (boot sector at `bsect`) into `fs`.
static FRESULT load_bpb(FATFS *fs, DWORD bsect) {
  const BYTE *w = fs->win;
  if (ld16(w + 11) != SS)
    return FR_NO_FILESYSTEM;
  DWORD fasize = ld16(w + 22);
  if (!fasize)
    fasize = ld32(w + 36);
  fs->fsize = fasize;
  fs->n_fats = w[16];
  if (fs->n_fats != 1 && fs->n_fats != 2)
    return FR_NO_FILESYSTEM;
  BYTE csize = w[13];
  if (!csize || (csize & (csize - 1)))
    return FR_NO_FILESYSTEM;
  fs->csize = csize;
  fs->n_rootdir = ld16(w + 17);
  if (fs->n_rootdir % (SS / SZDIRE))
    return FR_NO_FILESYSTEM;
  DWORD tsect = ld16(w + 19);
  if (!tsect)
    tsect = ld32(w + 32);
  WORD nrsv = ld16(w + 14);
  if (!nrsv)
    return FR_NO_FILESYSTEM;
  // Sums checked for wrapping in 32 bits: a bogus BPB must not wrap into a
  // plausible layout, and the volume must end inside the 32-bit sector space.
  const UINT dbl = fs->n_fats - 1; // FAT size times 1 or 2
  const DWORD fatsects = fasize << dbl;
  const DWORD sysect = nrsv + fs->n_rootdir / (SS / SZDIRE) + fatsects;
  if ((fatsects >> dbl) != fasize || sysect < fatsects || tsect < sysect || tsect > ~bsect)
    return FR_NO_FILESYSTEM;
  const DWORD nclst = (tsect - sysect) / csize;
  if (!nclst)
    return FR_NO_FILESYSTEM;
  BYTE fmt = FS_FAT12;
  if (nclst >= MIN_FAT16)
    fmt = FS_FAT16;
  if (nclst >= MIN_FAT32)
    fmt = FS_FAT32;

  const DWORD nent = nclst + 2;
  fs->n_fatent = nent;
  fs->volbase = bsect;
  fs->fatbase = bsect + nrsv;
  fs->database = bsect + sysect;
  DWORD need; // FAT sectors the entries take
  if (fmt == FS_FAT32) {
    if (ld16(w + 42) != 0)
      return FR_NO_FILESYSTEM; // FAT32 version
    if (fs->n_rootdir)
      return FR_NO_FILESYSTEM;
    fs->dirbase = ld32(w + 44);       // root cluster; checked on access
    need = (nent - 1) / (SS / 4) + 1; // (4 * nent may not fit 32 bits)
  } else {
    if (!fs->n_rootdir)
      return FR_NO_FILESYSTEM;
    fs->dirbase = fs->fatbase + fatsects;
    const DWORD szbfat = (fmt == FS_FAT16) ? nent * 2 : nent * 3 / 2 + (nent & 1);
    need = (szbfat + SS - 1) / SS;
  }
  if (fs->fsize < need)
    return FR_NO_FILESYSTEM;

  fs->last_clst = fs->free_clst = 0xFFFFFFFF;
  fs->fsi_flag = 0x80;
  // FSInfo only where the BPB puts it at sector 1 and that sector is not
  // part of the FAT (writing it back there would destroy the FAT).
  if (fmt == FS_FAT32 && ld16(w + 48) == 1 && nrsv > 1 && move_window(fs, bsect + 1) == FR_OK) {
    fs->fsi_flag = 0;
    if (ld16(fs->win + 510) == 0xAA55 && ld32(fs->win) == 0x41615252 &&
        ld32(fs->win + 484) == 0x61417272) {
      fs->free_clst = ld32(fs->win + 488);
      fs->last_clst = ld32(fs->win + 492);
    }
  }
  fs->fs_type = fmt;
  fs->id = ++Fsid;
  fs->cdir = 0;
  return FR_OK;
}

FRESULT find_volume(const TCHAR **path, FATFS **rfs, bool wmode) {
  *rfs = nullptr;
  const int vol = get_ldnumber(path);
  if (vol < 0)
    return FR_INVALID_DRIVE;
  FATFS *fs = FatFs[vol];
  if (!fs)
    return FR_NOT_ENABLED;
  if (!ff_req_grant(fs->sobj))
    return FR_TIMEOUT;
  *rfs = fs;

  if (fs->fs_type) {
    const DSTATUS stat = disk_status(fs->drv);
    if (!(stat & STA_NOINIT)) {
      if (wmode && (stat & STA_PROTECT))
        return FR_WRITE_PROTECTED;
      return FR_OK;
    }
  }
  // (Re)mount: the volume is unmounted until this succeeds.
  fs->fs_type = 0;
  fs->drv = LD2PD(vol);
  const DSTATUS stat = disk_initialize(fs->drv);
  if (stat & STA_NOINIT)
    return FR_NOT_READY;
  if (wmode && (stat & STA_PROTECT))
    return FR_WRITE_PROTECTED;

  DWORD bsect = 0;
  BYTE fmt = check_fs(fs, bsect);
  if (fmt == 2) { // a partition table: first primary partition with a FAT volume
    DWORD br[4];
    for (UINT i = 0; i < 4; i++) {
      const BYTE *pt = fs->win + 446 + i * 16;
      br[i] = pt[4] ? ld32(pt + 8) : 0;
    }
    for (UINT i = 0; i < 4; i++) {
      bsect = br[i];
      fmt = bsect ? check_fs(fs, bsect) : 3;
      if (fmt == 0)
        break;
    }
  }
  if (fmt == 4)
    return FR_DISK_ERR;
  if (fmt >= 2)
    return FR_NO_FILESYSTEM;
  return load_bpb(fs, bsect);
}

FRESULT validate(_FDID *obj, FATFS **rfs) { return validate_inline(obj, rfs); }

} // namespace ffi

using namespace ffi;

extern "C" FRESULT f_mount(FATFS *fs, const TCHAR *path, BYTE opt) {
  const TCHAR *rp = path;
  const int vol = get_ldnumber(&rp);
  if (vol < 0)
    return FR_INVALID_DRIVE;
  if (FATFS *cfs = FatFs[vol]) {
    if (!ff_del_syncobj(cfs->sobj))
      return FR_INT_ERR;
    cfs->fs_type = 0;
  }
  if (fs) {
    fs->fs_type = 0;
    if (!ff_cre_syncobj(BYTE(vol), &fs->sobj))
      return FR_INT_ERR;
  }
  FatFs[vol] = fs;
  if (!fs || opt != 1)
    return FR_OK; // delayed mount
  FATFS *mfs;
  const FRESULT res = find_volume(&path, &mfs, false);
  return leave(mfs, res);
}

// Counts free clusters by reading the FAT. Returns FR_OK with the count.
static FRESULT count_free(FATFS *fs, DWORD *nfree) {
  DWORD n = 0;
  if (fs->fs_type == FS_FAT12) {
    for (DWORD clst = 2; clst < fs->n_fatent; clst++) {
      const DWORD v = get_fat(fs, clst);
      if (v == BAD_DISK)
        return FR_DISK_ERR;
      if (v == BAD_INT)
        return FR_INT_ERR;
      if (v == 0)
        n++;
    }
  } else {
    // Sector by sector over all entries, 0 and 1 included.
    const bool fat16 = fs->fs_type == FS_FAT16;
    DWORD sect = fs->fatbase;
    for (DWORD left = fs->n_fatent; left;) {
      const FRESULT res = move_window(fs, sect++);
      if (res != FR_OK)
        return res;
      DWORD k = fat16 ? SS / 2 : SS / 4;
      if (k > left)
        k = left;
      left -= k;
      const BYTE *p = fs->win;
      if (fat16)
        for (; k; k--, p += 2)
          n += ld16(p) == 0;
      else
        for (; k; k--, p += 4)
          n += (ld32(p) & 0x0FFFFFFF) == 0;
    }
  }
  *nfree = n;
  return FR_OK;
}

extern "C" FRESULT f_getfree(const TCHAR *path, DWORD *nclst, FATFS **fatfs) {
  FATFS *fs;
  FRESULT res = find_volume(&path, &fs, false);
  if (res == FR_OK) {
    *fatfs = fs;
    if (fs->free_clst <= fs->n_fatent - 2) {
      *nclst = fs->free_clst;
    } else {
      DWORD n = 0;
      res = count_free(fs, &n);
      if (res == FR_OK) { // a failed scan leaves the count unknown
        *nclst = n;
        fs->free_clst = n;
        fs->fsi_flag |= 1;
      }
    }
  }
  return leave(fs, res);
}
