// UTIL1: building operations never overrun and cut as documented; readers
// report what they consumed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "UTIL1.h"

namespace {

const unsigned char *U(const char *s) { return reinterpret_cast<const unsigned char *>(s); }
std::string S(const uint8_t *s) { return reinterpret_cast<const char *>(s); }

// A destination inside a larger guard area: every call must leave the bytes
// behind dstSize as they were.
struct Guarded {
  static constexpr uint8_t kGuard = 0xEE;
  uint8_t mem[64];
  uint8_t before[64];
  size_t size;
  explicit Guarded(size_t dstSize, const char *init = "") : size(dstSize) {
    std::memset(mem, kGuard, sizeof mem);
    std::memcpy(mem, init, std::strlen(init) + 1);
    std::memcpy(before, mem, sizeof mem);
  }
  uint8_t *dst() { return mem; }
  std::string str() const { return reinterpret_cast<const char *>(mem); }
  bool guardIntact() const {
    for (size_t i = size; i < sizeof mem; i++) {
      if (mem[i] != before[i])
        return false;
    }
    return true;
  }
};

struct CopyCase {
  const char *op; // "cpy", "cat" or "ch"
  const char *init;
  size_t dstSize;
  const char *src; // for "ch": first character
  const char *want;
};

class CopyAppend : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyAppend, CutsToDestinationSize) {
  const CopyCase &c = GetParam();
  Guarded g(c.dstSize, c.init);
  if (std::strcmp(c.op, "cpy") == 0)
    UTIL1_strcpy(g.dst(), g.size, U(c.src));
  if (std::strcmp(c.op, "cat") == 0)
    UTIL1_strcat(g.dst(), g.size, U(c.src));
  if (std::strcmp(c.op, "ch") == 0)
    UTIL1_chcat(g.dst(), g.size, static_cast<uint8_t>(c.src[0]));
  EXPECT_EQ(g.str(), c.want);
  EXPECT_TRUE(g.guardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Util1, CopyAppend,
    ::testing::Values(CopyCase{"cpy", "xyz", 1, "abc", ""}, CopyCase{"cpy", "", 3, "abcde", "ab"},
                      CopyCase{"cpy", "", 6, "abcde", "abcde"}, CopyCase{"cpy", "old", 10, "", ""},
                      CopyCase{"cat", "ab", 5, "cdef", "abcd"},
                      CopyCase{"cat", "abcdef", 4, "xy",
                               "abc"}, // existing text longer than the room is cut
                      CopyCase{"cat", "ab", 10, "", "ab"}, CopyCase{"cat", "", 1, "x", ""},
                      CopyCase{"ch", "ab", 3, "c", "ab"}, CopyCase{"ch", "ab", 4, "c", "abc"},
                      CopyCase{"ch", "", 2, "z", "z"}));

TEST(Util1, StrcatCutsUnterminatedDestination) {
  uint8_t mem[8];
  std::memset(mem, 'q', sizeof mem); // no terminating zero anywhere
  UTIL1_strcat(mem, 5, U("zz"));
  EXPECT_EQ(S(mem), "qqqq");
  EXPECT_EQ(mem[5], 'q');
}

struct DecCase {
  int bits; // 16 or 32 (signed/unsigned chosen by isSigned)
  bool isSigned;
  long long val;
  size_t dstSize;
  const char *want;
};

class Decimal : public ::testing::TestWithParam<DecCase> {};

TEST_P(Decimal, KeepsLowOrderDigitsWhenCut) {
  const DecCase &c = GetParam();
  Guarded g(c.dstSize, "junk");
  if (c.bits == 8)
    UTIL1_Num8uToStr(g.dst(), g.size, static_cast<uint8_t>(c.val));
  if (c.bits == 16 && !c.isSigned)
    UTIL1_Num16uToStr(g.dst(), g.size, static_cast<uint16_t>(c.val));
  if (c.bits == 16 && c.isSigned)
    UTIL1_Num16sToStr(g.dst(), g.size, static_cast<int16_t>(c.val));
  if (c.bits == 32 && !c.isSigned)
    UTIL1_Num32uToStr(g.dst(), g.size, static_cast<uint32_t>(c.val));
  if (c.bits == 32 && c.isSigned)
    UTIL1_Num32sToStr(g.dst(), g.size, static_cast<int32_t>(c.val));
  EXPECT_EQ(g.str(), c.want);
  EXPECT_TRUE(g.guardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Util1, Decimal,
    ::testing::Values(DecCase{8, false, 255, 4, "255"}, DecCase{8, false, 0, 4, "0"},
                      DecCase{16, false, 0, 6, "0"}, DecCase{16, false, 65535, 6, "65535"},
                      DecCase{16, false, 12345, 3, "45"}, DecCase{16, false, 12345, 1, ""},
                      DecCase{16, true, -123, 4, "123"}, // no room for the sign
                      DecCase{16, true, -123, 5, "-123"},
                      DecCase{16, true, -32768, 4, "-32"}, // fixed minimum text is cut at its end
                      DecCase{16, true, -32768, 7, "-32768"}, DecCase{16, true, 32767, 7, "32767"},
                      DecCase{16, true, 0, 1, ""},
                      DecCase{32, true, -2147483648LL, 12, "-2147483648"},
                      DecCase{32, true, -1, 12, "-1"},
                      DecCase{32, true, 2147483647, 12, "2147483647"},
                      DecCase{32, false, 4294967295LL, 11, "4294967295"},
                      DecCase{32, false, 4294967295LL, 5, "7295"}));

TEST(Util1, FormattedRightAlignsWithFillBeforeSign) {
  struct {
    int kind; // 0: 16u, 1: 16s, 2: 32u
    long val;
    char fill;
    uint8_t width;
    const char *want;
  } cases[] = {
      {0, 7, '0', 3, "007"},  {0, 12345, ' ', 2, "12345"}, // never cut by the width
      {1, -5, '0', 3, "0-5"}, {1, -5, ' ', 3, " -5"},      {2, 1234, ' ', 10, "      1234"},
      {2, 0, '.', 1, "0"},
  };
  for (const auto &c : cases) {
    Guarded g(12);
    if (c.kind == 0)
      UTIL1_Num16uToStrFormatted(g.dst(), g.size, static_cast<uint16_t>(c.val), c.fill, c.width);
    if (c.kind == 1)
      UTIL1_Num16sToStrFormatted(g.dst(), g.size, static_cast<int16_t>(c.val), c.fill, c.width);
    if (c.kind == 2)
      UTIL1_Num32uToStrFormatted(g.dst(), g.size, static_cast<uint32_t>(c.val), c.fill, c.width);
    EXPECT_EQ(g.str(), c.want) << "value " << c.val;
  }
}

TEST(Util1, FormattedWidthBeyondDestinationNeverOverruns) {
  Guarded g(6);
  UTIL1_Num32uToStrFormatted(g.dst(), g.size, 42, '*', 40);
  EXPECT_EQ(g.str(), "***42");
  EXPECT_TRUE(g.guardIntact());
}

TEST(Util1, AppendNumbers) {
  struct {
    const char *init;
    size_t dstSize;
    int op;
    long long val;
    char fill;
    uint8_t width;
    const char *want;
  } cases[] = {
      {"n=", 16, 0, 200, 0, 0, "n=200"},
      {"n=", 16, 1, 65535, 0, 0, "n=65535"},
      {"n=", 16, 2, 4294967295LL, 0, 0, "n=4294967295"},
      {"n=", 16, 3, -2147483648LL, 0, 0, "n=-2147483648"},
      {"n=", 6, 2, 123456, 0, 0, "n=123"}, // appended text loses its last characters
      {"", 16, 4, 5, '0', 2, "05"},
      {"", 16, 5, 5, '0', 2, "05"},
      {"", 16, 5, 2018, ' ', 4, "2018"},
      {"", 16, 5, 12345, ' ', 2, "12345"},
      {"", 16, 5, -5, '0', 3, "0-5"},
      {"", 16, 6, 1234, ' ', 10, "      1234"},
      {"x", 16, 6, 7, ' ', 12, "x           7"}, // wider than the local text buffer
      {"ab", 5, 4, 9, '0', 5, "ab00"},
  };
  for (const auto &c : cases) {
    Guarded g(c.dstSize, c.init);
    switch (c.op) {
    case 0:
      UTIL1_strcatNum8u(g.dst(), g.size, static_cast<uint8_t>(c.val));
      break;
    case 1:
      UTIL1_strcatNum16u(g.dst(), g.size, static_cast<uint16_t>(c.val));
      break;
    case 2:
      UTIL1_strcatNum32u(g.dst(), g.size, static_cast<uint32_t>(c.val));
      break;
    case 3:
      UTIL1_strcatNum32s(g.dst(), g.size, static_cast<int32_t>(c.val));
      break;
    case 4:
      UTIL1_strcatNum16uFormatted(g.dst(), g.size, static_cast<uint16_t>(c.val), c.fill, c.width);
      break;
    case 5:
      UTIL1_strcatNum16sFormatted(g.dst(), g.size, static_cast<int16_t>(c.val), c.fill, c.width);
      break;
    case 6:
      UTIL1_strcatNum32uFormatted(g.dst(), g.size, static_cast<uint32_t>(c.val), c.fill, c.width);
      break;
    }
    EXPECT_EQ(g.str(), c.want) << "op " << c.op << " value " << c.val;
    EXPECT_TRUE(g.guardIntact());
  }
}

TEST(Util1, AppendHexIsUpperCaseFixedWidth) {
  Guarded g(40);
  UTIL1_strcatNum8Hex(g.dst(), g.size, 10);
  UTIL1_chcat(g.dst(), g.size, ' ');
  UTIL1_strcatNum16Hex(g.dst(), g.size, 175);
  UTIL1_chcat(g.dst(), g.size, ' ');
  UTIL1_strcatNum32Hex(g.dst(), g.size, 1);
  UTIL1_chcat(g.dst(), g.size, ' ');
  UTIL1_strcatNum32Hex(g.dst(), g.size, 255);
  UTIL1_chcat(g.dst(), g.size, ' ');
  UTIL1_strcatNum32Hex(g.dst(), g.size, 0xDEADBEEFU);
  EXPECT_EQ(g.str(), "0A 00AF 00000001 000000FF DEADBEEF");

  Guarded small(6, "0x");
  UTIL1_strcatNum32Hex(small.dst(), small.size, 0x12345678U);
  EXPECT_EQ(small.str(), "0x123");
  EXPECT_TRUE(small.guardIntact());
}

TEST(Util1, StrcatPadMakesExactColumns) {
  struct {
    const char *init;
    size_t dstSize;
    const char *src;
    uint8_t width;
    const char *want;
  } cases[] =
      {
          {"", 32, "abc", 4, "abc "},   {"|", 32, "abcdefghijk", 4, "|abcd"},
          {"|", 32, "abc", 0, "|"},     {"", 1, "abc", 4, ""},
          {"ab", 5, "cdef", 7, "abcd"}, // room runs out before the column ends
          {"", 32, "", 3, "   "},
      };
  for (const auto &c : cases) {
    Guarded g(c.dstSize, c.init);
    UTIL1_strcatPad(g.dst(), g.size, U(c.src), ' ', c.width);
    EXPECT_EQ(g.str(), c.want) << "src " << c.src;
    EXPECT_TRUE(g.guardIntact());
  }
}

struct NameCase {
  const char *src;
  size_t maxlen;
  const char *terminators;
  uint8_t res;
  const char *name;
  size_t lenRead;
  size_t lenWritten;
};

class ReadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReadName, PlainAndQuoted) {
  const NameCase &c = GetParam();
  Guarded g(c.maxlen);
  size_t lenRead = 99, lenWritten = 99;
  EXPECT_EQ(
      UTIL1_ReadEscapedName(U(c.src), g.dst(), c.maxlen, &lenRead, &lenWritten, c.terminators),
      c.res);
  EXPECT_EQ(g.str(), c.name);
  EXPECT_EQ(lenRead, c.lenRead);
  EXPECT_EQ(lenWritten, c.lenWritten);
  EXPECT_TRUE(g.guardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Util1, ReadName,
    ::testing::Values(NameCase{"abc def", 13, nullptr, ERR_OK, "abc", 3, 4},
                      NameCase{"\"a b\" rest", 13, nullptr, ERR_OK, "a b", 5, 4},
                      NameCase{"\"a\"\"b\"", 13, nullptr, ERR_OK, "a\"b", 6, 4},
                      NameCase{"\"abc", 13, nullptr, ERR_FAILED, "abc", 4, 4},
                      NameCase{"abcdefghijklmnopq", 13, nullptr, ERR_OK, "abcdefghijkl", 17, 18},
                      NameCase{"\"ab\"cd", 13, nullptr, ERR_OK, "ab", 4, 3},
                      NameCase{" abc", 13, nullptr, ERR_OK, "", 0, 1},
                      NameCase{"a:b", 13, ":", ERR_OK, "a", 1, 2},
                      NameCase{"\"a:b\"", 13, ":", ERR_OK, "a:b", 5, 4},
                      NameCase{"name\r\n", 13, nullptr, ERR_OK, "name", 4, 5},
                      NameCase{"", 13, nullptr, ERR_OK, "", 0, 1},
                      NameCase{"abc", 1, nullptr, ERR_OK, "", 3, 4}));

TEST(Util1, ReadNameArguments) {
  uint8_t buf[4];
  size_t lenRead = 0, lenWritten = 0;
  EXPECT_EQ(UTIL1_ReadEscapedName(nullptr, buf, sizeof buf, &lenRead, &lenWritten, nullptr),
            ERR_FAILED);
  EXPECT_EQ(UTIL1_ReadEscapedName(U("abc"), buf, 0, &lenRead, &lenWritten, nullptr), ERR_FAILED);
  // Null destination: only measures.
  EXPECT_EQ(UTIL1_ReadEscapedName(U("\"x y\"z"), nullptr, 0, &lenRead, &lenWritten, nullptr),
            ERR_OK);
  EXPECT_EQ(lenRead, 5u);
  EXPECT_EQ(lenWritten, 4u);
  // Null out-parameters are allowed.
  EXPECT_EQ(UTIL1_ReadEscapedName(U("ab"), buf, sizeof buf, nullptr, nullptr, nullptr), ERR_OK);
  EXPECT_EQ(S(buf), "ab");
}

struct ScanCase {
  bool wide; // 32-bit scanner
  const char *src;
  uint8_t res;
  uint32_t val;
  size_t advance; // characters consumed on success
};

class Scan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scan, DigitsAndPosition) {
  const ScanCase &c = GetParam();
  const unsigned char *p = U(c.src);
  uint8_t res;
  uint32_t val;
  if (c.wide) {
    res = UTIL1_ScanDecimal32uNumber(&p, &val);
  } else {
    uint8_t v8 = 0;
    res = UTIL1_ScanDecimal8uNumber(&p, &v8);
    val = v8;
  }
  EXPECT_EQ(res, c.res) << c.src;
  if (res == ERR_OK) {
    EXPECT_EQ(val, c.val) << c.src;
  }
  EXPECT_EQ(static_cast<size_t>(p - U(c.src)), res == ERR_OK ? c.advance : 0u) << c.src;
}

INSTANTIATE_TEST_SUITE_P(
    Util1, Scan,
    ::testing::Values(
        ScanCase{false, "12", ERR_OK, 12, 2}, ScanCase{false, "  255x", ERR_OK, 255, 5},
        ScanCase{false, "0", ERR_OK, 0, 1}, ScanCase{false, "007 ", ERR_OK, 7, 3},
        ScanCase{false, "1000", ERR_OVERFLOW, 0, 0}, ScanCase{false, "0001", ERR_OVERFLOW, 0, 0},
        ScanCase{false, "", ERR_FAILED, 0, 0}, ScanCase{false, "-1", ERR_FAILED, 0, 0},
        ScanCase{false, "+1", ERR_FAILED, 0, 0},
        ScanCase{false, "\t1", ERR_FAILED, 0, 0},   // only spaces are skipped
        ScanCase{false, "256", ERR_OVERFLOW, 0, 0}, // above the type: refused, not wrapped
        ScanCase{false, "300", ERR_OVERFLOW, 0, 0},
        ScanCase{true, "4294967295", ERR_OK, 4294967295U, 10},
        ScanCase{true, " 42 rest", ERR_OK, 42, 3},
        ScanCase{true, "12345678901", ERR_OVERFLOW, 0, 0},
        ScanCase{true, "4294967296", ERR_OVERFLOW, 0, 0},
        ScanCase{true, "9999999999", ERR_OVERFLOW, 0, 0}, ScanCase{true, "x", ERR_FAILED, 0, 0}));

} // namespace
