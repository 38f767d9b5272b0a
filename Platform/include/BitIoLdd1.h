/* GPIO bit driver BitIoLdd1. The same declarations on every board. */
#ifndef BITIOLDD1_H_
#define BITIOLDD1_H_

#include "PE_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Configures the pin (outputs start low); returns the device data handle. */
LDD_TDeviceData *BitIoLdd1_Init(LDD_TUserData *UserDataPtr);
/* Level of the pin: TRUE high, FALSE low. */
bool BitIoLdd1_GetVal(LDD_TDeviceData *DeviceDataPtr);
/* Drives the pin to Val. */
void BitIoLdd1_PutVal(LDD_TDeviceData *DeviceDataPtr, bool Val);
/* Drives the pin low. */
void BitIoLdd1_ClrVal(LDD_TDeviceData *DeviceDataPtr);
/* Drives the pin high. */
void BitIoLdd1_SetVal(LDD_TDeviceData *DeviceDataPtr);
/* Inverts the pin. */
void BitIoLdd1_NegVal(LDD_TDeviceData *DeviceDataPtr);

#ifdef __cplusplus
}
#endif

#endif /* BITIOLDD1_H_ */
