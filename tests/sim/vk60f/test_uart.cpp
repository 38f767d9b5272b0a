// UART5: the baud rate from the divisor and the bus clock, the one-entry
// buffers, the S1 flags and their read sequences, the two level-sensitive
// interrupt lines, and the line as a 38400-baud terminal sees it.
#include <gtest/gtest.h>

#include "model_board.h"

namespace vk60f::test {
namespace {

constexpr uint32_t U = 0x400EB000;
constexpr uint32_t BDH = U + 0x00, BDL = U + 0x01, C1 = U + 0x02, C2 = U + 0x03, S1 = U + 0x04,
                   C3 = U + 0x06, D = U + 0x07, C4 = U + 0x0A, PFIFO = U + 0x10, CFIFO = U + 0x11,
                   SFIFO = U + 0x12, TWFIFO = U + 0x13, TCFIFO = U + 0x14, RWFIFO = U + 0x15,
                   RCFIFO = U + 0x16;
constexpr uint8_t TIE = 0x80, TCIE = 0x40, RIE = 0x20, TE = 0x08, RE = 0x04;
constexpr uint8_t TDRE = 0x80, TC = 0x40, RDRF = 0x20, OR = 0x08, FE = 0x02;
/* One 8N1 character at 38400 baud in core cycles at 120 MHz. */
constexpr uint64_t kChar = 31250;

class Uart5 : public ::testing::Test {
protected:
  void SetUp() override {
    b.BringUpClocks();
    b.W32(0x40048028, b.R32(0x40048028) | (1u << 11)); // SCGC1: UART5
    b.W32(0x40048038, b.R32(0x40048038) | (1u << 13)); // SCGC5: PORTE
    b.W32(0x4004D000 + 4 * 8, 0x300);                  // PTE8: UART5 transmit
    b.W32(0x4004D000 + 4 * 9, 0x300);                  // PTE9: UART5 receive
    b.periph.SetUartSink([this](uint8_t c) {
      out.push_back(static_cast<char>(c));
      at.push_back(b.now);
    });
  }
  /* AS1_Init's programming of the UART. */
  void Configure(unsigned sbr, unsigned brfa, uint8_t c2) {
    b.W8(C2, 0);
    b.W8(BDH, (sbr >> 8) & 0x1F);
    b.W8(BDL, sbr & 0xFF);
    b.W8(C4, brfa);
    b.W8(C1, 0);
    b.W8(PFIFO, 0x88);
    b.W8(CFIFO, 0xC0);
    b.W8(TWFIFO, 0);
    b.W8(RWFIFO, 1);
    b.W8(C3, 0x0F);
    b.W8(C2, c2);
  }
  /* A driver sending TEXT: each character once TDRE shows room. */
  void Send(const std::string &text) {
    for (char c : text) {
      ASSERT_TRUE(b.RunUntil([&] { return (b.R8(S1) & TDRE) != 0; }, 10 * kChar));
      b.W8(D, static_cast<uint8_t>(c));
    }
  }
  TestBoard b;
  std::string out;
  std::vector<uint64_t> at;
};

TEST_F(Uart5, Divisor97WithFineAdjust21Gives38400BaudAt60MhzBus) {
  Configure(97, 21, TE | RE);
  EXPECT_TRUE(b.periph.UartStats().baudOk);
  const uint64_t start = b.now;
  Send("Hi!");
  b.Run(5 * kChar);
  EXPECT_EQ(out, "Hi!");
  ASSERT_EQ(at.size(), 3u);
  // Enabling the transmitter sends an idle character first; then one
  // character time each, back to back.
  EXPECT_NEAR(static_cast<double>(at[0] - start), 2.0 * kChar, 40);
  EXPECT_NEAR(static_cast<double>(at[1] - at[0]), kChar, 2);
  EXPECT_NEAR(static_cast<double>(at[2] - at[1]), kChar, 2);
  EXPECT_EQ(b.periph.UartStats().sent, 3u);
  EXPECT_TRUE(b.notes.size() == 1 && b.notes[0].find("FlexBus") != std::string::npos)
      << b.AllNotes();
}

TEST_F(Uart5, DivisorsOutsideTheToleranceGarbleTheLine) {
  struct Case {
    unsigned sbr, brfa;
    bool readable;
  };
  const Case cases[] = {
      {97, 0, true},   // 38655 baud, +0.7 %
      {100, 0, true},  // 37500 baud, -2.3 %
      {93, 0, false},  // 40323 baud, +5.0 %: the stop bits fall on the next start bits
      {48, 26, false}, // 76800 baud: twice the rate
      {195, 10, false} // 19200 baud: half the rate
  };
  for (const Case &c : cases) {
    out.clear();
    b.notes.clear();
    Configure(c.sbr, c.brfa, TE | RE);
    Send("Orvanel");
    b.Run(20 * kChar);
    if (c.readable) {
      EXPECT_EQ(out, "Orvanel") << "SBR " << c.sbr;
    } else {
      EXPECT_NE(out, "Orvanel") << "SBR " << c.sbr;
      EXPECT_NE(b.AllNotes().find("the terminal reads garbage"), std::string::npos) << b.AllNotes();
    }
  }
}

TEST_F(Uart5, TransmitBufferHoldsOneWordAndPfifoSaysSo) {
  Configure(97, 21, TE | RE);
  EXPECT_EQ(b.R8(PFIFO), 0x88u) << "FIFOs on, both sizes 000: one data word";
  b.Run(2 * kChar); // the idle preamble has gone
  EXPECT_EQ(b.R8(S1) & (TDRE | TC), TDRE | TC);
  // A driver that assumes eight entries: the shifter takes the first, the
  // buffer the second, the third is lost.
  for (char c : std::string("abc"))
    b.W8(D, static_cast<uint8_t>(c));
  EXPECT_EQ(b.R8(TCFIFO), 1u);
  EXPECT_EQ(b.R8(S1) & (TDRE | TC), 0u);
  EXPECT_NE(b.R8(SFIFO) & 0x02u, 0u) << "TXOF";
  b.Run(4 * kChar);
  EXPECT_EQ(out, "ab");
  EXPECT_NE(b.AllNotes().find("full transmit buffer"), std::string::npos);
  EXPECT_EQ(b.R8(S1) & (TDRE | TC), TDRE | TC);
}

TEST_F(Uart5, ReceiveOverrunAndTheS1ThenDSequence) {
  Configure(97, 21, TE | RE | RIE);
  const uint8_t text[] = {'x', 'y', 'z'};
  b.periph.UartSend(text, 3);
  EXPECT_EQ(b.periph.UartStats().wire, 3u);
  b.Run(kChar - 10);
  EXPECT_EQ(b.R8(S1) & RDRF, 0u) << "not before its stop bit";
  EXPECT_FALSE(b.Irq(55));
  b.Run(20);
  EXPECT_NE(b.R8(S1) & RDRF, 0u);
  EXPECT_TRUE(b.Irq(55)) << "status line follows RDRF with RIE";
  EXPECT_FALSE(b.Irq(56));
  b.Run(kChar); // 'y' arrives on a full buffer
  EXPECT_TRUE(b.Irq(56)) << "error line follows OR with ORIE";
  EXPECT_EQ(b.periph.UartStats().overruns, 1u);
  EXPECT_EQ(b.R8(RCFIFO), 1u);
  // D read without reading S1 first: OR stays, and while it is set the
  // receiver stores nothing, though the buffer now has room.
  EXPECT_EQ(b.R8(D), 'x');
  b.Run(kChar); // 'z'
  EXPECT_TRUE(b.Irq(56));
  EXPECT_EQ(b.periph.UartStats().overruns, 2u);
  EXPECT_EQ(b.R8(RCFIFO), 0u);
  // S1 then D, as the driver's handler does: OR clears.
  EXPECT_EQ(b.R8(S1) & (OR | RDRF), OR);
  b.R8(D);
  EXPECT_EQ(b.R8(S1) & OR, 0u);
  EXPECT_FALSE(b.Irq(55));
  EXPECT_FALSE(b.Irq(56));
  const uint8_t more = 'w';
  b.periph.UartSend(&more, 1);
  b.Run(kChar + 10);
  EXPECT_EQ(b.R8(S1) & RDRF, RDRF);
  EXPECT_EQ(b.R8(D), 'w');
  EXPECT_EQ(b.periph.UartStats().received, 2u);
}

TEST_F(Uart5, TransmitInterruptsAreLevels) {
  Configure(97, 21, TE | RE);
  b.Run(2 * kChar);
  EXPECT_FALSE(b.Irq(55));
  b.W8(C2, TE | RE | TIE);
  EXPECT_TRUE(b.Irq(55)) << "TDRE with TIE";
  b.W8(D, 'q');
  b.W8(D, 'r'); // the buffer is full: TDRE clear
  EXPECT_FALSE(b.Irq(55));
  b.W8(C2, TE | RE | TCIE);
  b.Run(kChar + 10); // 'q' sent, 'r' in the shifter
  EXPECT_FALSE(b.Irq(55)) << "TC waits for the shifter";
  b.Run(kChar);
  EXPECT_TRUE(b.Irq(55)) << "TC with TCIE";
  EXPECT_EQ(out, "qr");
}

TEST_F(Uart5, PinsOutsideTheirUartFunctionCarryNothing) {
  b.W32(0x4004D000 + 4 * 8, 0x100); // PTE8 as a GPIO
  b.W32(0x4004D000 + 4 * 9, 0x000);
  Configure(97, 21, TE | RE);
  Send("lost");
  const uint8_t in = 'k';
  b.periph.UartSend(&in, 1);
  b.Run(10 * kChar);
  EXPECT_EQ(out, "");
  EXPECT_EQ(b.R8(S1) & RDRF, 0u);
  EXPECT_NE(b.AllNotes().find("PTE8 is not in its UART5 function"), std::string::npos);
  EXPECT_NE(b.AllNotes().find("PTE9 is not in its UART5 function"), std::string::npos);
}

TEST_F(Uart5, TerminalInputAtAnotherRateArrivesDamaged) {
  Configure(48, 26, TE | RE); // 76800 baud
  const uint8_t text[] = {'U', 'A'};
  b.periph.UartSend(text, 2);
  std::string got;
  bool framing = false;
  for (int i = 0; i < 40; ++i) {
    b.Run(kChar / 4);
    const uint8_t s1 = b.R8(S1);
    framing = framing || (s1 & FE);
    if (s1 & RDRF)
      got.push_back(static_cast<char>(b.R8(D)));
  }
  EXPECT_NE(got, "UA");
  EXPECT_TRUE(framing || got.size() != 2) << got;
}

} // namespace
} // namespace vk60f::test
