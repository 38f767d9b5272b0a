/* Control command lines and the report lines of the simulator. */
#include <gtest/gtest.h>

#include "FrontEnd.h"
#include "SimControl.h"

namespace {

using simboard::ControlOp;

struct LineCase {
  const char *line;
  ControlOp op;
};

class ControlLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ControlLines, Parse) {
  EXPECT_EQ(simboard::ParseControlLine(GetParam().line), GetParam().op);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ControlLines,
    ::testing::Values(
        LineCase{"card insert", ControlOp::CardInsert},
        LineCase{"card remove", ControlOp::CardRemove}, LineCase{"leds", ControlOp::Leds},
        LineCase{"uart", ControlOp::Uart}, LineCase{"reset", ControlOp::Reset},
        LineCase{"quit", ControlOp::Quit}, LineCase{"help", ControlOp::Help},
        // blanks, tabs and a socket client's CR LF
        LineCase{"  card \t insert  ", ControlOp::CardInsert},
        LineCase{"leds\r\n", ControlOp::Leds}, LineCase{"", ControlOp::None},
        LineCase{" \t\r", ControlOp::None},
        // case, missing, extra or unknown words
        LineCase{"LEDS", ControlOp::Unknown}, LineCase{"card", ControlOp::Unknown},
        LineCase{"card eject", ControlOp::Unknown}, LineCase{"card insert now", ControlOp::Unknown},
        LineCase{"quit please", ControlOp::Unknown}, LineCase{"cardinsert", ControlOp::Unknown},
        // the SD model checks its own commands
        LineCase{"sd timing off", ControlOp::Sd}, LineCase{" sd", ControlOp::Sd},
        LineCase{"sdx", ControlOp::Unknown},
        // faults of the running task
        LineCase{"fault", ControlOp::FaultAccess}, LineCase{"fault access", ControlOp::FaultAccess},
        LineCase{"fault undefined", ControlOp::FaultUndefined},
        LineCase{"fault divide", ControlOp::FaultDivide},
        LineCase{"fault everything", ControlOp::Unknown}));

TEST(ControlMessages, UnknownCommandIsOnePrintableLine) {
  EXPECT_EQ(simboard::UnknownControlMessage("  frob   it\r"),
            "orvanel-sim: unknown control command 'frob it' (try help)\n");
  const std::string m = simboard::UnknownControlMessage(std::string("a\x1b[2Jb\x7f", 7));
  EXPECT_EQ(m, "orvanel-sim: unknown control command 'a?[2Jb?' (try help)\n");
}

TEST(ControlMessages, LedReport) {
  simboard::LedSnapshot s{true, 1234, {true, false, false, false}, {3, 250, 2, 2}};
  EXPECT_EQ(simboard::FormatLedReport(s),
            "leds at tick 1234: LED1 off (3 changes), LED2 on (250 changes), LED3 on (2 changes), "
            "LED4 on (2 changes)\n");
  s.haveTick = false;
  EXPECT_EQ(
      simboard::FormatLedReport(s).rfind("leds at tick ? (processor not answering): LED1 off", 0),
      0U);
}

TEST(ControlMessages, UartReport) {
  const simboard::UartSnapshot u{1, 200, 300, 4, 136, 64, 7};
  EXPECT_EQ(simboard::FormatUartReport(u), "uart: wire 1, received 200, sent 300, overruns 4, ring "
                                           "drops 136, input ring 64, output ring 7\n");
}

TEST(ControlMessages, FaultCauseNamedFromTheStatusRegisters) {
  const struct {
    uint32_t cfsr, hfsr, mmar, bfar;
    const char *cause;
  } cases[] = {
      {0x00000082, 0x40000000, 0, 0, "data access violation at 0x00000000"},
      {0x00000002, 0x40000000, 0x1234, 0, "data access violation"}, // MMAR not valid
      {0x00008200, 0x40000000, 0, 0x50000000, "precise data bus error at 0x50000000"},
      {0x00000400, 0x40000000, 0, 0, "imprecise data bus error"},
      {0x00010000, 0x40000000, 0, 0, "undefined instruction"},
      {0x02000000, 0x40000000, 0, 0, "division by zero"},
      {0x00001000 | 0x00100000, 0, 0, 0, "bus fault on stacking"}, // unknown bits stay unnamed
      {0x00020000 | 0x01000000, 0, 0, 0, "invalid state, unaligned access"},
      {0, 0x00000002, 0, 0, "vector table read error"},
      {0, 0x40000000, 0, 0, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(frontend::FaultCause(c.cfsr, c.hfsr, c.mmar, c.bfar), c.cause) << std::hex << c.cfsr;
  }
}

} // namespace
