/* GPIO bit driver BitIoLdd3. The same declarations on every board. */
#ifndef BITIOLDD3_H_
#define BITIOLDD3_H_

#include "PE_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Configures the pin (outputs start low); returns the device data handle. */
LDD_TDeviceData *BitIoLdd3_Init(LDD_TUserData *UserDataPtr);
/* Level of the pin: TRUE high, FALSE low. */
bool BitIoLdd3_GetVal(LDD_TDeviceData *DeviceDataPtr);
/* Drives the pin to Val. */
void BitIoLdd3_PutVal(LDD_TDeviceData *DeviceDataPtr, bool Val);
/* Drives the pin low. */
void BitIoLdd3_ClrVal(LDD_TDeviceData *DeviceDataPtr);
/* Drives the pin high. */
void BitIoLdd3_SetVal(LDD_TDeviceData *DeviceDataPtr);
/* Inverts the pin. */
void BitIoLdd3_NegVal(LDD_TDeviceData *DeviceDataPtr);

#ifdef __cplusplus
}
#endif

#endif /* BITIOLDD3_H_ */
