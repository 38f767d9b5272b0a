/* Configuration of the FAT library for this system. Every unit is built with
   these values. */
#define _FFCONF 88100 /* revision of this configuration */

/* Functions and buffering */
#define _FS_READONLY  0 /* read-write */
#define _FS_MINIMIZE  0 /* full basic function set */
#define _USE_STRFUNC  0 /* no f_gets/f_putc/f_puts/f_printf */
#define _USE_FIND     0 /* no f_findfirst/f_findnext */
#define _USE_MKFS     1 /* f_mkfs (used by the card-image tools) */
#define _USE_FASTSEEK 1 /* cluster link-map table for f_lseek */
#define _USE_EXPAND   1 /* f_expand */
#define _USE_CHMOD    1 /* f_chmod, f_utime */
#define _USE_LABEL    1 /* f_getlabel, f_setlabel */
#define _USE_FORWARD  0 /* no f_forward */

/* Names and namespace */
#define _CODE_PAGE   437 /* U.S. OEM code page for short names */
#define _USE_LFN     0   /* 8.3 names only */
#define _MAX_LFN     255
#define _LFN_UNICODE 0
#define _STRF_ENCODE 3
#define _FS_RPATH    2 /* current directory, f_chdir, f_getcwd */

/* Drives and volumes */
#define _VOLUMES         1
#define _STR_VOLUME_ID   0
#define _VOLUME_STRS     "RAM", "NAND", "CF", "SD1", "SD2", "USB1", "USB2", "USB3"
#define _MULTI_PARTITION 0
#define _MIN_SS          512
#define _MAX_SS          512
#define _USE_TRIM        0
#define _FS_NOFSINFO     0

/* System */
#define _FS_TINY      0 /* each file object has its own sector buffer */
#define _FS_EXFAT     0
#define _FS_NORTC     0 /* time stamps from get_fattime() */
#define _NORTC_MON    3
#define _NORTC_MDAY   1
#define _NORTC_YEAR   2016
#define _FS_LOCK      0
#define _FS_REENTRANT 1      /* per-volume lock around every call */
#define _FS_TIMEOUT   1000   /* lock wait, RTOS ticks */
#define _SYNC_t       void * /* RTOS mutex handle */
