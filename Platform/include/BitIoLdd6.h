/* GPIO bit driver BitIoLdd6. The same declarations on every board. */
#ifndef BITIOLDD6_H_
#define BITIOLDD6_H_

#include "PE_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Configures the pin (outputs start low); returns the device data handle. */
LDD_TDeviceData *BitIoLdd6_Init(LDD_TUserData *UserDataPtr);
/* Level of the pin: TRUE high, FALSE low. */
bool BitIoLdd6_GetVal(LDD_TDeviceData *DeviceDataPtr);
/* Drives the pin to Val. */
void BitIoLdd6_PutVal(LDD_TDeviceData *DeviceDataPtr, bool Val);
/* Drives the pin low. */
void BitIoLdd6_ClrVal(LDD_TDeviceData *DeviceDataPtr);
/* Drives the pin high. */
void BitIoLdd6_SetVal(LDD_TDeviceData *DeviceDataPtr);
/* Inverts the pin. */
void BitIoLdd6_NegVal(LDD_TDeviceData *DeviceDataPtr);

#ifdef __cplusplus
}
#endif

#endif /* BITIOLDD6_H_ */
