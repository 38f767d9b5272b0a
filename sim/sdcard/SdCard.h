/* SD memory card model (host only): a pure state machine of the card's SD-bus
   protocol. Command in, response and state out; data phases are handed over
   block by block; no I/O but the block store, no threads, no clock (the host
   tells it when programming has finished). */
#ifndef SIMSD_SDCARD_H_
#define SIMSD_SDCARD_H_

#include <array>
#include <cstdint>
#include <vector>

#include "BlockStore.h"
#include "SdCommands.h"

namespace simsd {

enum class CardState : uint8_t {
  Idle = 0,
  Ready = 1,
  Ident = 2,
  Stby = 3,
  Tran = 4,
  Data = 5,
  Rcv = 6,
  Prg = 7,
  Dis = 8,
  Ina = 15 // inactive: answers nothing until power is cycled
};

/* Card status bits of an R1. */
namespace status = sd::status;

enum class RespType : uint8_t { None, R1, R1b, R2, R3, R6, R7 };

struct Response {
  RespType type = RespType::None;
  uint32_t value = 0;            // status (R1/R1b), OCR (R3), R6/R7 argument field
  std::array<uint8_t, 16> reg{}; // CID or CSD of an R2, most significant byte first
  bool busy = false;             // R1b: card holds DAT0 low after the response
};

enum class DataDir : uint8_t { None, ToHost, FromHost };

/* Result of a block the host sent: the CRC status token the card returns. */
enum class WriteToken : uint8_t { Accepted, CrcError, WriteError };

/* Capabilities and behaviour of the modelled card. */
struct CardConfig {
  bool highCapacity = false;    // block-addressed, CSD version 2
  bool version2 = true;         // answers the interface condition (CMD8)
  bool fourBitBus = true;       // offers the 4-bit bus
  bool highSpeed = true;        // offers high-speed timing (switch function)
  bool lowVoltage = false;      // offers the low-voltage range
  uint16_t ccc = 0;             // command classes; 0 = typical for the capacity
  unsigned initBusyPolls = 3;   // ACMD41 polls answered busy before ready
  bool initNeverReady = false;  // fault: power-up routine never finishes
  uint32_t serial = 0x12345678; // product serial number in the CID
};

/* Fault hooks, for tests and the simulator's control interface. */
enum class Fault : uint8_t {
  NoResponse, // the card does not answer the command
  DataCrc,    // a read block arrives damaged / a written block fails its CRC
  WriteError, // programming a written block fails
  OutOfRange, // a read or write is refused as beyond the card
};
struct FaultRule {
  Fault kind = Fault::NoResponse;
  int command = -1;    // command index to match (NoResponse), -1 any
  int64_t sector = -1; // 512-byte sector to match (data faults), -1 any
  unsigned skip = 0;   // matching events to let pass first
  unsigned times = 1;  // matching events to fail; 0 = every one
};

struct CardCounters {
  uint64_t commands = 0;      // commands received, answered or not
  uint64_t blocksRead = 0;    // data blocks sent to the host from the store
  uint64_t blocksWritten = 0; // blocks programmed into the store
};

class SdCard {
public:
  /* A card over store; capacity from the store's size (the largest capacity
     the card's size register can state that fits). */
  SdCard(BlockStore &store, const CardConfig &config);

  /* One command on the CMD line. A card that stays silent answers RespType::None. */
  Response Command(uint8_t index, uint32_t argument);

  /* Data phase opened by the last command, and its block length. */
  DataDir PendingData() const { return dataDir_; }
  uint32_t DataLength() const { return dataLen_; }
  /* Card to host: one block into buf (DataLength() bytes). Returns false when
     the block left damaged (bad CRC). */
  bool SendData(uint8_t *buf);
  /* Host to card: one block from buf. crcOk false models damage on the bus. */
  WriteToken ReceiveData(const uint8_t *buf, bool crcOk = true);
  /* DAT0 held low: programming is in progress. */
  bool Busy() const { return state_ == CardState::Prg || state_ == CardState::Dis; }
  /* Programming has finished: the received data is in the store. */
  void FinishProgramming();
  /* Power removed and restored: back to idle, every setting lost. */
  void PowerCycle();

  CardState State() const { return state_; }
  uint16_t Rca() const { return rca_; }
  bool FourBitBus() const { return wideBus_; }
  bool HighSpeedActive() const { return highSpeedOn_; }
  bool HighCapacity() const { return cfg_.highCapacity; }
  uint64_t CapacityBytes() const { return capacity_; }
  uint16_t ReadBlockLength() const { return static_cast<uint16_t>(1u << readBlLen_); }
  uint16_t CommandClasses() const { return cfg_.ccc; }
  const std::array<uint8_t, 16> &Cid() const { return cid_; }
  const std::array<uint8_t, 16> &Csd() const { return csd_; }
  std::array<uint8_t, 8> Scr() const;
  uint32_t Ocr() const;
  const CardCounters &Counters() const { return counters_; }

  void AddFault(const FaultRule &rule) { faults_.push_back(rule); }
  void ClearFaults() { faults_.clear(); }
  /* Faults added and not used up yet. */
  size_t PendingFaults() const { return faults_.size(); }

private:
  Response R1(uint32_t extra = 0);
  Response Illegal();
  Response HandleRegular(uint8_t index, uint32_t arg);
  Response HandleApp(uint8_t index, uint32_t arg, bool *handled);
  Response StartRead(uint32_t arg, bool multiple);
  Response StartWrite(uint32_t arg, bool multiple);
  bool AddressToOffset(uint32_t arg, bool write, uint64_t *offset, uint32_t *errors) const;
  bool TakeFault(Fault kind, int command, int64_t sector);
  void Reset();
  void BuildRegisters();
  void BuildSwitchStatus(uint32_t arg);
  uint8_t CurrentState() const { return static_cast<uint8_t>(state_); }

  BlockStore &store_;
  CardConfig cfg_;
  uint64_t capacity_ = 0;
  uint8_t readBlLen_ = 9;
  std::array<uint8_t, 16> cid_{};
  std::array<uint8_t, 16> csd_{};

  CardState state_ = CardState::Idle;
  uint16_t rca_ = 0;
  uint16_t nextRca_ = 0;
  bool appCmd_ = false;        // the next command is an application command
  uint32_t prevErrors_ = 0;    // ILLEGAL_COMMAND / COM_CRC_ERROR of the previous command
  uint32_t pendingErrors_ = 0; // execution errors, reported once by the next R1
  bool cmd8Accepted_ = false;
  bool initStarted_ = false;
  bool hcs_ = false;
  unsigned initPolls_ = 0;
  bool ready_ = false;
  bool wideBus_ = false;
  bool highSpeedOn_ = false;
  uint32_t blockLen_ = 512;

  DataDir dataDir_ = DataDir::None;
  uint32_t dataLen_ = 0;
  bool multiple_ = false;
  uint64_t dataOffset_ = 0;         // store offset of the next block
  std::vector<uint8_t> regData_;    // CMD6/ACMD13/ACMD51 block
  std::vector<uint8_t> programBuf_; // received block waiting to be programmed
  bool programPending_ = false;

  std::vector<FaultRule> faults_;
  CardCounters counters_;
};

/* CRC7 of a command or register image (polynomial x^7 + x^3 + 1), 7 bits. */
uint8_t Crc7(const uint8_t *data, size_t len);
/* CRC16-CCITT of a data line (x^16 + x^12 + x^5 + 1, initial 0). */
uint16_t Crc16(const uint8_t *data, size_t len);

} // namespace simsd

#endif /* SIMSD_SDCARD_H_ */
