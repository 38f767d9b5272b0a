// Directory entries and names: 8.3 name parsing, directory walking and entry
// allocation, path resolution; the directory and name functions of the API,
// the volume label among them.
#include "ff_internal.h"

namespace ffi {

// CP437: upper-case forms of 0x80..0xA5 (accented lower-case letters map to
// their capitals, several of them to plain ASCII); 0xA6..0xFF stay as they are.
static const BYTE ExCvt[0xA6 - 0x80] = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49,
    0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99,
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5,
};

// Upper case of a name or label character in code page 437.
static BYTE upper(BYTE c) {
  if (c >= 0x80)
    return c < 0xA6 ? ExCvt[c - 0x80] : c;
  return (c >= 'a' && c <= 'z') ? BYTE(c - 0x20) : c;
}

// Characters no name or label may hold; a dot is last, as only labels refuse it.
static const char BadChars[] = "\"*+,:;<=>?[]|\x7F.";

DWORD ld_clust(const FATFS *fs, const BYTE *dir) {
  DWORD cl = ld16(dir + DIR_FstClusLO);
  if (fs->fs_type == FS_FAT32)
    cl |= DWORD(ld16(dir + DIR_FstClusHI)) << 16;
  return cl;
}

void st_clust(const FATFS *fs, BYTE *dir, DWORD cl) {
  st16(dir + DIR_FstClusLO, WORD(cl));
  if (fs->fs_type == FS_FAT32)
    st16(dir + DIR_FstClusHI, WORD(cl >> 16));
}

// Start cluster of the directory whose entry is `dir`, an entry a path
// matched. 0 stands for the root only in a ".." entry (the one matched name
// with a dot at its second byte); 0 anywhere else, a reserved cluster or one
// beyond the volume is a damaged entry: FR_INT_ERR.
static FRESULT dir_start(const FATFS *fs, const BYTE *dir, DWORD *clst) {
  const DWORD cl = ld_clust(fs, dir);
  *clst = cl;
  return (cl - 2 < fs->n_fatent - 2 || (cl == 0 && dir[1] == '.')) ? FR_OK : FR_INT_ERR;
}

// Positions dp at byte offset `ofs` of its directory.
FRESULT dir_sdi(DIR *dp, DWORD ofs) {
  FATFS *fs = dp->obj.fs;
  if (ofs >= MAX_DIR || ofs % SZDIRE)
    return FR_INT_ERR;
  dp->dptr = ofs;
  DWORD clst = dp->obj.sclust;
  if (clst == 0 && fs->fs_type == FS_FAT32)
    clst = fs->dirbase;
  DWORD sect;
  if (clst == 0) { // fixed root of FAT12/16
    if (ofs / SZDIRE >= fs->n_rootdir)
      return FR_INT_ERR;
    sect = fs->dirbase;
  } else {
    const DWORD csz = DWORD(fs->csize) * SS;
    while (ofs >= csz) { // bounded: ofs < 2 MiB
      clst = get_fat(fs, clst);
      if (clst == BAD_DISK)
        return FR_DISK_ERR;
      if (clst < 2 || clst >= fs->n_fatent)
        return FR_INT_ERR;
      ofs -= csz;
    }
    sect = clust2sect(fs, clst);
  }
  dp->clust = clst;
  dp->obj.objsize = clst; // the loop check's saved cluster (see dir_next)
  if (!sect)
    return FR_INT_ERR;
  dp->sect = sect + ofs / SS;
  dp->dir = fs->win + ofs % SS;
  return FR_OK;
}

// Writes the window to the first sector of cluster clst and zeros to the
// others, one sector at a time; the window ends holding the last one.
static FRESULT fill_cluster(FATFS *fs, DWORD clst) {
  DWORD sect = clust2sect(fs, clst);
  for (UINT n = fs->csize; n; n--) {
    fs->winsect = sect++;
    fs->wflag = 1;
    const FRESULT res = sync_window(fs);
    if (res != FR_OK)
      return res;
    std::memset(fs->win, 0, SS);
  }
  return FR_OK;
}

// Moves dp to the next entry; with `stretch`, grows a chained directory at
// its end. FR_NO_FILE at the end of the directory.
FRESULT dir_next(DIR *dp, bool stretch) {
  FATFS *fs = dp->obj.fs;
  const DWORD ofs = dp->dptr + SZDIRE;
  if (!dp->sect)
    return FR_NO_FILE;
  if (ofs >= MAX_DIR) { // the size limit ends the directory for good
    dp->sect = 0;
    return FR_NO_FILE;
  }
  if (ofs % SS == 0) {
    dp->sect++;
    if (!dp->clust) { // fixed root
      if (ofs / SZDIRE >= fs->n_rootdir) {
        dp->sect = 0;
        return FR_NO_FILE;
      }
    } else if (((ofs / SS) & (fs->csize - 1)) == 0) { // cluster boundary
      DWORD clst = get_fat(fs, dp->clust);
      if (clst <= 1)
        return FR_INT_ERR;
      if (clst == BAD_DISK)
        return FR_DISK_ERR;
      if (clst < fs->n_fatent) {
        // A chain that loops comes back to the start or, found by Brent's
        // search, to the cluster saved at the last power-of-two step: an
        // error within a few times the clusters the directory holds,
        // instead of walking it to the 2 MiB limit. A directory object's
        // size field holds the saved cluster. (The step count, ofs over
        // the cluster size, is a power of two when ofs is.)
        if (clst == dp->obj.objsize || clst == dp->obj.sclust) {
          dp->sect = 0;
          return FR_INT_ERR;
        }
        if (!(ofs & (ofs - 1)))
          dp->obj.objsize = clst;
      } else { // end of chain
        if (!stretch) {
          dp->sect = 0;
          return FR_NO_FILE;
        }
        clst = add_cluster(fs, dp->clust);
        if (clst == 0)
          return FR_DENIED;
        if (clst == BAD_INT)
          return FR_INT_ERR;
        if (clst == BAD_DISK)
          return FR_DISK_ERR;
        // Clear the new cluster so its entries read as "end".
        if (sync_window(fs) != FR_OK)
          return FR_DISK_ERR;
        std::memset(fs->win, 0, SS);
        if (fill_cluster(fs, clst) != FR_OK)
          return FR_DISK_ERR;
        fs->winsect -= fs->csize - 1; // the first sector: zeros, as the window
      }
      dp->clust = clst;
      dp->sect = clust2sect(fs, clst);
    }
  }
  dp->dptr = ofs;
  dp->dir = fs->win + ofs % SS;
  return FR_OK;
}

// Finds the first free entry (deleted or never used), growing if needed; the
// window then holds its sector.
static FRESULT dir_alloc(DIR *dp) {
  FATFS *fs = dp->obj.fs;
  FRESULT res = dir_sdi(dp, 0);
  while (res == FR_OK) {
    res = move_window(fs, dp->sect);
    if (res != FR_OK)
      break;
    if (dp->dir[0] == DDEM || dp->dir[0] == 0)
      return FR_OK;
    res = dir_next(dp, true);
  }
  if (res == FR_NO_FILE)
    res = FR_DENIED;
  return res;
}

// dir_next without stretching, with the common case here: the next entry
// in the same sector (never the 2 MiB limit, which falls on a sector end).
[[gnu::always_inline]] inline FRESULT dir_step(DIR *dp) {
  if ((dp->dptr + SZDIRE) % SS == 0)
    return dir_next(dp, false);
  dp->dptr += SZDIRE;
  dp->dir += SZDIRE;
  return FR_OK;
}

// Reads the next listed entry (vol = false: files and directories without
// dot names; vol = true: the volume label). FR_NO_FILE at the end.
static FRESULT dir_read(DIR *dp, bool vol) {
  FATFS *fs = dp->obj.fs;
  FRESULT res = FR_NO_FILE;
  while (dp->sect) {
    res = move_window_inline(fs, dp->sect);
    if (res != FR_OK)
      break;
    const BYTE *dir = dp->dir;
    const BYTE c = dir[DIR_Name];
    if (c == 0) {
      res = FR_NO_FILE;
      break;
    }
    const BYTE a = dir[DIR_Attr] & AM_MASK;
    dp->obj.attr = a;
    const bool is_label = (a & ~AM_ARC) == AM_VOL;
    if (c != DDEM && c != '.' && a != AM_LFN && is_label == vol)
      break;
#if defined(__OPTIMIZE_SIZE__)
    res = dir_next(dp, false); // (a listing steps on in f_readdir)
#else
    res = dir_step(dp);
#endif
    if (res != FR_OK)
      break;
  }
  if (res != FR_OK)
    dp->sect = 0;
  return res;
}

// The 11-byte names at a and b are the same (compared by words, unless
// built for size).
static bool same_name(const BYTE *a, const BYTE *b) {
#if defined(__OPTIMIZE_SIZE__)
  return !std::memcmp(a, b, 11);
#else
  return ld32(a) == ld32(b) && ld32(a + 4) == ld32(b + 4) && ld16(a + 8) == ld16(b + 8) &&
         a[10] == b[10];
#endif
}

// Looks up the name in dp->fn. FR_NO_FILE if absent.
static FRESULT dir_find(DIR *dp) {
  FATFS *fs = dp->obj.fs;
  FRESULT res = dir_sdi(dp, 0);
  while (res == FR_OK) {
    res = move_window_inline(fs, dp->sect);
    if (res != FR_OK)
      break;
    for (BYTE *dir = dp->dir;; dir += SZDIRE) { // the entries of this sector
      if (dir[DIR_Name] == 0)
        return FR_NO_FILE;
      const BYTE a = dir[DIR_Attr];
      dp->obj.attr = a & AM_MASK;
      if (!(a & AM_VOL) && same_name(dir, dp->fn))
        return FR_OK;
      if ((dp->dptr + SZDIRE) % SS == 0)
        break;
      dp->dptr += SZDIRE;
      dp->dir = dir + SZDIRE;
    }
    res = dir_next(dp, false);
  }
  return res;
}

// Creates an entry named dp->fn, zeroed but for the name.
FRESULT dir_register(DIR *dp) {
  FATFS *fs = dp->obj.fs;
  const FRESULT res = dir_alloc(dp); // leaves the entry's sector in the window
  if (res == FR_OK) {
    std::memset(dp->dir, 0, SZDIRE);
    std::memcpy(dp->dir + DIR_Name, dp->fn, 11);
    fs->wflag = 1;
  }
  return res;
}

static FRESULT dir_remove(DIR *dp) {
  FATFS *fs = dp->obj.fs;
  const FRESULT res = move_window(fs, dp->sect);
  if (res == FR_OK) {
    dp->dir[DIR_Name] = DDEM;
    fs->wflag = 1;
  }
  return res;
}

static void get_fileinfo(const DIR *dp, FILINFO *fno) {
  fno->fname[0] = 0;
  if (!dp->sect)
    return;
  // Spaces dropped, a dot before a non-blank extension.
  const BYTE *s = dp->dir; // in locals: name stores may alias any field
  TCHAR *d = fno->fname;
  for (UINT i = 0; i < 11; i++) {
    const BYTE c = s[i];
    if (c == ' ')
      continue;
    if (i == 8)
      *d++ = '.';
    *d++ = TCHAR(c == RDDEM ? DDEM : c);
  }
  *d = 0;
  fno->fattrib = s[DIR_Attr];
  fno->fsize = ld32(s + DIR_FileSize);
  fno->fdate = ld16(s + DIR_WrtDate);
  fno->ftime = ld16(s + DIR_WrtTime);
}

// Turns the next path segment into an 11-byte directory name in dp->fn and
// advances *path past it and its separators.
static FRESULT create_name(DIR *dp, const TCHAR **path) {
  const BYTE *p = reinterpret_cast<const BYTE *>(*path);
  BYTE *sfn = dp->fn;
  std::memset(sfn, ' ', 11);
  UINT si = 0, i = 0;
  BYTE c;

  if (p[0] == '.') { // only "." and ".." may start with a dot
    for (;;) {
      c = p[si++];
      if (c != '.' || si >= 3)
        break;
      sfn[i++] = c;
    }
    if (c != '/' && c != '\\' && c > ' ')
      return FR_INVALID_NAME;
    *path = reinterpret_cast<const TCHAR *>(p + si);
    sfn[11] = (c <= ' ') ? BYTE(NS_LAST | NS_DOT) : NS_DOT;
    return FR_OK;
  }

  UINT ni = 8;
  for (;;) {
    c = p[si++];
    if (c <= ' ')
      break; // a control character or a space ends the path
    if (c == '/' || c == '\\') {
      while (p[si] == '/' || p[si] == '\\')
        si++;
      break;
    }
    if (c == '.' || i >= ni) {
      if (ni == 11 || c != '.')
        return FR_INVALID_NAME; // too long, or a second dot
      i = 8;
      ni = 11;
      continue;
    }
    c = upper(c);
    if (std::memchr(BadChars, c, sizeof BadChars - 2)) // '.' is handled above
      return FR_INVALID_NAME;
    sfn[i++] = c;
  }
  *path = reinterpret_cast<const TCHAR *>(p + si);
  if (i == 0)
    return FR_INVALID_NAME; // empty body
  if (sfn[0] == DDEM)
    sfn[0] = RDDEM;
  sfn[11] = (c <= ' ') ? NS_LAST : 0;
  return FR_OK;
}

FRESULT follow_path(DIR *dp, const TCHAR *path) {
  FATFS *fs = dp->obj.fs;
  if (*path == '/' || *path == '\\') {
    while (*path == '/' || *path == '\\')
      path++;
    dp->obj.sclust = 0;
  } else {
    dp->obj.sclust = fs->cdir;
  }
  if (BYTE(*path) < ' ') { // the start directory itself
    dp->fn[11] = NS_NONAME;
    return dir_sdi(dp, 0);
  }
  FRESULT res;
  for (;;) {
    res = create_name(dp, &path);
    if (res != FR_OK)
      break;
    res = dir_find(dp);
    const BYTE ns = dp->fn[11];
    if (res != FR_OK) {
      if (res == FR_NO_FILE) {
        if (ns & NS_DOT) { // "." or ".." absent: stay (the root)
          if (!(ns & NS_LAST))
            continue;
          dp->fn[11] = NS_NONAME;
          res = FR_OK;
        } else if (!(ns & NS_LAST)) {
          res = FR_NO_PATH;
        }
      }
      break;
    }
    if (ns & NS_LAST)
      break;
    if (!(dp->obj.attr & AM_DIR)) {
      res = FR_NO_PATH;
      break;
    }
    res = dir_start(fs, dp->dir, &dp->obj.sclust);
    if (res != FR_OK)
      break;
  }
  return res;
}

// A directory's start cluster as ".." records it: 0 for the root, also for
// FAT32's root cluster.
static DWORD root_as_0(const FATFS *fs, DWORD cl) {
  return (fs->fs_type == FS_FAT32 && cl == fs->dirbase) ? 0 : cl;
}

// Start cluster of the parent of directory `clst` (read from its ".." entry).
static FRESULT parent_of(FATFS *fs, DWORD clst, DWORD *parent) {
  LocalDir dj(fs, clst);
  FRESULT res = dir_sdi(&dj, SZDIRE);
  if (res == FR_OK)
    res = move_window(fs, dj.sect);
  if (res == FR_OK) {
    *parent = root_as_0(fs, ld_clust(fs, dj.dir));
  }
  return res;
}

} // namespace ffi

using namespace ffi;

extern "C" FRESULT f_opendir(DIR *dp, const TCHAR *path) {
  if (!dp)
    return FR_INVALID_OBJECT;
  FATFS *fs;
  BYTE sfn[12];
  FRESULT res = find_volume(&path, &fs, false);
  if (res == FR_OK) {
    dp->obj.fs = fs;
    dp->fn = sfn;
    res = follow_path(dp, path);
    if (res == FR_OK) {
      if (!(dp->fn[11] & NS_NONAME)) {
        if (dp->obj.attr & AM_DIR)
          res = dir_start(fs, dp->dir, &dp->obj.sclust);
        else
          res = FR_NO_PATH;
      }
      if (res == FR_OK) {
        dp->obj.id = fs->id;
        res = dir_sdi(dp, 0);
      }
    }
    if (res == FR_NO_FILE)
      res = FR_NO_PATH;
    dp->fn = nullptr;
  }
  if (res != FR_OK)
    dp->obj.fs = nullptr;
  return leave(fs, res);
}

extern "C" FRESULT f_closedir(DIR *dp) {
  FATFS *fs;
  const FRESULT res = validate(dp ? &dp->obj : nullptr, &fs);
  if (res == FR_OK)
    dp->obj.fs = nullptr;
  return leave(fs, res);
}

extern "C" FRESULT f_readdir(DIR *dp, FILINFO *fno) {
  FATFS *fs;
#if defined(__OPTIMIZE_SIZE__)
  FRESULT res = validate(dp ? &dp->obj : nullptr, &fs);
#else
  FRESULT res = validate_inline(dp ? &dp->obj : nullptr, &fs);
#endif
  if (res != FR_OK)
    return leave(fs, res);
  if (!fno)
    return leave(fs, dir_sdi(dp, 0));
  res = dir_read(dp, false);
  if (res == FR_NO_FILE)
    res = FR_OK;
  if (res == FR_OK) {
    get_fileinfo(dp, fno);
    res = dir_step(dp);
    if (res == FR_NO_FILE)
      res = FR_OK; // the end, which dir_next recorded (sect 0)
  }
  return leave(fs, res);
}

extern "C" FRESULT f_stat(const TCHAR *path, FILINFO *fno) {
  FATFS *fs;
  FRESULT res = find_volume(&path, &fs, false);
  if (res == FR_OK) {
    LocalDir dj(fs);
    res = follow_path(&dj, path);
    if (res == FR_OK) {
      if (dj.fn[11] & NS_NONAME)
        res = FR_INVALID_NAME;
      else if (fno)
        get_fileinfo(&dj, fno);
    }
  }
  return leave(fs, res);
}

extern "C" FRESULT f_unlink(const TCHAR *path) {
  FATFS *fs;
  FRESULT res = find_volume(&path, &fs, true);
  if (res != FR_OK)
    return leave(fs, res);
  LocalDir dj(fs);
  res = follow_path(&dj, path);
  if (res == FR_OK && (dj.fn[11] & (NS_DOT | NS_NONAME)))
    res = FR_INVALID_NAME;
  if (res == FR_OK && (dj.obj.attr & AM_RDO))
    res = FR_DENIED;
  DWORD dclst = 0;
  if (res == FR_OK) {
    dclst = ld_clust(fs, dj.dir);
    if ((dj.obj.attr & AM_DIR) && (res = dir_start(fs, dj.dir, &dclst)) == FR_OK) {
      if (dclst == fs->cdir) {
        res = FR_DENIED; // the current directory
      } else {
        LocalDir sdj(fs, dclst);
        res = dir_sdi(&sdj, 0);
        if (res == FR_OK) {
          res = dir_read(&sdj, false);
          if (res == FR_OK)
            res = FR_DENIED; // not empty
          else if (res == FR_NO_FILE)
            res = FR_OK;
        }
      }
    }
  }
  if (res == FR_OK) {
    res = dir_remove(&dj);
    if (res == FR_OK && dclst)
      res = remove_chain(fs, dclst, 0);
    if (res == FR_OK)
      res = sync_fs(fs);
  }
  return leave(fs, res);
}

extern "C" FRESULT f_mkdir(const TCHAR *path) {
  FATFS *fs;
  FRESULT res = find_volume(&path, &fs, true);
  if (res != FR_OK)
    return leave(fs, res);
  LocalDir dj(fs);
  res = follow_path(&dj, path);
  if (res == FR_OK)
    res = FR_EXIST;
  if (res != FR_NO_FILE)
    return leave(fs, res);

  const DWORD dcl = add_cluster(fs, 0);
  res = FR_OK;
  if (dcl == 0)
    res = FR_DENIED;
  else if (dcl == BAD_INT)
    res = FR_INT_ERR;
  else if (dcl == BAD_DISK)
    res = FR_DISK_ERR;
  if (res == FR_OK)
    res = sync_window(fs);
  const DWORD tm = get_fattime();
  if (res == FR_OK) {
    // First sector of the new directory: "." and "..", then zeros.
    BYTE *dir = fs->win;
    std::memset(dir, 0, SS);
    std::memset(dir + DIR_Name, ' ', 11);
    dir[DIR_Name] = '.';
    dir[DIR_Attr] = AM_DIR;
    st32(dir + DIR_WrtTime, tm);
    st_clust(fs, dir, dcl);
    std::memcpy(dir + SZDIRE, dir, SZDIRE);
    dir[SZDIRE + 1] = '.';
    st_clust(fs, dir + SZDIRE, root_as_0(fs, dj.obj.sclust));
    res = fill_cluster(fs, dcl);
  }
  if (res == FR_OK)
    res = dir_register(&dj);
  if (res != FR_OK) {
    if (dcl >= 2 && dcl != BAD_DISK)
      remove_chain(fs, dcl, 0);
  } else {
    BYTE *dir = dj.dir;
    dir[DIR_Attr] = AM_DIR;
    st32(dir + DIR_WrtTime, tm);
    st_clust(fs, dir, dcl);
    fs->wflag = 1;
    res = sync_fs(fs);
  }
  return leave(fs, res);
}

extern "C" FRESULT f_rename(const TCHAR *path_old, const TCHAR *path_new) {
  get_ldnumber(&path_new); // a valid drive prefix on the new name is ignored
  FATFS *fs;
  FRESULT res = find_volume(&path_old, &fs, true);
  if (res != FR_OK)
    return leave(fs, res);
  LocalDir djo(fs);
  res = follow_path(&djo, path_old);
  if (res == FR_OK && (djo.fn[11] & (NS_DOT | NS_NONAME)))
    res = FR_INVALID_NAME;
  if (res != FR_OK)
    return leave(fs, res);

  BYTE buf[21];
  std::memcpy(buf, djo.dir + DIR_Attr, 21); // bytes 11..31 of the old entry
  const DWORD oclst = ld_clust(fs, djo.dir);
  DIR djn = djo;
  res = follow_path(&djn, path_new);
  if (res == FR_OK)
    res = FR_EXIST;
  if (res != FR_NO_FILE)
    return leave(fs, res);

  const bool is_dir = buf[0] & AM_DIR;
  const DWORD npcl = root_as_0(fs, djn.obj.sclust);
  res = FR_OK;
  if (is_dir && djo.obj.sclust != djn.obj.sclust) {
    // The moved directory's ".." is rewritten below: a damaged start
    // cluster fails here, before anything is changed.
    if (oclst < 2 || oclst >= fs->n_fatent)
      res = FR_INT_ERR;
    // Refuse to move a directory below itself: walk up from the new
    // parent; meeting the directory would orphan its subtree.
    DWORD c = npcl;
    for (DWORD steps = 0; c != 0 && res == FR_OK; steps++) {
      if (c == oclst)
        res = FR_DENIED;
      else if (steps >= fs->n_fatent)
        res = FR_INT_ERR; // looping tree
      else
        res = parent_of(fs, c, &c);
    }
  }
  if (res == FR_OK)
    res = dir_register(&djn);
  if (res == FR_OK) {
    BYTE *dir = djn.dir;
    std::memcpy(dir + 13, buf + 2, 19);
    dir[DIR_Attr] = buf[0] | AM_ARC;
    dir[DIR_NTres] = 0;
    fs->wflag = 1;
    if (is_dir && djo.obj.sclust != djn.obj.sclust) {
      // Point the moved directory's ".." at its new parent (its start
      // cluster was checked above).
      res = move_window(fs, clust2sect(fs, oclst));
      BYTE *dot2 = fs->win + SZDIRE;
      if (res == FR_OK && dot2[1] == '.') {
        st_clust(fs, dot2, npcl);
        fs->wflag = 1;
      }
    }
  }
  if (res == FR_OK) {
    res = dir_remove(&djo);
    if (res == FR_OK)
      res = sync_fs(fs);
  }
  return leave(fs, res);
}

// Finds the object for f_chmod/f_utime and edits its entry: the attribute
// bits in `mask` from `attr`, or with `fno` the modification time.
static FRESULT edit_entry(const TCHAR *path, BYTE attr, BYTE mask, const FILINFO *fno) {
  FATFS *fs;
  FRESULT res = find_volume(&path, &fs, true);
  if (res == FR_OK) {
    LocalDir dj(fs);
    res = follow_path(&dj, path);
    if (res == FR_OK && (dj.fn[11] & (NS_DOT | NS_NONAME)))
      res = FR_INVALID_NAME;
    if (res == FR_OK) {
      BYTE *dir = dj.dir;
      if (fno) {
        st16(dir + DIR_WrtTime, fno->ftime);
        st16(dir + DIR_WrtDate, fno->fdate);
      } else {
        dir[DIR_Attr] = BYTE((attr & mask) | (dir[DIR_Attr] & BYTE(~mask)));
      }
      fs->wflag = 1;
      res = sync_fs(fs);
    }
  }
  return leave(fs, res);
}

extern "C" FRESULT f_chmod(const TCHAR *path, BYTE attr, BYTE mask) {
  return edit_entry(path, attr, mask & (AM_RDO | AM_HID | AM_SYS | AM_ARC), nullptr);
}

extern "C" FRESULT f_utime(const TCHAR *path, const FILINFO *fno) {
  return edit_entry(path, 0, 0, fno);
}

extern "C" FRESULT f_chdir(const TCHAR *path) {
  FATFS *fs;
  FRESULT res = find_volume(&path, &fs, false);
  if (res == FR_OK) {
    LocalDir dj(fs);
    res = follow_path(&dj, path);
    if (res == FR_OK) {
      DWORD cl = dj.obj.sclust; // the start directory itself
      if (!(dj.fn[11] & NS_NONAME))
        res = (dj.obj.attr & AM_DIR) ? dir_start(fs, dj.dir, &cl) : FR_NO_PATH;
      if (res == FR_OK)
        fs->cdir = cl;
    }
    if (res == FR_NO_FILE)
      res = FR_NO_PATH;
  }
  return leave(fs, res);
}

extern "C" FRESULT f_getcwd(TCHAR *buff, UINT len) {
  const TCHAR *path = "";
  FATFS *fs;
  FRESULT res = find_volume(&path, &fs, false);
  if (len >= 1)
    buff[0] = 0;
  if (res != FR_OK)
    return leave(fs, res);
  // The shortest answer, "/", needs two bytes; never write past len.
  if (len < 2)
    return leave(fs, FR_NOT_ENOUGH_CORE);

  LocalDir dj(fs);
  UINT i = len;
  DWORD ccl = fs->cdir;
  // Climb through ".." and find each directory's name in its parent. Every
  // level takes at least one byte of the buffer, which bounds the walk.
  while (ccl != 0) {
    DWORD pcl;
    res = parent_of(fs, ccl, &pcl);
    if (res != FR_OK)
      break;
    dj.obj.sclust = pcl;
    res = dir_sdi(&dj, 0);
    if (res != FR_OK)
      break;
    do {
      res = dir_read(&dj, false);
      if (res != FR_OK)
        break;
      if (ld_clust(fs, dj.dir) == ccl)
        break;
      res = dir_next(&dj, false);
    } while (res == FR_OK);
    if (res == FR_NO_FILE)
      res = FR_INT_ERR; // not listed in its parent
    if (res != FR_OK)
      break;
    FILINFO fno;
    get_fileinfo(&dj, &fno);
    UINT n = UINT(std::strlen(fno.fname));
    if (i < n + 3) {
      res = FR_NOT_ENOUGH_CORE;
      break;
    }
    while (n)
      buff[--i] = fno.fname[--n];
    buff[--i] = '/';
    ccl = pcl;
  }
  TCHAR *tp = buff;
  if (res == FR_OK) {
    if (i == len)
      *tp++ = '/';
    else
      while (i < len)
        *tp++ = buff[i++];
  }
  *tp = 0;
  return leave(fs, res);
}

// Finds the root's volume-label entry: FR_OK, or FR_NO_FILE if it has none.
static FRESULT find_label(LocalDir *dj) {
  const FRESULT res = dir_sdi(dj, 0);
  return res == FR_OK ? dir_read(dj, true) : res;
}

extern "C" FRESULT f_getlabel(const TCHAR *path, TCHAR *label, DWORD *vsn) {
  FATFS *fs;
  FRESULT res = find_volume(&path, &fs, false);
  if (res == FR_OK && label) {
    LocalDir dj(fs);
    res = find_label(&dj);
    if (res == FR_OK) {
      std::memcpy(label, dj.dir, 11);
      UINT k = 11;
      label[k] = 0;
      while (k > 0 && label[k - 1] == ' ')
        label[--k] = 0;
    } else if (res == FR_NO_FILE) {
      label[0] = 0;
      res = FR_OK;
    }
  }
  if (res == FR_OK && vsn) {
    res = move_window(fs, fs->volbase);
    if (res == FR_OK)
      *vsn = ld32(fs->win + (fs->fs_type == FS_FAT32 ? 67 : 39));
  }
  return leave(fs, res);
}

extern "C" FRESULT f_setlabel(const TCHAR *label) {
  FATFS *fs;
  FRESULT res = find_volume(&label, &fs, true);
  if (res != FR_OK)
    return leave(fs, res);

  BYTE vn[11];
  UINT slen = 0;
  while (BYTE(label[slen]) >= ' ')
    slen++;
  while (slen && label[slen - 1] == ' ')
    slen--;
  if (slen) {
    UINT j = 0;
    for (UINT i = 0; i < slen; i++) {
      const BYTE w = upper(BYTE(label[i]));
      if (j >= 11 || std::memchr(BadChars, w, sizeof BadChars - 1))
        return leave(fs, FR_INVALID_NAME);
      vn[j++] = w;
    }
    while (j < 11)
      vn[j++] = ' ';
    if (vn[0] == DDEM)
      return leave(fs, FR_INVALID_NAME);
  }

  LocalDir dj(fs);
  res = find_label(&dj);
  if (res == FR_NO_FILE) { // a new entry, unless there is nothing to delete
    if (!slen)
      return leave(fs, FR_OK);
    res = dir_alloc(&dj);
    if (res == FR_OK) {
      std::memset(dj.dir, 0, SZDIRE);
      dj.dir[DIR_Attr] = AM_VOL;
    }
  }
  if (res == FR_OK) {
    if (slen)
      std::memcpy(dj.dir, vn, 11);
    else
      dj.dir[0] = DDEM;
    fs->wflag = 1;
    // The boot sector carries a copy of the label; keep the two in step
    // so that checkers do not report a mismatch.
    res = move_window(fs, fs->volbase);
    if (res == FR_OK) {
      const UINT sig = (fs->fs_type == FS_FAT32) ? 66 : 38;
      if (fs->win[sig] == 0x29) {
        std::memcpy(fs->win + sig + 5, slen ? vn : reinterpret_cast<const BYTE *>("NO NAME    "),
                    11);
        fs->wflag = 1;
      }
      res = sync_fs(fs);
    }
  }
  return leave(fs, res);
}
