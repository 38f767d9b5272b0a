/* GPIO bit driver BitIoLdd2. The same declarations on every board. */
#ifndef BITIOLDD2_H_
#define BITIOLDD2_H_

#include "PE_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Configures the pin (outputs start low); returns the device data handle. */
LDD_TDeviceData *BitIoLdd2_Init(LDD_TUserData *UserDataPtr);
/* Level of the pin: TRUE high, FALSE low. */
bool BitIoLdd2_GetVal(LDD_TDeviceData *DeviceDataPtr);
/* Drives the pin to Val. */
void BitIoLdd2_PutVal(LDD_TDeviceData *DeviceDataPtr, bool Val);
/* Drives the pin low. */
void BitIoLdd2_ClrVal(LDD_TDeviceData *DeviceDataPtr);
/* Drives the pin high. */
void BitIoLdd2_SetVal(LDD_TDeviceData *DeviceDataPtr);
/* Inverts the pin. */
void BitIoLdd2_NegVal(LDD_TDeviceData *DeviceDataPtr);

#ifdef __cplusplus
}
#endif

#endif /* BITIOLDD2_H_ */
