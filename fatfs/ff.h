/* FAT file system library: FAT12/16/32 volumes with 8.3 names on 512-byte
   sectors, relative paths, one lock per volume. The configuration comes from
   the application's ffconf.h on the include path. */
#ifndef _FATFS
#define _FATFS 88100 /* revision */

#ifdef __cplusplus
extern "C" {
#endif

#include "integer.h"
#include "ffconf.h"

#if _FATFS != _FFCONF
#error Wrong configuration file (ffconf.h).
#endif

/* Logical drive to physical drive and partition (single partition) */
#define LD2PD(vol) (BYTE)(vol)
#define LD2PT(vol) 0

/* Path name characters */
typedef char TCHAR;
#define _T(x)    x
#define _TEXT(x) x

/* File size type */
typedef DWORD FSIZE_t;

/* Volume object */
typedef struct {
  BYTE fs_type;      /* 0: not mounted, else FS_FAT12/16/32 */
  BYTE drv;          /* physical drive */
  BYTE n_fats;       /* number of FAT copies (1 or 2) */
  BYTE wflag;        /* win[] dirty (bit 0) */
  BYTE fsi_flag;     /* FSInfo: 0x80 not used, bit 0 needs write-back */
  WORD id;           /* mount id */
  WORD n_rootdir;    /* root entries (FAT12/16) */
  WORD csize;        /* sectors per cluster */
  _SYNC_t sobj;      /* lock object */
  DWORD last_clst;   /* last allocated cluster (0xFFFFFFFF: unknown) */
  DWORD free_clst;   /* free clusters (0xFFFFFFFF: unknown) */
  DWORD cdir;        /* current directory start cluster (0: root) */
  DWORD n_fatent;    /* clusters + 2 */
  DWORD fsize;       /* sectors per FAT */
  DWORD volbase;     /* volume start sector */
  DWORD fatbase;     /* FAT start sector */
  DWORD dirbase;     /* root directory start sector (FAT32: cluster) */
  DWORD database;    /* data start sector */
  DWORD winsect;     /* sector held in win[] */
  BYTE win[_MAX_SS]; /* directory, FAT and FSInfo window */
} FATFS;

/* Object identity shared by files and directories */
typedef struct {
  FATFS *fs;       /* owning volume (0: invalid object) */
  WORD id;         /* volume mount id at open */
  BYTE attr;       /* attribute */
  BYTE stat;       /* chain status (unused, 0) */
  DWORD sclust;    /* start cluster (0: none or root) */
  FSIZE_t objsize; /* size in bytes */
} _FDID;

/* File object */
typedef struct {
  _FDID obj;
  BYTE flag;         /* open mode and status bits */
  BYTE err;          /* abort code */
  FSIZE_t fptr;      /* read/write position */
  DWORD clust;       /* cluster of fptr-1 */
  DWORD sect;        /* sector held in buf[] (0: none) */
  DWORD dir_sect;    /* sector of the directory entry */
  BYTE *dir_ptr;     /* directory entry in the volume window */
  DWORD *cltbl;      /* cluster link-map table (fast seek), set by the caller */
  DWORD lclust;      /* loop check: cluster saved on the walk (private) */
  BYTE buf[_MAX_SS]; /* private sector buffer */
} FIL;

/* Directory object */
typedef struct {
  _FDID obj;
  DWORD dptr;  /* byte offset of the current entry */
  DWORD clust; /* current cluster */
  DWORD sect;  /* current sector (0: end of directory) */
  BYTE *dir;   /* current entry in the volume window */
  BYTE *fn;    /* name work area of one call (11 bytes + status) */
} DIR;

/* File information */
typedef struct {
  FSIZE_t fsize;   /* size */
  WORD fdate;      /* modification date */
  WORD ftime;      /* modification time */
  BYTE fattrib;    /* attribute */
  TCHAR fname[13]; /* 8.3 name */
} FILINFO;

/* Results */
typedef enum {
  FR_OK = 0,              /* (0) Succeeded */
  FR_DISK_ERR,            /* (1) hard error in the disk layer */
  FR_INT_ERR,             /* (2) assertion failed (inconsistent volume) */
  FR_NOT_READY,           /* (3) the physical drive cannot work */
  FR_NO_FILE,             /* (4) file not found */
  FR_NO_PATH,             /* (5) path not found */
  FR_INVALID_NAME,        /* (6) bad path name */
  FR_DENIED,              /* (7) access denied or directory full */
  FR_EXIST,               /* (8) object exists */
  FR_INVALID_OBJECT,      /* (9) bad file/directory object */
  FR_WRITE_PROTECTED,     /* (10) drive write-protected */
  FR_INVALID_DRIVE,       /* (11) bad drive number */
  FR_NOT_ENABLED,         /* (12) no work area registered */
  FR_NO_FILESYSTEM,       /* (13) no valid FAT volume */
  FR_MKFS_ABORTED,        /* (14) f_mkfs parameter error */
  FR_TIMEOUT,             /* (15) lock not granted in time */
  FR_LOCKED,              /* (16) sharing policy (not produced) */
  FR_NOT_ENOUGH_CORE,     /* (17) buffer too small */
  FR_TOO_MANY_OPEN_FILES, /* (18) (not produced) */
  FR_INVALID_PARAMETER    /* (19) bad parameter */
} FRESULT;

/* File access */
FRESULT f_open(FIL *fp, const TCHAR *path, BYTE mode);
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
FRESULT f_forward(FIL *fp, UINT (*func)(const BYTE *, UINT), UINT btf, UINT *bf);
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
/* Directories and names */
FRESULT f_opendir(DIR *dp, const TCHAR *path);
FRESULT f_closedir(DIR *dp);
FRESULT f_readdir(DIR *dp, FILINFO *fno);
FRESULT f_findfirst(DIR *dp, FILINFO *fno, const TCHAR *path, const TCHAR *pattern);
FRESULT f_findnext(DIR *dp, FILINFO *fno);
FRESULT f_mkdir(const TCHAR *path);
FRESULT f_unlink(const TCHAR *path);
FRESULT f_rename(const TCHAR *path_old, const TCHAR *path_new);
FRESULT f_stat(const TCHAR *path, FILINFO *fno);
FRESULT f_chmod(const TCHAR *path, BYTE attr, BYTE mask);
FRESULT f_utime(const TCHAR *path, const FILINFO *fno);
FRESULT f_chdir(const TCHAR *path);
FRESULT f_chdrive(const TCHAR *path);
FRESULT f_getcwd(TCHAR *buff, UINT len);
/* Volumes */
FRESULT f_getfree(const TCHAR *path, DWORD *nclst, FATFS **fatfs);
FRESULT f_getlabel(const TCHAR *path, TCHAR *label, DWORD *vsn);
FRESULT f_setlabel(const TCHAR *label);
FRESULT f_expand(FIL *fp, FSIZE_t szf, BYTE opt);
FRESULT f_mount(FATFS *fs, const TCHAR *path, BYTE opt);
FRESULT f_mkfs(const TCHAR *path, BYTE sfd, UINT au);
FRESULT f_fdisk(BYTE pdrv, const DWORD szt[], void *work);
/* Strings on files */
int f_putc(TCHAR c, FIL *fp);
int f_puts(const TCHAR *str, FIL *cp);
int f_printf(FIL *fp, const TCHAR *str, ...);
TCHAR *f_gets(TCHAR *buff, int len, FIL *fp);

#define f_eof(fp)       ((int)((fp)->fptr == (fp)->obj.objsize))
#define f_error(fp)     ((fp)->err)
#define f_tell(fp)      ((fp)->fptr)
#define f_size(fp)      ((fp)->obj.objsize)
#define f_rewind(fp)    f_lseek((fp), 0)
#define f_rewinddir(dp) f_readdir((dp), 0)

#ifndef EOF
#define EOF (-1)
#endif

/* Supplied by the application */
DWORD get_fattime(void);                     /* current time, packed */
int ff_cre_syncobj(BYTE vol, _SYNC_t *sobj); /* create the lock of a volume */
int ff_req_grant(_SYNC_t sobj);              /* take it, 0 on timeout */
void ff_rel_grant(_SYNC_t sobj);             /* give it back */
int ff_del_syncobj(_SYNC_t sobj);            /* delete it */

/* Fast seek: make the link map */
#define CREATE_LINKMAP ((FSIZE_t)0 - 1)

/* Open modes and file status flags */
#define FA_READ          0x01
#define FA_WRITE         0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW    0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS   0x10
#define _FA_MODIFIED     0x20
#define _FA_DIRTY        0x40

/* FAT types */
#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3
#define FS_EXFAT 4

/* File attributes */
#define AM_RDO  0x01
#define AM_HID  0x02
#define AM_SYS  0x04
#define AM_VOL  0x08
#define AM_LFN  0x0F
#define AM_DIR  0x10
#define AM_ARC  0x20
#define AM_MASK 0x3F

#ifdef __cplusplus
}
#endif

#endif /* _FATFS */
