// The FAT table and cluster chains: entry access for the three FAT widths,
// allocation with the free-count bookkeeping, freeing of chains.
#include "ff_internal.h"

namespace ffi {

DWORD clust2sect(const FATFS *fs, DWORD clst) { return clust2sect_inline(fs, clst); }

// A 12-bit entry, read or (with `put`) written with `val` first. The entries
// are packed, two in three bytes, and may straddle two sectors; a write
// keeps the four bits of the neighbour that share a byte. The entry's value
// or BAD_DISK.
static DWORD fat12_entry(FATFS *fs, DWORD clst, DWORD val, bool put) {
  const bool odd = clst & 1;
  const UINT keep = odd ? 0x000F : 0xF000; // the neighbour's bits of the 16 read
  const UINT nv = odd ? val << 4 : val;
  DWORD bc = clst + clst / 2;
  UINT v = 0;
  for (UINT sh = 0; sh < 16; sh += 8, bc++) {
    if (move_window(fs, fs->fatbase + bc / SS) != FR_OK)
      return BAD_DISK;
    BYTE *p = fs->win + bc % SS;
    if (put) {
      *p = BYTE((*p & (keep >> sh)) | ((nv >> sh) & ~(keep >> sh)));
      fs->wflag = 1;
    }
    v |= UINT(*p) << sh;
  }
  return odd ? v >> 4 : v & 0xFFF;
}

DWORD get_fat(FATFS *fs, DWORD clst) {
  if (clst - 2 >= fs->n_fatent - 2)
    return BAD_INT;
  const BYTE type = fs->fs_type;
  if (type != FS_FAT12) { // 2 or 4 bytes an entry, never across sectors
    const DWORD bc = clst << (type - 1);
    if (move_window_inline(fs, fs->fatbase + bc / SS) != FR_OK)
      return BAD_DISK;
    const BYTE *p = fs->win + bc % SS;
    return (type == FS_FAT16) ? ld16(p) : ld32(p) & 0x0FFFFFFF;
  }
  return fat12_entry(fs, clst, 0, false);
}

FRESULT put_fat(FATFS *fs, DWORD clst, DWORD val) {
  if (clst - 2 >= fs->n_fatent - 2)
    return FR_INT_ERR;
  const BYTE type = fs->fs_type;
  FRESULT res;
  if (type != FS_FAT12) {
    const DWORD bc = clst << (type - 1);
    res = move_window_inline(fs, fs->fatbase + bc / SS);
    if (res == FR_OK) {
      BYTE *p = fs->win + bc % SS;
      if (type == FS_FAT16)
        st16(p, WORD(val));
      else
        st32(p, (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000)); // keep the reserved top bits
      fs->wflag = 1;
    }
    return res;
  }
  return (fat12_entry(fs, clst, val, true) == BAD_DISK) ? FR_DISK_ERR : FR_OK;
}

DWORD add_cluster(FATFS *fs, DWORD clst) {
  DWORD scl = clst; // search from here; for a new chain, after the last allocation
  if (clst == 0) {
    scl = fs->last_clst;
    if (!scl || scl >= fs->n_fatent)
      scl = 1;
  }

  DWORD ncl = scl;
  for (;;) {
    ncl++;
    if (ncl >= fs->n_fatent) {
      ncl = 2;
      if (ncl > scl)
        return 0;
    }
    // (ncl is in range; a file that grows finds its entry in the window.)
    DWORD cs;
    if (const BYTE *p = fat16_in_window(fs, ncl))
      cs = ld16(p);
    else
      cs = get_fat(fs, ncl);
    if (cs == 0)
      break;
    if (cs == BAD_INT || cs == BAD_DISK)
      return cs;
    if (ncl == scl)
      return 0; // every cluster checked once
  }

  FRESULT res = put_fat(fs, ncl, 0xFFFFFFFF);
  if (res == FR_OK && clst != 0)
    res = put_fat(fs, clst, ncl);
  if (res != FR_OK)
    return (res == FR_DISK_ERR) ? BAD_DISK : BAD_INT;
  fs->last_clst = ncl;
  // A known count (including "all free") goes down by one.
  if (fs->free_clst - 1 < fs->n_fatent - 2) // 1 .. all clusters
    fs->free_clst--;
  fs->fsi_flag |= 1;
  return ncl;
}

FRESULT chain_ends(FATFS *fs, DWORD clst) {
  // Brent's cycle search: compare each link with a saved cluster that moves
  // on at power-of-two step counts. Ends within a few times the length of
  // the chain, with no memory of what was visited.
  DWORD saved = clst, power = 1, steps = 0;
  for (;;) {
    const DWORD nxt = get_fat(fs, clst);
    if (nxt == BAD_DISK)
      return FR_DISK_ERR;
    if (nxt < 2 || nxt >= fs->n_fatent)
      return FR_OK;
    if (nxt == saved)
      return FR_INT_ERR;
    if (++steps == power) {
      saved = nxt;
      power <<= 1;
      steps = 0;
    }
    clst = nxt;
  }
}

FRESULT remove_chain(FATFS *fs, DWORD clst, DWORD pclst) {
  if (clst < 2 || clst >= fs->n_fatent)
    return FR_INT_ERR;
  if (pclst != 0) { // cutting a tail: the kept part ends here
    const FRESULT res = put_fat(fs, pclst, 0xFFFFFFFF);
    if (res != FR_OK)
      return res;
  }
  // Each freed entry becomes 0, so even a looping chain ends.
  do {
    const DWORD nxt = get_fat(fs, clst);
    if (nxt == 0)
      break;
    if (nxt == BAD_INT)
      return FR_INT_ERR;
    if (nxt == BAD_DISK)
      return FR_DISK_ERR;
    const FRESULT res = put_fat(fs, clst, 0);
    if (res != FR_OK)
      return res;
    if (fs->free_clst != 0xFFFFFFFF) {
      fs->free_clst++;
      fs->fsi_flag |= 1;
    }
    clst = nxt;
  } while (clst < fs->n_fatent);
  return FR_OK;
}

} // namespace ffi
