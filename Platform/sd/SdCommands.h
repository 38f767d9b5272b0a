/* SD bus commands, responses and card status bits, named once for every board's
   controller layer and for the host's card model. */
#ifndef SD_COMMANDS_H_
#define SD_COMMANDS_H_

#include <stdint.h>

namespace sd {

/* Regular commands (index on the CMD line). */
enum class Cmd : uint8_t {
  GoIdleState = 0,
  AllSendCid = 2,
  SendRelativeAddr = 3,
  SwitchFunc = 6,
  SelectCard = 7, /* also deselects, with another relative address */
  SendIfCond = 8,
  SendCsd = 9,
  SendCid = 10,
  StopTransmission = 12,
  SendStatus = 13,
  GoInactiveState = 15,
  SetBlockLen = 16,
  ReadSingleBlock = 17,
  ReadMultipleBlock = 18,
  WriteBlock = 24,
  WriteMultipleBlock = 25,
  AppCmd = 55,
};

/* Application commands: sent right after AppCmd. */
enum class Acmd : uint8_t {
  SetBusWidth = 6,
  SdStatus = 13,
  SdSendOpCond = 41,
  SendScr = 51,
};

constexpr uint8_t Index(Cmd c) { return static_cast<uint8_t>(c); }
constexpr uint8_t Index(Acmd c) { return static_cast<uint8_t>(c); }

/* Response formats. */
enum class Resp : uint8_t { None, R1, R1b, R2, R3, R6, R7 };

/* Card status bits of an R1. */
namespace status {
constexpr uint32_t OutOfRange = 1u << 31;
constexpr uint32_t AddressError = 1u << 30;
constexpr uint32_t BlockLenError = 1u << 29;
constexpr uint32_t WpViolation = 1u << 26;
constexpr uint32_t CardIsLocked = 1u << 25;
constexpr uint32_t LockUnlockFailed = 1u << 24;
constexpr uint32_t ComCrcError = 1u << 23;
constexpr uint32_t IllegalCommand = 1u << 22;
constexpr uint32_t CardEccFailed = 1u << 21;
constexpr uint32_t CcError = 1u << 20;
constexpr uint32_t Error = 1u << 19;
constexpr uint32_t ReadyForData = 1u << 8;
constexpr uint32_t AppCmd = 1u << 5;
constexpr uint32_t StateShift = 9;
constexpr uint32_t StateMask = 0xFu << StateShift;
} // namespace status

/* CURRENT_STATE values of the card status. */
constexpr uint32_t kStateTran = 4;
constexpr uint32_t kStateData = 5;
constexpr uint32_t kStateRcv = 6;

/* Arguments and register bits the bring-up uses. */
constexpr uint32_t kIfCondCheck = 0x1AA;     /* 2.7-3.6 V, check pattern 0xAA */
constexpr uint32_t kOcrBusyDone = 1u << 31;  /* power-up finished */
constexpr uint32_t kOcrHcs = 1u << 30;       /* host takes / card is high capacity */
constexpr uint32_t kOcrLowVoltage = 1u << 7; /* low-voltage range */
constexpr uint32_t kOcrWindow = 0x00FF8000u; /* 2.7-3.6 V */
constexpr uint32_t kSwitchCheckHighSpeed = 0x00FFFFF1u;
constexpr uint32_t kSwitchSetHighSpeed = 0x80FFFFF1u;
constexpr uint32_t kBusWidth4 = 2; /* SET_BUS_WIDTH argument */
constexpr uint32_t kBusWidth1 = 0;
constexpr uint32_t kBlockSize = 512;
constexpr uint16_t kScrBytes = 8;
constexpr uint16_t kSwitchStatusBytes = 64;

} // namespace sd

#endif /* SD_COMMANDS_H_ */
