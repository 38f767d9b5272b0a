/* GPIO bit driver BitIoLdd4. The same declarations on every board. */
#ifndef BITIOLDD4_H_
#define BITIOLDD4_H_

#include "PE_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Configures the pin (outputs start low); returns the device data handle. */
LDD_TDeviceData *BitIoLdd4_Init(LDD_TUserData *UserDataPtr);
/* Level of the pin: TRUE high, FALSE low. */
bool BitIoLdd4_GetVal(LDD_TDeviceData *DeviceDataPtr);
/* Drives the pin to Val. */
void BitIoLdd4_PutVal(LDD_TDeviceData *DeviceDataPtr, bool Val);
/* Drives the pin low. */
void BitIoLdd4_ClrVal(LDD_TDeviceData *DeviceDataPtr);
/* Drives the pin high. */
void BitIoLdd4_SetVal(LDD_TDeviceData *DeviceDataPtr);
/* Inverts the pin. */
void BitIoLdd4_NegVal(LDD_TDeviceData *DeviceDataPtr);

#ifdef __cplusplus
}
#endif

#endif /* BITIOLDD4_H_ */
