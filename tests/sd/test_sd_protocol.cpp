// The shared SD protocol against the card model, through a controller that
// can damage what it sees the way a register-level controller reports it
// (a bad response CRC, a failed data phase), which the simulated board's
// controller never does: the error each one ends in, the data phase dropped
// when the card refuses a command, and the card's state afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SdCard.h"
#include "SdProtocol.h"

namespace {

using simsd::RespType;

struct Damage {
  int crcOnCommand = -1;  // the response to this command index arrives damaged
  bool dataFails = false; // the next data phase fails
  sd::DataStatus failure = sd::DataStatus::Crc;
};

/* A synchronous controller over the card model: carries out each request at
   once and records what it was asked. */
struct Controller {
  simsd::MemoryStore store{8u << 20};
  simsd::SdCard card{store, simsd::CardConfig{.highCapacity = true}};
  sd::Protocol protocol;
  Damage damage;
  std::vector<uint8_t> commands; // indices sent
  int aborted = 0;               // data phases dropped

  sd::Outcome Run(const sd::Job &job) {
    sd::Request q = protocol.Start(job);
    sd::Request last;
    while (q.kind != sd::Request::Kind::Done) {
      sd::Reply r;
      if (q.kind == sd::Request::Kind::Command) {
        commands.push_back(q.index);
        const simsd::Response resp = card.Command(q.index, q.arg);
        if (resp.busy)
          card.FinishProgramming();
        last = q;
        r.responded = q.resp != sd::Resp::None && resp.type != RespType::None;
        r.value = resp.value;
        std::memcpy(r.reg, resp.reg.data(), sizeof r.reg);
        r.crcError = r.responded && q.index == damage.crcOnCommand;
      } else if (q.kind == sd::Request::Kind::Data) {
        if (damage.dataFails) {
          damage.dataFails = false;
          r.data = damage.failure;
          // A damaged block reaches the card; after a time-out the card is
          // still waiting for it.
          if (r.data == sd::DataStatus::Crc && last.dir == sd::DataDir::Write &&
              card.PendingData() == simsd::DataDir::FromHost)
            card.ReceiveData(last.buf, false);
        } else if (last.dir == sd::DataDir::Read) {
          r.data = card.SendData(last.buf) ? sd::DataStatus::Ok : sd::DataStatus::Crc;
        } else {
          const simsd::WriteToken t = card.ReceiveData(last.buf);
          card.FinishProgramming();
          r.data = t == simsd::WriteToken::Accepted ? sd::DataStatus::Ok : sd::DataStatus::Crc;
        }
      } else if (q.kind == sd::Request::Kind::AbortData) {
        ++aborted;
        // The card sends the block it was asked for all the same; the
        // controller lets it pass.
        if (card.PendingData() == simsd::DataDir::ToHost) {
          std::vector<uint8_t> scratch(card.DataLength());
          card.SendData(scratch.data());
        }
      }
      q = protocol.Next(r);
    }
    return protocol.Result();
  }

  void BringUp() {
    card.PowerCycle();
    protocol.Reset();
    ASSERT_EQ(Run({.work = sd::Work::Reset}).error, LDD_SDHC_ERR_OK);
    ASSERT_TRUE(Run({.work = sd::Work::Detect}).inserted);
    ASSERT_EQ(Run({.work = sd::Work::Select}).error, LDD_SDHC_ERR_OK);
    LDD_SDHC_TCardInfo info;
    ASSERT_EQ(Run({.work = sd::Work::CardInfo, .info = &info}).error, LDD_SDHC_ERR_OK);
  }

  sd::Outcome Transfer(LDD_SDHC_TTransferOperation op, uint32_t block, uint8_t *buf) {
    sd::Job j{.work = sd::Work::Transfer, .op = op, .address = block};
    j.bufs[0] = {512, buf};
    j.count = 1;
    return Run(j);
  }
};

TEST(SdProtocol, DamagedResponsesEndInCommandCrc) {
  struct Case {
    sd::Work work;
    uint8_t damaged;
  };
  const Case cases[] = {
      {sd::Work::Detect, sd::Index(sd::Cmd::AllSendCid)},
      {sd::Work::Detect, sd::Index(sd::Cmd::SendRelativeAddr)},
      {sd::Work::Select, sd::Index(sd::Cmd::SelectCard)},
      {sd::Work::CardInfo, sd::Index(sd::Cmd::SendCsd)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << int(c.damaged));
    Controller ctl;
    ctl.card.PowerCycle();
    ASSERT_EQ(ctl.Run({.work = sd::Work::Reset}).error, LDD_SDHC_ERR_OK);
    LDD_SDHC_TCardInfo info;
    for (sd::Work w : {sd::Work::Detect, sd::Work::Select, sd::Work::CardInfo}) {
      ctl.damage.crcOnCommand = w == c.work ? c.damaged : -1;
      const sd::Outcome o = ctl.Run({.work = w, .info = &info});
      if (w == c.work) {
        EXPECT_EQ(o.error, LDD_SDHC_ERR_COMMAND_CRC);
        EXPECT_FALSE(o.inserted); // a card whose identity arrived damaged is not announced
        break;
      }
      ASSERT_EQ(o.error, LDD_SDHC_ERR_OK);
    }
  }
}

TEST(SdProtocol, RefusedTransferDropsItsDataPhase) {
  Controller ctl;
  ctl.BringUp();
  std::vector<uint8_t> buf(512, 0xA5);
  // A damaged R1 of the read: no data is taken for it.
  ctl.damage.crcOnCommand = sd::Index(sd::Cmd::ReadSingleBlock);
  EXPECT_EQ(ctl.Transfer(LDD_SDHC_READ, 5, buf.data()).error, LDD_SDHC_ERR_COMMAND_CRC);
  EXPECT_EQ(ctl.aborted, 1);
  ctl.damage.crcOnCommand = -1;
  // Beyond the card: refused by the card itself, nothing moves.
  const sd::Outcome o = ctl.Transfer(LDD_SDHC_WRITE, 16384, buf.data());
  EXPECT_EQ(o.error, LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE);
  EXPECT_EQ(o.errorAddress, 16384u);
  EXPECT_EQ(ctl.aborted, 2);
  EXPECT_EQ(ctl.card.State(), simsd::CardState::Tran);
  // A damaged R1 of a write the card took: the card waits for the block;
  // it is stopped, and the next transfer finds it ready.
  ctl.damage.crcOnCommand = sd::Index(sd::Cmd::WriteBlock);
  EXPECT_EQ(ctl.Transfer(LDD_SDHC_WRITE, 9, buf.data()).error, LDD_SDHC_ERR_COMMAND_CRC);
  ctl.damage.crcOnCommand = -1;
  EXPECT_EQ(ctl.card.State(), simsd::CardState::Tran);
  EXPECT_EQ(ctl.Transfer(LDD_SDHC_READ, 9, buf.data()).error, LDD_SDHC_ERR_OK);
}

TEST(SdProtocol, FailedWriteReadsTheCardStatusSoTheNextCommandIsClean) {
  const sd::DataStatus failures[] = {sd::DataStatus::Crc, sd::DataStatus::Timeout};
  for (sd::DataStatus f : failures) {
    Controller ctl;
    ctl.BringUp();
    std::vector<uint8_t> buf(512, 0x3C);
    ctl.damage = Damage{.dataFails = true, .failure = f};
    ctl.commands.clear();
    const sd::Outcome o = ctl.Transfer(LDD_SDHC_WRITE, 7, buf.data());
    EXPECT_EQ(o.error, f == sd::DataStatus::Crc ? LDD_SDHC_ERR_DATA_CRC : LDD_SDHC_ERR_TIMEOUT);
    ASSERT_FALSE(ctl.commands.empty());
    // The card's status is read; a card left waiting for the block is stopped.
    const std::vector<uint8_t> tail(ctl.commands.end() - (f == sd::DataStatus::Timeout ? 2 : 1),
                                    ctl.commands.end());
    if (f == sd::DataStatus::Timeout)
      EXPECT_EQ(tail, (std::vector<uint8_t>{sd::Index(sd::Cmd::SendStatus),
                                            sd::Index(sd::Cmd::StopTransmission)}));
    else
      EXPECT_EQ(tail, (std::vector<uint8_t>{sd::Index(sd::Cmd::SendStatus)}));
    EXPECT_EQ(ctl.card.State(), simsd::CardState::Tran);
    EXPECT_EQ(ctl.store.Bytes()[7 * 512], 0); // not written
    // One fault, one failure.
    EXPECT_EQ(ctl.Transfer(LDD_SDHC_READ, 7, buf.data()).error, LDD_SDHC_ERR_OK);
    EXPECT_EQ(ctl.Transfer(LDD_SDHC_WRITE, 7, buf.data()).error, LDD_SDHC_ERR_OK);
  }
}

} // namespace
