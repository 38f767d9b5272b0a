/* UTIL1: bounded string building and number conversions. No state; re-entrant. */
#include "UTIL1.h"

using util1::Bytes;

namespace {

/* Length of the string in dst, but never more than limit. */
size_t BoundedLen(const uint8_t *dst, size_t limit) {
  size_t n = 0;
  // The limit is tested before the byte is read, so a dst without a terminating zero is not read
  // past limit; the result is then limit itself.
  while (n < limit && dst[n] != '\0') {
    n++;
  }
  return n;
}

size_t StrLen(const uint8_t *s) {
  size_t n = 0;
  while (s[n] != '\0') {
    n++;
  }
  return n;
}

/* Writes the decimal digits of val (and a leading '-' when neg) into dst.
   Digits are produced least significant first, so a text that does not fit
   keeps its lowest-order digits and loses its sign first. */
template <typename U>
void UnsignedToStr(uint8_t *dst, size_t dstSize, U val, bool neg) {
  // Size 0 must leave here, since dstSize - 1 would wrap to a huge room.
  if (dstSize == 0) {
    return;
  }
  const size_t room = dstSize - 1;
  size_t i = 0;
  // Zero would not enter the digit loop below and would give an empty text.
  if (val == 0 && i < room) {
    dst[i++] = '0';
  }
  // With dstSize 4 and val 1234, room is 3: the loop stores 4, 3, 2 and stops, and the reversal
  // yields "234".
  while (val > 0 && i < room) {
    dst[i++] = static_cast<uint8_t>('0' + (val % 10U));
    val = static_cast<U>(val / 10U);
  }
  if (neg && i < room) {
    dst[i++] = '-';
  }
  // Reverses in place, with b one past the right-hand character: "21-" becomes "-12". An odd
  // middle character stays where it is.
  for (size_t a = 0, b = i; a + 1 < b; a++, b--) {
    const uint8_t t = dst[a];
    dst[a] = dst[b - 1];
    dst[b - 1] = t;
  }
  dst[i] = '\0';
}

/* Right-aligns the text in dst to nofFill characters, fill in front.
   The caller guarantees nofFill < size of dst. */
void ShiftRightAndFill(uint8_t *dst, uint8_t fill, uint8_t nofFill) {
  const size_t len = StrLen(dst);
  if (len >= nofFill) {
    return;
  }
  const size_t shift = nofFill - len;
  // Old and new positions overlap, so the copy runs from the end; going forward would overwrite
  // characters not yet moved. For "7" in width 3, shift is 2: the zero moves to index 3, the digit
  // to 2, and the fill takes 0 and 1.
  for (size_t i = len + 1; i > 0; i--) { /* terminating zero included */
    dst[i - 1 + shift] = dst[i - 1];
  }
  for (size_t i = 0; i < shift; i++) {
    dst[i] = fill;
  }
}

/* Limits a field width to what dst can hold, so the shift never writes past it. */
uint8_t ClampWidth(size_t dstSize, uint8_t nofFill) {
  // Needs dstSize of at least 1. The cast loses nothing, because this branch is taken only when
  // dstSize is at most nofFill, hence at most 255.
  return (nofFill < dstSize) ? nofFill : static_cast<uint8_t>(dstSize - 1);
}

/* Appends text right-aligned in nofFill characters. The fill goes straight into
   dst, so any width works without a temporary buffer of that width. */
void AppendPadded(uint8_t *dst, size_t dstSize, const uint8_t *text, char fill, uint8_t nofFill) {
  if (dstSize == 0) {
    return;
  }
  const size_t room = dstSize - 1;
  size_t i = BoundedLen(dst, room);
  // len counts the text plus the fill written so far. Fill goes first, so a short dst cuts the end
  // of the text: "42" in width 5 with room for 4 gives three fills and "4".
  for (size_t len = StrLen(text); len < nofFill && i < room; len++) {
    dst[i++] = static_cast<uint8_t>(fill);
  }
  while (*text != '\0' && i < room) {
    dst[i++] = *text++;
  }
  dst[i] = '\0';
}

// Handles at most 8 digits, as buf holds 9 bytes. Digits are placed from the right, lowest nibble
// first: 0x2F with 2 digits puts F at index 1, then 2 at index 0.
void AppendHex(uint8_t *dst, size_t dstSize, uint32_t num, unsigned digits) {
  uint8_t buf[9];
  buf[digits] = '\0';
  for (unsigned i = digits; i > 0; i--) {
    const uint8_t nibble = static_cast<uint8_t>(num & 0x0FU);
    buf[i - 1] = static_cast<uint8_t>(nibble < 10 ? '0' + nibble : 'A' + (nibble - 10));
    num >>= 4;
  }
  UTIL1_strcat(dst, dstSize, buf);
}

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A null list means no extra terminators. The list's own ending zero is never matched, so the
// caller tests for the end of the text itself.
bool IsTerminator(unsigned char c, const char *terminators) {
  if (terminators == nullptr) {
    return false;
  }
  for (; *terminators != '\0'; terminators++) {
    if (static_cast<unsigned char>(*terminators) == c) {
      return true;
    }
  }
  return false;
}

/* Scans up to maxDigits digits; one more digit than that, or a value above
   maxVal, is an overflow rather than a silently wrapped number. */
uint8_t ScanDecimal(const unsigned char **str, uint32_t *val, unsigned maxDigits, uint32_t maxVal) {
  // Works on a copy, so *str moves only on success. *val is written before the checks, so callers
  // must look at the result before using it.
  const unsigned char *p = *str;
  while (*p == ' ') {
    p++;
  }
  uint64_t v = 0;
  unsigned nofDigits = 0;
  // The <= admits one digit beyond maxDigits so that the excess can be detected. Leading zeros
  // count as digits: "0042" with a limit of 3 overflows. Even 11 digits fit the 64-bit v.
  while (*p >= '0' && *p <= '9' && nofDigits <= maxDigits) {
    v = v * 10U + static_cast<uint64_t>(*p - '0');
    p++;
    nofDigits++;
  }
  *val = static_cast<uint32_t>(v);
  if (nofDigits > maxDigits || v > maxVal) {
    return ERR_OVERFLOW;
  }
  if (nofDigits == 0) {
    return ERR_FAILED;
  }
  *str = p;
  return ERR_OK;
}

template <typename T>
using ToStrFn = void (*)(uint8_t *, size_t, T);

/* Converts, then right-aligns in nofFill characters. */
template <typename T>
void ToStrFormatted(ToStrFn<T> conv, uint8_t *dst, size_t dstSize, T val, char fill,
                    uint8_t nofFill) {
  conv(dst, dstSize, val);
  if (dstSize > 0) {
    ShiftRightAndFill(dst, static_cast<uint8_t>(fill), ClampWidth(dstSize, nofFill));
  }
}

/* Converts into a local buffer of N bytes, the longest text of the type, then appends. */
template <size_t N, typename T>
void AppendNum(ToStrFn<T> conv, uint8_t *dst, size_t dstSize, T val) {
  // N includes the terminating zero, e.g. 4 for "255". The number is complete in buf before it is
  // appended, so a short dst cuts its last digits, not its first.
  uint8_t buf[N];
  conv(buf, N, val);
  UTIL1_strcat(dst, dstSize, buf);
}

template <size_t N, typename T>
void AppendNumFormatted(ToStrFn<T> conv, uint8_t *dst, size_t dstSize, T val, char fill,
                        uint8_t nofFill) {
  uint8_t buf[N];
  conv(buf, N, val);
  AppendPadded(dst, dstSize, buf, fill, nofFill);
}

} // namespace

extern "C" {

void UTIL1_strcpy(uint8_t *dst, size_t dstSize, const unsigned char *src) {
  if (dstSize == 0) {
    return;
  }
  // A null src leaves an empty string.
  size_t i = 0;
  if (src != nullptr) {
    while (src[i] != '\0' && i < dstSize - 1) {
      dst[i] = src[i];
      i++;
    }
  }
  dst[i] = '\0';
}

void UTIL1_strcat(uint8_t *dst, size_t dstSize, const unsigned char *src) {
  if (dstSize == 0) {
    return;
  }
  const size_t room = dstSize - 1;
  // A full dst gives i equal to room, so nothing is added and only the terminating zero is
  // rewritten.
  size_t i = BoundedLen(dst, room);
  if (src != nullptr) {
    while (*src != '\0' && i < room) {
      dst[i++] = *src++;
    }
  }
  dst[i] = '\0';
}

void UTIL1_chcat(uint8_t *dst, size_t dstSize, uint8_t ch) {
  // A ch of zero makes an empty string, so nothing is appended.
  const uint8_t s[2] = {ch, '\0'};
  UTIL1_strcat(dst, dstSize, s);
}

void UTIL1_strcatPad(uint8_t *dst, size_t dstSize, const unsigned char *src, char padChar,
                     uint8_t srcPadSize) {
  if (dstSize < 2) {
    return;
  }
  const size_t nof = BoundedLen(dst, dstSize - 1);
  uint8_t *p = dst + nof;
  size_t room = dstSize - nof;
  // Appends all of src first, then walks over at most srcPadSize characters of it. With width 4,
  // "abcdef" is ended after "abcd", while "ab" runs out early and gets two pad characters.
  UTIL1_strcat(p, room, src);
  while (*p != '\0' && srcPadSize > 0 && room > 1) {
    p++;
    srcPadSize--;
    room--;
  }
  while (srcPadSize > 0 && room > 1) {
    *p++ = static_cast<uint8_t>(padChar);
    srcPadSize--;
    room--;
  }
  *p = '\0';
}

void UTIL1_Num8uToStr(uint8_t *dst, size_t dstSize, uint8_t val) {
  UTIL1_Num16uToStr(dst, dstSize, val);
}

void UTIL1_Num16uToStr(uint8_t *dst, size_t dstSize, uint16_t val) {
  UnsignedToStr<uint16_t>(dst, dstSize, val, false);
}

void UTIL1_Num16sToStr(uint8_t *dst, size_t dstSize, int16_t val) {
  if (val == INT16_MIN) {
    UTIL1_strcpy(dst, dstSize, Bytes("-32768"));
    return;
  }
  const bool neg = val < 0;
  UnsignedToStr<uint16_t>(dst, dstSize, static_cast<uint16_t>(neg ? -val : val), neg);
}

void UTIL1_Num32uToStr(uint8_t *dst, size_t dstSize, uint32_t val) {
  UnsignedToStr<uint32_t>(dst, dstSize, val, false);
}

void UTIL1_Num32sToStr(uint8_t *dst, size_t dstSize, int32_t val) {
  // Negating INT32_MIN overflows int32_t, so its text is copied as a constant; any other negative
  // value has a positive counterpart.
  if (val == INT32_MIN) {
    UTIL1_strcpy(dst, dstSize, Bytes("-2147483648"));
    return;
  }
  const bool neg = val < 0;
  UnsignedToStr<uint32_t>(dst, dstSize, static_cast<uint32_t>(neg ? -val : val), neg);
}

void UTIL1_Num16uToStrFormatted(uint8_t *dst, size_t dstSize, uint16_t val, char fill,
                                uint8_t nofFill) {
  ToStrFormatted<uint16_t>(UTIL1_Num16uToStr, dst, dstSize, val, fill, nofFill);
}

void UTIL1_Num16sToStrFormatted(uint8_t *dst, size_t dstSize, int16_t val, char fill,
                                uint8_t nofFill) {
  // The fill goes in front of the sign: -5 in width 4 with fill '0' becomes "00-5".
  ToStrFormatted<int16_t>(UTIL1_Num16sToStr, dst, dstSize, val, fill, nofFill);
}

void UTIL1_Num32uToStrFormatted(uint8_t *dst, size_t dstSize, uint32_t val, char fill,
                                uint8_t nofFill) {
  ToStrFormatted<uint32_t>(UTIL1_Num32uToStr, dst, dstSize, val, fill, nofFill);
}

void UTIL1_strcatNum8u(uint8_t *dst, size_t dstSize, uint8_t val) {
  AppendNum<4, uint8_t>(UTIL1_Num8uToStr, dst, dstSize, val);
}

void UTIL1_strcatNum16u(uint8_t *dst, size_t dstSize, uint16_t val) {
  AppendNum<6, uint16_t>(UTIL1_Num16uToStr, dst, dstSize, val);
}

void UTIL1_strcatNum32u(uint8_t *dst, size_t dstSize, uint32_t val) {
  AppendNum<11, uint32_t>(UTIL1_Num32uToStr, dst, dstSize, val);
}

void UTIL1_strcatNum32s(uint8_t *dst, size_t dstSize, int32_t val) {
  // 12 bytes hold the longest text, "-2147483648", with its terminating zero.
  AppendNum<12, int32_t>(UTIL1_Num32sToStr, dst, dstSize, val);
}

void UTIL1_strcatNum16uFormatted(uint8_t *dst, size_t dstSize, uint16_t val, char fill,
                                 uint8_t nofFill) {
  AppendNumFormatted<6, uint16_t>(UTIL1_Num16uToStr, dst, dstSize, val, fill, nofFill);
}

void UTIL1_strcatNum16sFormatted(uint8_t *dst, size_t dstSize, int16_t val, char fill,
                                 uint8_t nofFill) {
  AppendNumFormatted<7, int16_t>(UTIL1_Num16sToStr, dst, dstSize, val, fill, nofFill);
}

void UTIL1_strcatNum32uFormatted(uint8_t *dst, size_t dstSize, uint32_t val, char fill,
                                 uint8_t nofFill) {
  AppendNumFormatted<11, uint32_t>(UTIL1_Num32uToStr, dst, dstSize, val, fill, nofFill);
}

void UTIL1_strcatNum8Hex(uint8_t *dst, size_t dstSize, uint8_t num) {
  AppendHex(dst, dstSize, num, 2);
}

void UTIL1_strcatNum16Hex(uint8_t *dst, size_t dstSize, uint16_t num) {
  AppendHex(dst, dstSize, num, 4);
}

void UTIL1_strcatNum32Hex(uint8_t *dst, size_t dstSize, uint32_t num) {
  AppendHex(dst, dstSize, num, 8);
}

uint8_t UTIL1_ReadEscapedName(const unsigned char *filename, uint8_t *destname, size_t maxlen,
                              size_t *lenRead, size_t *lenWritten, const char *terminators) {
  if (filename == nullptr || (destname != nullptr && maxlen == 0)) {
    return ERR_FAILED;
  }
  const unsigned char *p = filename;
  size_t nofRead = 0;
  size_t nofName = 0;
  // Without a destination the loop still runs in full, only counting.
  bool storing = destname != nullptr;
  uint8_t res = ERR_OK;
  const bool quoted = (*p == '"');
  if (quoted) {
    p++;
    nofRead++;
  }
  for (;;) {
    unsigned char c = *p;
    if (quoted) {
      if (c == '\0') { /* unclosed quote */
        res = ERR_FAILED;
        break;
      }
      if (c == '"') {
        p++;
        nofRead++;
        // For "a""b" in quotes, the second of the inner pair is stored and both are counted: 6
        // characters read, 3 in the name.
        if (*p != '"') {
          break; /* closing quote */
        }
        /* a doubled quote stands for one quote character of the name */
      }
    } else if (c == '\0' || IsBlank(c) || IsTerminator(c, terminators)) {
      break;
    }
    if (storing) {
      // One byte is kept for the terminating zero. nofName goes on counting after the cut, so a
      // *lenWritten above maxlen shows the caller that the name was shortened, although the result
      // stays ERR_OK.
      if (nofName < maxlen - 1) {
        destname[nofName] = c;
      } else { /* name too long: keep what fits, still consume the rest */
        destname[nofName] = '\0';
        storing = false;
      }
    }
    nofName++;
    p++;
    nofRead++;
  }
  if (storing) {
    destname[nofName] = '\0';
  }
  // Both lengths are also reported for an unclosed quote, but not after the early ERR_FAILED
  // return.
  if (lenRead != nullptr) {
    *lenRead = nofRead;
  }
  if (lenWritten != nullptr) {
    *lenWritten = nofName + 1;
  }
  return res;
}

uint8_t UTIL1_ScanDecimal8uNumber(const unsigned char **str, uint8_t *val) {
  uint32_t v = 0;
  // On overflow *val receives just the low byte: "300" returns ERR_OVERFLOW and leaves 44.
  const uint8_t res = ScanDecimal(str, &v, 3, 0xFFU);
  *val = static_cast<uint8_t>(v);
  return res;
}

uint8_t UTIL1_ScanDecimal32uNumber(const unsigned char **str, uint32_t *val) {
  // Ten digits can still exceed 32 bits; 4294967296 passes the digit count and is caught by the
  // value check.
  return ScanDecimal(str, val, 10, 0xFFFFFFFFUL);
}

} // extern "C"
