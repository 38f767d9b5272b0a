/* UTIL1: bounded string building, number-to-text and text-to-number helpers.
   Every building operation takes the destination and its full size (bytes,
   terminating zero included, at least 1), never writes past it, always leaves
   the destination zero-terminated and silently cuts what does not fit. */
#ifndef UTIL1_H_
#define UTIL1_H_

#include "PE_Types.h"
#include "PE_Error.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies src into dst (at most dstSize-1 characters). */
void UTIL1_strcpy(uint8_t *dst, size_t dstSize, const unsigned char *src);
/* Appends src to the string in dst. */
void UTIL1_strcat(uint8_t *dst, size_t dstSize, const unsigned char *src);
/* Appends one character to the string in dst. */
void UTIL1_chcat(uint8_t *dst, size_t dstSize, uint8_t ch);
/* Appends src as a column of exactly srcPadSize characters: cut or filled with padChar. */
void UTIL1_strcatPad(uint8_t *dst, size_t dstSize, const unsigned char *src, char padChar,
                     uint8_t srcPadSize);

/* Decimal text of val; what does not fit loses its most significant digits first. */
void UTIL1_Num8uToStr(uint8_t *dst, size_t dstSize, uint8_t val);
void UTIL1_Num16uToStr(uint8_t *dst, size_t dstSize, uint16_t val);
void UTIL1_Num16sToStr(uint8_t *dst, size_t dstSize, int16_t val);
void UTIL1_Num32uToStr(uint8_t *dst, size_t dstSize, uint32_t val);
void UTIL1_Num32sToStr(uint8_t *dst, size_t dstSize, int32_t val);

/* Decimal text of val right-aligned in nofFill characters, filled in front with fill.
   A longer text is not cut; nofFill is limited to dstSize-1. */
void UTIL1_Num16uToStrFormatted(uint8_t *dst, size_t dstSize, uint16_t val, char fill,
                                uint8_t nofFill);
void UTIL1_Num16sToStrFormatted(uint8_t *dst, size_t dstSize, int16_t val, char fill,
                                uint8_t nofFill);
void UTIL1_Num32uToStrFormatted(uint8_t *dst, size_t dstSize, uint32_t val, char fill,
                                uint8_t nofFill);

/* Append the decimal text of val. */
void UTIL1_strcatNum8u(uint8_t *dst, size_t dstSize, uint8_t val);
void UTIL1_strcatNum16u(uint8_t *dst, size_t dstSize, uint16_t val);
void UTIL1_strcatNum32u(uint8_t *dst, size_t dstSize, uint32_t val);
void UTIL1_strcatNum32s(uint8_t *dst, size_t dstSize, int32_t val);

/* Append the decimal text of val right-aligned in nofFill characters. */
void UTIL1_strcatNum16uFormatted(uint8_t *dst, size_t dstSize, uint16_t val, char fill,
                                 uint8_t nofFill);
void UTIL1_strcatNum16sFormatted(uint8_t *dst, size_t dstSize, int16_t val, char fill,
                                 uint8_t nofFill);
void UTIL1_strcatNum32uFormatted(uint8_t *dst, size_t dstSize, uint32_t val, char fill,
                                 uint8_t nofFill);

/* Append 2, 4 or 8 upper-case hexadecimal digits of num, no prefix. */
void UTIL1_strcatNum8Hex(uint8_t *dst, size_t dstSize, uint8_t num);
void UTIL1_strcatNum16Hex(uint8_t *dst, size_t dstSize, uint16_t num);
void UTIL1_strcatNum32Hex(uint8_t *dst, size_t dstSize, uint32_t num);

/* Reads one name, plain (ended by a blank, the end or a terminator) or in double
   quotes ("" inside stands for one quote), into destname (may be null: measure only).
   *lenRead: source characters consumed; *lenWritten: name length + 1.
   ERR_FAILED for a null filename, maxlen 0 with a destination, or an unclosed quote. */
uint8_t UTIL1_ReadEscapedName(const unsigned char *filename, uint8_t *destname, size_t maxlen,
                              size_t *lenRead, size_t *lenWritten, const char *terminators);

/* Skip spaces, scan an unsigned decimal number of 1..3 digits into *val and advance *str.
   ERR_FAILED without digits, ERR_OVERFLOW for more digits or a value above 255;
   on failure *str is unchanged. */
uint8_t UTIL1_ScanDecimal8uNumber(const unsigned char **str, uint8_t *val);
/* The same for 1..10 digits and values up to 4294967295. */
uint8_t UTIL1_ScanDecimal32uNumber(const unsigned char **str, uint32_t *val);

#ifdef __cplusplus
}

/* Text helpers of the components' C++ code. The components pass text as
   bytes (uint8_t), the C library and the FAT library as char. */
namespace util1 {

/* Text as the components' byte string. */
inline const uint8_t *Bytes(const char *s) { return reinterpret_cast<const uint8_t *>(s); }
/* A byte string as char text. */
inline const char *Chars(const uint8_t *s) { return reinterpret_cast<const char *>(s); }

enum class Match { Whole, Prefix };
/* The command line is key (Whole), or begins with it (Prefix). */
inline bool CmdMatches(const uint8_t *cmd, const char *key, Match how = Match::Whole) {
  for (; *key != '\0'; ++cmd, ++key) {
    if (*cmd != static_cast<uint8_t>(*key)) {
      return false;
    }
  }
  return how == Match::Prefix || *cmd == '\0';
}

} // namespace util1
#endif

#endif /* UTIL1_H_ */
