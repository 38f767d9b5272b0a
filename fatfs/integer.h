/* Integer types of the FAT library. DWORD is exactly 32 bits on every host,
   so cluster arithmetic and the 4 GiB file-size clamp behave as on the board. */
#ifndef _FF_INTEGER
#define _FF_INTEGER

#include <stdint.h>

typedef int INT;
typedef unsigned int UINT;
typedef unsigned char BYTE;
typedef short SHORT;
typedef unsigned short WORD;
typedef unsigned short WCHAR;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef unsigned long long QWORD;

#endif
