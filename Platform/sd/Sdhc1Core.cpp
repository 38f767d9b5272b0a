/* The SDHC1 operations over the board's controller back end (Sdhc1Core.h).
   Every operation checks its handle first (ERR_DISABLED for any other), then
   its arguments, then, in the controller section, that the controller is on
   and idle; refused work raises no event and leaves the last error as it
   was. */
#include "Sdhc1Core.h"

namespace sdhc1 {
namespace {

struct State {
  LDD_TUserData *user;
  bool on;
  /* From the start of work until Finish has raised its events. */
  volatile bool busy;
  LDD_SDHC_TError lastError;
  uint32_t lastErrorAddress;
};

State state;
/* The work being started: kept here rather than on the caller's stack, and
   only written while no work runs. */
sd::Job job;

class Section {
public:
  Section() : saved_(board::Enter()) {}
  ~Section() { board::Leave(saved_); }
  Section(const Section &) = delete;
  Section &operator=(const Section &) = delete;

private:
  uint32_t saved_;
};

LDD_TDeviceData *Handle() { return reinterpret_cast<LDD_TDeviceData *>(&state); }

bool Valid(LDD_TDeviceData *d) { return d != nullptr && d == Handle(); }

/* In the section: refuses work unless the controller is on and idle. */
LDD_TError Admit() {
  if (!state.on)
    return ERR_DISABLED;
  if (state.busy)
    return ERR_BUSY;
  return ERR_OK;
}

/* In the section, admitted: `job` holds the work. */
void BeginJob() {
  state.busy = true;
  state.lastError = LDD_SDHC_ERR_OK;
  state.lastErrorAddress = 0;
  board::Begin(job);
}

LDD_TError Start(sd::Work work) {
  Section s;
  const LDD_TError e = Admit();
  if (e != ERR_OK)
    return e;
  job = sd::Job{.work = work};
  BeginJob();
  return ERR_OK;
}

} // namespace

void Finish(const Result &r) {
  state.lastError = r.error;
  state.lastErrorAddress = r.errorAddress;
  state.busy = false;
  if (r.inserted)
    SDHC1_OnCardInserted(state.user, SDHC1_CARD_ID);
  if (r.removed)
    SDHC1_OnCardRemoved(state.user, SDHC1_CARD_ID);
  SDHC1_OnFinished(state.user);
}

bool On() { return state.on; }

} // namespace sdhc1

using namespace sdhc1;

extern "C" {

LDD_TDeviceData *SDHC1_Init(LDD_TUserData *UserDataPtr) {
  Section s;
  state = State{};
  state.lastError = LDD_SDHC_ERR_OK;
  if (!board::Open())
    return nullptr; /* no work started: no event */
  state.user = UserDataPtr;
  state.on = true;
  job = sd::Job{.work = sd::Work::Reset};
  BeginJob();
  return Handle();
}

void SDHC1_Deinit(LDD_TDeviceData *DeviceDataPtr) {
  if (!Valid(DeviceDataPtr))
    return;
  Section s;
  if (state.on)
    board::Close();
  state.on = false;
  state.busy = false;
}

LDD_TError SDHC1_DetectCards(LDD_TDeviceData *DeviceDataPtr) {
  if (!Valid(DeviceDataPtr))
    return ERR_DISABLED;
  return Start(sd::Work::Detect);
}

LDD_TError SDHC1_SelectCard(LDD_TDeviceData *DeviceDataPtr, uint8_t Id) {
  if (!Valid(DeviceDataPtr))
    return ERR_DISABLED;
  Section s;
  if (Id != SDHC1_CARD_ID || !board::CardDetected())
    return ERR_PARAM_ID;
  const LDD_TError e = Admit();
  if (e != ERR_OK)
    return e;
  job = sd::Job{.work = sd::Work::Select};
  BeginJob();
  return ERR_OK;
}

LDD_TError SDHC1_GetCardInfo(LDD_TDeviceData *DeviceDataPtr, LDD_SDHC_TCardInfo *CardInfoPtr) {
  if (!Valid(DeviceDataPtr))
    return ERR_DISABLED;
  if (CardInfoPtr == nullptr)
    return ERR_PARAM_ADDRESS;
  Section s;
  const LDD_TError e = Admit();
  if (e != ERR_OK)
    return e;
  job = sd::Job{.work = sd::Work::CardInfo, .info = CardInfoPtr};
  BeginJob();
  return ERR_OK;
}

LDD_TError SDHC1_SelectBusClock(LDD_TDeviceData *DeviceDataPtr, SDHC1_TBusClock Frequency) {
  if (!Valid(DeviceDataPtr))
    return ERR_DISABLED;
  if (Frequency >= SDHC1_BUS_CLOCK_COUNT)
    return ERR_PARAM_RANGE;
  LDD_TUserData *user;
  {
    Section s;
    const LDD_TError e = Admit();
    if (e != ERR_OK)
      return e;
    /* A clock above the default-speed limit needs the card's high-speed
       timing first: work of its own, after which the back end sets the
       clock. Any other change is only the controller's divider, done (and
       its event raised) before the call returns. */
    if (kClockHz[Frequency] >= SDHC1_HIGH_SPEED_MIN_HZ && !board::HighSpeedTiming()) {
      job = sd::Job{.work = sd::Work::HighSpeed};
      BeginJob();
      return ERR_OK;
    }
    state.lastError = board::SetClock(Frequency) ? LDD_SDHC_ERR_OK : LDD_SDHC_ERR_INTERNAL_FAILURE;
    state.lastErrorAddress = 0;
    user = state.user;
  }
  SDHC1_OnFinished(user);
  return ERR_OK;
}

LDD_TError SDHC1_SetDataWidth(LDD_TDeviceData *DeviceDataPtr, uint8_t Width) {
  if (!Valid(DeviceDataPtr))
    return ERR_DISABLED;
  if (Width != LDD_SDHC_CARD_DATA_WIDTH_1_BIT && Width != LDD_SDHC_CARD_DATA_WIDTH_4_BIT)
    return ERR_PARAM_WIDTH; /* 8 bits exist on MMC only */
  Section s;
  const LDD_TError e = Admit();
  if (e != ERR_OK)
    return e;
  job = sd::Job{.work = sd::Work::Width,
                .width = static_cast<uint8_t>(Width == LDD_SDHC_CARD_DATA_WIDTH_4_BIT ? 4 : 1)};
  BeginJob();
  return ERR_OK;
}

LDD_TError SDHC1_TransferBlocks(LDD_TDeviceData *DeviceDataPtr,
                                LDD_SDHC_TTransferOperation Operation, uint32_t Address,
                                LDD_SDHC_TBufferDesc *BufferDescListPtr, uint16_t BufferDescCount) {
  if (!Valid(DeviceDataPtr))
    return ERR_DISABLED;
  if (Operation != LDD_SDHC_READ && Operation != LDD_SDHC_WRITE)
    return ERR_PARAM_MODE;
  if (BufferDescListPtr == nullptr)
    return ERR_PARAM_ADDRESS;
  if (BufferDescCount < 1 || BufferDescCount > sd::kMaxBuffers)
    return ERR_PARAM_BUFFER_COUNT;
  for (uint16_t i = 0; i < BufferDescCount; ++i) {
    const LDD_SDHC_TBufferDesc &d = BufferDescListPtr[i];
    if (d.DataPtr == nullptr)
      return ERR_PARAM_ADDRESS;
    if (d.Size == 0 || d.Size % sd::kBlockSize != 0)
      return ERR_PARAM_SIZE;
  }
  Section s;
  const LDD_TError e = Admit();
  if (e != ERR_OK)
    return e;
  job = sd::Job{.work = sd::Work::Transfer, .op = Operation, .address = Address};
  job.count = BufferDescCount;
  for (uint16_t i = 0; i < BufferDescCount; ++i)
    job.bufs[i] = BufferDescListPtr[i];
  BeginJob();
  return ERR_OK;
}

LDD_SDHC_TError SDHC1_GetError(LDD_TDeviceData *DeviceDataPtr, uint32_t *ErrorAddrPtr) {
  if (!Valid(DeviceDataPtr))
    return LDD_SDHC_ERR_INTERNAL_FAILURE;
  Section s;
  if (ErrorAddrPtr != nullptr)
    *ErrorAddrPtr = state.lastErrorAddress;
  return state.lastError;
}

} // extern "C"
