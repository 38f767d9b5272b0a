// File objects: open, read, write, sync, close, seek (with the cluster
// link-map table), truncate and contiguous pre-allocation.
#include "ff_internal.h"

using namespace ffi;

namespace {

// Records an abort in the file object and leaves the call.
[[gnu::cold]] FRESULT abort_file(FIL *fp, FATFS *fs, FRESULT res) {
  fp->err = BYTE(res);
  return leave(fs, res);
}

// Cluster holding byte offset `ofs`, from the link-map table; 0 past its end.
DWORD clmt_clust(const FIL *fp, FSIZE_t ofs) {
  const DWORD *tbl = fp->cltbl + 1;
  DWORD cl = ofs / SS / fp->obj.fs->csize;
  for (;;) {
    const DWORD ncl = *tbl++;
    if (!ncl)
      return 0;
    if (cl < ncl)
      break;
    cl -= ncl;
    tbl++;
  }
  return cl + *tbl;
}

// Validates fp and takes the lock; refuses a file whose transfer aborted and
// one opened without the access `need` (FA_READ, FA_WRITE, or 0 for none).
// Expanded in place where every call counts (reads and writes of a few
// bytes at a time).
[[gnu::always_inline]] inline FRESULT enter_file_inline(FIL *fp, FATFS **rfs, BYTE need) {
  const FRESULT res = validate_inline(fp ? &fp->obj : nullptr, rfs);
  if (res != FR_OK)
    return res;
  if (fp->err)
    return FRESULT(fp->err);
  if (need && !(fp->flag & need))
    return FR_DENIED;
  return FR_OK;
}
FRESULT enter_file(FIL *fp, FATFS **fs, BYTE need) {
  FRESULT res = validate(fp ? &fp->obj : nullptr, fs);
  if (res == FR_OK && fp->err)
    res = FRESULT(fp->err);
  if (res == FR_OK && need && !(fp->flag & need))
    res = FR_DENIED;
  return res;
}

// The file's cluster at fp->fptr, a cluster boundary, made fp->clust: the
// start cluster (for writing, a new chain if the file has none), from the
// link map, or the next one on the walk from fp->clust. For writing (`wr`), a
// chain that ends there is stretched. Returns the cluster, 0 (writing: the
// volume is full; the link map's end), BAD_INT for a chain that breaks or
// loops, BAD_DISK.
[[gnu::always_inline]] inline DWORD file_cluster_inline(FIL *fp, bool wr) {
  FATFS *fs = fp->obj.fs;
  DWORD nxt;
  if (fp->fptr == 0) {
    nxt = fp->obj.sclust;
    if (wr && nxt == 0) { // the file's first cluster
      nxt = add_cluster(fs, 0);
      if (nxt >= 2 && nxt != BAD_DISK)
        fp->obj.sclust = nxt;
    }
    fp->lclust = nxt;
  } else if (fp->cltbl) {
    nxt = fp->lclust = clmt_clust(fp, fp->fptr);
  } else {
    const DWORD clst = fp->clust;
    nxt = get_fat_fast(fs, clst);
    if (nxt == BAD_DISK)
      return nxt;
    if (nxt < 2)
      return BAD_INT; // a free or reserved entry inside the chain
    if (nxt >= fs->n_fatent) {
      if (!wr)
        return BAD_INT;
      nxt = add_cluster(fs, clst); // the end of the chain: stretch it
      if (nxt < 2 || nxt == BAD_DISK)
        return nxt;
    } else {
      if (wr && fp->fptr >= fp->obj.objsize) {
        // Past the file's end an existing link is followed only if the
        // chain ends: a loop would lead back into the file's own data.
        const FRESULT res = chain_ends(fs, nxt);
        if (res != FR_OK)
          return res == FR_DISK_ERR ? BAD_DISK : BAD_INT;
      }
      // Loop check on the walk (Brent's): the cluster reached as the file's
      // cluster number n is saved when n is a power of two, and a chain
      // that comes back to the saved cluster loops. That is found within a
      // few times the chain's length up to the loop, whatever size the file
      // records, with one saved cluster as all the memory. The saved cluster
      // always lies at or before the walk's position, so a chain that does
      // not loop never meets it.
      if (nxt == fp->lclust)
        return BAD_INT;
      const FSIZE_t ofs = fp->fptr; // n is a power of two when the offset is
      if (!(ofs & (ofs - 1)))
        fp->lclust = nxt;
    }
    fp->clust = nxt;
    return nxt;
  }
  if (nxt >= 2 && nxt != BAD_DISK)
    fp->clust = nxt;
  return nxt;
}
#if defined(__OPTIMIZE_SIZE__)
[[gnu::noinline]] // the one copy, for reads, writes and seeks
#endif
DWORD file_cluster(FIL *fp, bool wr) { return file_cluster_inline(fp, wr); }

// Writes back the file's dirty sector buffer.
bool flush_buf(FIL *fp) {
  if (fp->flag & _FA_DIRTY) {
    if (disk_write(fp->obj.fs->drv, fp->buf, fp->sect, 1) != RES_OK)
      return false;
    fp->flag &= BYTE(~_FA_DIRTY);
  }
  return true;
}

} // namespace

extern "C" FRESULT f_open(FIL *fp, const TCHAR *path, BYTE mode) {
  if (!fp)
    return FR_INVALID_OBJECT;
  fp->obj.fs = nullptr;
  mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW;
  FATFS *fs;
  FRESULT res = find_volume(&path, &fs, (mode & BYTE(~FA_READ)) != 0);
  if (res != FR_OK)
    return leave(fs, res);

  LocalDir dj(fs);
  res = follow_path(&dj, path);
  if (res == FR_OK && (dj.fn[11] & NS_NONAME))
    res = FR_INVALID_NAME;

  if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
    if (res != FR_OK) {
      if (res == FR_NO_FILE)
        res = dir_register(&dj);
      mode |= FA_CREATE_ALWAYS;
    } else if (dj.obj.attr & (AM_RDO | AM_DIR)) {
      res = FR_DENIED;
    } else if (mode & FA_CREATE_NEW) {
      res = FR_EXIST;
    }
    if (res == FR_OK && (mode & FA_CREATE_ALWAYS)) {
      // New or overwritten: stamp, reset to an empty archive file.
      const DWORD tm = get_fattime();
      BYTE *dir = dj.dir;
      st32(dir + DIR_CrtTime, tm);
      st32(dir + DIR_WrtTime, tm);
      dir[DIR_Attr] = AM_ARC;
      const DWORD cl = ld_clust(fs, dir);
      st_clust(fs, dir, 0);
      st32(dir + DIR_FileSize, 0);
      fs->wflag = 1;
      if (cl) {
        const DWORD dw = fs->winsect;
        res = remove_chain(fs, cl, 0);
        if (res == FR_OK) {
          res = move_window(fs, dw);
          fs->last_clst = cl - 1; // reuse the freed space first
        }
      }
    }
  } else if (res == FR_OK) {
    if (dj.obj.attr & AM_DIR)
      res = FR_NO_FILE;
    else if ((mode & FA_WRITE) && (dj.obj.attr & AM_RDO))
      res = FR_DENIED;
  }

  if (res == FR_OK) {
    if (mode & FA_CREATE_ALWAYS)
      mode |= _FA_MODIFIED;
    fp->dir_sect = fs->winsect;
    fp->dir_ptr = dj.dir;
    fp->obj.sclust = ld_clust(fs, dj.dir);
    fp->obj.objsize = ld32(dj.dir + DIR_FileSize);
    fp->obj.attr = dj.obj.attr;
    fp->obj.stat = 0;
    fp->cltbl = nullptr;
    fp->obj.fs = fs;
    fp->obj.id = fs->id;
    fp->flag = mode;
    fp->err = 0;
    fp->sect = 0;
    fp->fptr = 0; // (fp->clust means nothing at 0)
  }
  return leave(fs, res);
}

namespace {

// The body of f_read (wr false) and f_write (wr true): moves btx bytes
// between `data` and the file at its position; *bx counts what was moved.
// Whole sectors go straight between `data` and the disk, a cluster's run of
// them in one transfer; the rest passes through the file's sector buffer.
// (For writing, `data` is only read. `wr` comes early so that it is passed
// in a register where the one copy of a build for size is called.)
FF_SPEED_INLINE FRESULT transfer(FIL *fp, bool wr, BYTE *data, UINT btx, UINT *bx) {
  *bx = 0;
  FATFS *fs;
  FRESULT res = enter_file_inline(fp, &fs, wr ? FA_WRITE : FA_READ);
  if (res != FR_OK)
    return leave(fs, res);

  const UINT csize = fs->csize; // (held here: the calls below could change it, as far as
                                // the compiler knows)
  // Reading: bytes from the position to the end, counted down in a register
  // where there are enough of them. A build for size reads the object where
  // it needs the figure instead: the count costs a spill in every pass, and
  // left unread it is dropped.
  FSIZE_t left = fp->obj.objsize - fp->fptr;
#if defined(__OPTIMIZE_SIZE__)
  constexpr bool count_left = false;
#else
  constexpr bool count_left = true;
#endif
  if (wr) {
    if (FSIZE_t(fp->fptr + btx) < fp->fptr)
      btx = UINT(0xFFFFFFFF - fp->fptr); // 4 GiB limit
  } else if (btx > left) {
    btx = left;
  }
  for (UINT cnt; btx; data += cnt, fp->fptr += cnt, *bx += cnt, btx -= cnt, left -= cnt) {
    if (wr && fp->fptr > fp->obj.objsize)
      fp->obj.objsize = fp->fptr; // the file grew in the last pass
    if (fp->fptr % SS == 0) {
      const UINT csect = (fp->fptr / SS) & (csize - 1);
      if (csect == 0) { // entering a new cluster
#if defined(__OPTIMIZE_SIZE__)
        // Reading on along a FAT16 chain, the next entry is nearly always in
        // the window: taken from there, it saves the call into the general
        // step. Whatever that step would treat otherwise (the link map, an
        // entry out of range, the loop check's saved cluster, an offset
        // where the check saves one: a power of two, or 0, the start of the
        // file) goes through it.
        DWORD clst;
        const DWORD cur = fp->clust;
        const FSIZE_t ofs = fp->fptr;
        // (The type is tested first, before the range; the helper's own test
        // of it folds away.)
        const BYTE *p;
        if (!wr && !fp->cltbl && fs->fs_type == FS_FAT16 && cur - 2 < fs->n_fatent - 2 &&
            (p = fat16_in_window(fs, cur)) &&
            (clst = ld16(p)) - 2 < fs->n_fatent - 2 &&
            clst != fp->lclust && (ofs & (ofs - 1)))
          fp->clust = clst;
        else
          clst = file_cluster(fp, wr);
#else
        const DWORD clst = file_cluster_inline(fp, wr);
#endif
        if (clst == 0 && wr)
          break; // disk full (or the end of the link map)
        if (clst < 2)
          return abort_file(fp, fs, FR_INT_ERR);
        if (clst == BAD_DISK)
          return abort_file(fp, fs, FR_DISK_ERR);
        // The last cluster of a file being read: a chain that loops never
        // ends here. (A link map was made only of a chain that ends.)
        if (!wr && (count_left ? left : fp->obj.objsize - fp->fptr) <= csize * SS &&
            !fp->cltbl) {
          res = chain_ends(fs, clst);
          if (res != FR_OK)
            return abort_file(fp, fs, res);
        }
      }
      if (wr && !flush_buf(fp))
        return abort_file(fp, fs, FR_DISK_ERR);
      DWORD sect = fp->clust - 2; // clust2sect(), with the cluster size held
      if (sect >= fs->n_fatent - 2)
        return abort_file(fp, fs, FR_INT_ERR);
      sect = sect * csize + fs->database + csect;
      UINT cc = btx / SS;
      if (cc) { // whole sectors straight between the caller's buffer and the disk
        if (cc > csize - csect)
          cc = csize - csect;
        if ((wr ? disk_write(fs->drv, data, sect, cc) : disk_read(fs->drv, data, sect, cc)) !=
            RES_OK)
          return abort_file(fp, fs, FR_DISK_ERR);
        // The sector buffer among them: the newer copy wins.
        if ((wr || (fp->flag & _FA_DIRTY)) && fp->sect - sect < cc) {
          BYTE *p = data + (fp->sect - sect) * SS;
          if (wr) {
            std::memcpy(fp->buf, p, SS);
            fp->flag &= BYTE(~_FA_DIRTY);
          } else {
            std::memcpy(p, fp->buf, SS);
          }
        }
        cnt = SS * cc;
        continue;
      }
      // A part of a sector: through the buffer, which holds the sector's
      // data unless it lies wholly past the end of a file being written.
      if (fp->sect != sect && (!wr || fp->fptr < fp->obj.objsize)) {
        if (!flush_buf(fp) || disk_read(fs->drv, fp->buf, sect, 1) != RES_OK)
          return abort_file(fp, fs, FR_DISK_ERR);
      }
      fp->sect = sect;
    }
    cnt = SS - fp->fptr % SS;
    if (cnt > btx)
      cnt = btx;
    BYTE *p = fp->buf + fp->fptr % SS;
    if (wr) {
      __builtin_memcpy(p, data, cnt);
      fp->flag |= _FA_DIRTY;
    } else {
      __builtin_memcpy(data, p, cnt);
    }
  }
  if (wr) {
    if (fp->fptr > fp->obj.objsize)
      fp->obj.objsize = fp->fptr;
    fp->flag |= _FA_MODIFIED;
  }
  ff_rel_grant(fs->sobj); // the lock was taken: give it back
  return FR_OK;
}

} // namespace

extern "C" FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
  return transfer(fp, false, static_cast<BYTE *>(buff), btr, br);
}

extern "C" FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
  return transfer(fp, true, const_cast<BYTE *>(static_cast<const BYTE *>(buff)), btw, bw);
}

extern "C" FRESULT f_sync(FIL *fp) {
  FATFS *fs;
  FRESULT res = validate(fp ? &fp->obj : nullptr, &fs);
  if (res != FR_OK || !(fp->flag & _FA_MODIFIED))
    return leave(fs, res);
  if (!flush_buf(fp))
    return leave(fs, FR_DISK_ERR);
  const DWORD tm = get_fattime();
  res = move_window(fs, fp->dir_sect);
  if (res == FR_OK) {
    BYTE *dir = fp->dir_ptr;
    dir[DIR_Attr] |= AM_ARC;
    st_clust(fs, dir, fp->obj.sclust);
    st32(dir + DIR_FileSize, fp->obj.objsize);
    st32(dir + DIR_WrtTime, tm);
    st16(dir + DIR_LstAccDate, 0);
    fs->wflag = 1;
    res = sync_fs(fs);
    fp->flag &= BYTE(~_FA_MODIFIED);
  }
  return leave(fs, res);
}

extern "C" FRESULT f_close(FIL *fp) {
  FRESULT res = f_sync(fp);
  if (res != FR_OK)
    return res; // the file stays open
  FATFS *fs;
  res = validate(&fp->obj, &fs);
  if (res == FR_OK)
    fp->obj.fs = nullptr;
  return leave(fs, res);
}

// Makes the link map of the file's whole chain in fp->cltbl.
static FRESULT create_linkmap(FIL *fp, FATFS *fs) {
  DWORD *tbl = fp->cltbl;
  const DWORD tlen = *tbl++;
  DWORD ulen = 2;
  DWORD cl = fp->obj.sclust;
  DWORD steps = 0;
  if (cl) {
    do {
      const DWORD tcl = cl;
      DWORD ncl = 0;
      ulen += 2;
      DWORD pcl;
      do { // one run of consecutive clusters
        pcl = cl;
        ncl++;
        // A chain longer than the volume loops: stop instead of hanging.
        if (++steps > fs->n_fatent)
          return abort_file(fp, fs, FR_INT_ERR);
        cl = get_fat(fs, cl);
        if (cl <= 1)
          return abort_file(fp, fs, FR_INT_ERR);
        if (cl == BAD_DISK)
          return abort_file(fp, fs, FR_DISK_ERR);
      } while (cl == pcl + 1);
      if (ulen <= tlen) {
        *tbl++ = ncl;
        *tbl++ = tcl;
      }
    } while (cl < fs->n_fatent);
  }
  *fp->cltbl = ulen;
  if (ulen <= tlen) {
    *tbl = 0;
    return leave(fs, FR_OK);
  }
  // Too small: terminate what was stored inside the table so that a caller
  // who keeps using it never reads past its end.
  if (tlen >= 2)
    *tbl = 0;
  else
    fp->cltbl = nullptr;
  return leave(fs, FR_NOT_ENOUGH_CORE);
}

extern "C" FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
  FATFS *fs;
  FRESULT res = enter_file(fp, &fs, 0);
  if (res != FR_OK)
    return leave(fs, res);

  DWORD nsect = 0; // sector to hold in the buffer at the new position
  if (fp->cltbl) { // fast seek
    if (ofs == CREATE_LINKMAP)
      return create_linkmap(fp, fs);
    if (ofs > fp->obj.objsize)
      ofs = fp->obj.objsize;
    fp->fptr = ofs;
    if (ofs) {
      fp->clust = fp->lclust = clmt_clust(fp, ofs - 1);
      nsect = clust2sect(fs, fp->clust);
      if (!nsect)
        return abort_file(fp, fs, FR_INT_ERR);
      nsect += ((ofs - 1) / SS) & (fs->csize - 1);
    }
  } else {
    if (ofs > fp->obj.objsize && !(fp->flag & FA_WRITE))
      ofs = fp->obj.objsize;
    const FSIZE_t ifptr = fp->fptr;
    fp->fptr = 0;
    if (ofs > 0) {
      const DWORD bcs = DWORD(fs->csize) * SS;
      DWORD clst;
      if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
        // Forward within or past the current cluster: continue from it.
        fp->fptr = (ifptr - 1) & ~FSIZE_t(bcs - 1);
        ofs -= fp->fptr;
        clst = fp->clust;
      } else {
        clst = fp->obj.sclust;
        fp->clust = fp->lclust = clst;
        if (clst == 0 && (fp->flag & FA_WRITE)) { // empty file: start its chain
          clst = file_cluster(fp, true);
          if (clst == BAD_INT)
            return abort_file(fp, fs, FR_INT_ERR);
          if (clst == BAD_DISK)
            return abort_file(fp, fs, FR_DISK_ERR);
        }
      }
      if (clst != 0) {
        while (ofs > bcs) {
          ofs -= bcs;
          fp->fptr += bcs;
          clst = file_cluster(fp, fp->flag & FA_WRITE);
          if (clst == 0) { // disk full: stop at the end of the last cluster
            ofs = 0;
            break;
          }
          if (clst == BAD_DISK)
            return abort_file(fp, fs, FR_DISK_ERR);
          if (clst == BAD_INT)
            return abort_file(fp, fs, FR_INT_ERR);
        }
        fp->fptr += ofs;
        if (ofs % SS) {
          nsect = clust2sect(fs, clst);
          if (!nsect)
            return abort_file(fp, fs, FR_INT_ERR);
          nsect += ofs / SS;
        }
      }
    }
    if (fp->fptr > fp->obj.objsize) {
      fp->obj.objsize = fp->fptr;
      fp->flag |= _FA_MODIFIED;
    }
  }
  if (fp->fptr % SS && nsect != fp->sect) {
    if (!flush_buf(fp))
      return abort_file(fp, fs, FR_DISK_ERR);
    if (disk_read(fs->drv, fp->buf, nsect, 1) != RES_OK)
      return abort_file(fp, fs, FR_DISK_ERR);
    fp->sect = nsect;
  }
  return leave(fs, FR_OK);
}

extern "C" FRESULT f_truncate(FIL *fp) {
  FATFS *fs;
  FRESULT res = enter_file(fp, &fs, FA_WRITE);
  if (res != FR_OK)
    return leave(fs, res);
  if (fp->obj.objsize <= fp->fptr)
    return leave(fs, FR_OK);

  if (fp->fptr == 0) {
    res = remove_chain(fs, fp->obj.sclust, 0);
    fp->obj.sclust = 0;
  } else {
    // A tail that loops back would free clusters the file keeps.
    res = chain_ends(fs, fp->clust);
    if (res != FR_OK)
      return abort_file(fp, fs, res);
    const DWORD ncl = get_fat(fs, fp->clust);
    if (ncl == BAD_DISK)
      res = FR_DISK_ERR;
    else if (ncl < fs->n_fatent) // a free or reserved link: FR_INT_ERR
      res = remove_chain(fs, ncl, fp->clust);
  }
  fp->obj.objsize = fp->fptr;
  fp->flag |= _FA_MODIFIED;
  if (res == FR_OK && !flush_buf(fp))
    res = FR_DISK_ERR;
  if (res != FR_OK)
    return abort_file(fp, fs, res);
  return leave(fs, FR_OK);
}

extern "C" FRESULT f_expand(FIL *fp, FSIZE_t fsz, BYTE opt) {
  FATFS *fs;
  FRESULT res = enter_file(fp, &fs, FA_WRITE); // FR_DENIED without write access
  if (res != FR_OK)
    return leave(fs, res);
  if (fsz == 0 || fp->obj.objsize != 0)
    return leave(fs, FR_DENIED);

  const DWORD bcs = DWORD(fs->csize) * SS;
  const DWORD tcl = (fsz - 1) / bcs + 1; // clusters needed
  DWORD stcl = fs->last_clst;
  if (stcl < 2 || stcl >= fs->n_fatent)
    stcl = 2;
  // One pass over the FAT for `tcl` free clusters in a row. A run never
  // wraps from the last cluster to cluster 2: those are not contiguous.
  DWORD scl = stcl, clst = stcl, ncl = 0;
  for (;;) {
    const DWORD v = get_fat(fs, clst);
    if (v == BAD_INT) {
      res = FR_INT_ERR;
      break;
    }
    if (v == BAD_DISK) {
      res = FR_DISK_ERR;
      break;
    }
    if (v == 0) {
      if (++ncl == tcl)
        break;
    } else {
      ncl = 0;
    }
    if (++clst >= fs->n_fatent) {
      clst = 2;
      ncl = 0;
    }
    if (ncl == 0)
      scl = clst;
    if (clst == stcl) {
      res = FR_DENIED;
      break;
    }
  }
  if (res == FR_OK) {
    if (opt) {
      for (DWORD c = scl, n = tcl; n; c++, n--) {
        res = put_fat(fs, c, (n == 1) ? 0xFFFFFFFF : c + 1);
        if (res != FR_OK)
          break;
      }
      if (res == FR_OK) {
        fs->last_clst = scl + tcl - 1;
        if (fs->free_clst <= fs->n_fatent - 2)
          fs->free_clst = (fs->free_clst >= tcl) ? fs->free_clst - tcl : 0;
        fs->fsi_flag |= 1;
        fp->obj.sclust = scl;
        fp->obj.objsize = fsz;
        fp->flag |= _FA_MODIFIED;
      }
    } else {
      fs->last_clst = scl - 1;
    }
  }
  return leave(fs, res);
}
