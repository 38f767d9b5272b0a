/* Card images for the simulated board: format an image file with the FAT
   library's f_mkfs, or mount and walk one. Self-contained: the library copy
   inside uses its own disk layer over the image, so the functions can be
   linked next to the firmware's FAT library. */
#ifndef CARDIMG_H
#define CARDIMG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Creates (or replaces) the image at `path`, `bytes` long (a multiple of 512,
   sparse where the system allows), and formats it as one FAT volume.
   fat_type: 0 lets the size decide, or 12, 16, 32 to ask for that type.
   partitioned: nonzero puts the volume in a primary partition behind a
   partition table, as on a card from a shop. On failure returns 0 and puts
   a one-line reason into err (when given). */
int cardimg_format(const char *path, uint64_t bytes, int fat_type, int partitioned, char *err,
                   size_t errlen);

/* Mounts the image and walks every directory and file, reading all data.
   Writes a short report (type, where the volume starts, clusters, files,
   directories, free space) into `report`, or on failure the reason without
   the path; the volume's byte offset in the image (behind a partition table,
   or 0) into *volume_offset when it is given and the volume mounted. Returns
   1 when everything could be read, else 0. */
int cardimg_check(const char *path, char *report, size_t len, uint64_t *volume_offset);

#ifdef __cplusplus
}
#endif

#endif
