/* Basic types shared by every layer: fixed-width integers, the 8-bit
   truth value and TRUE/FALSE. Compiles as C and as C++. */
#ifndef PE_TYPES_H_
#define PE_TYPES_H_

#include <stdint.h>
#include <stddef.h>

#ifndef __cplusplus
#ifndef __bool_true_false_are_defined
typedef unsigned char bool; /* 8-bit truth value, as the board's C code uses it */
#define __bool_true_false_are_defined 1
#endif
#endif

#ifndef TRUE
#define TRUE 1U
#endif
#ifndef FALSE
#define FALSE 0U
#endif

typedef unsigned char byte;
typedef unsigned short word;
typedef unsigned long dword;

typedef uint8_t LDD_TError;
typedef void *LDD_TDeviceData;
typedef void *LDD_TUserData;

#endif /* PE_TYPES_H_ */
