// Test definition of the SD card driver (FATM1), so that the FAT1 modules run
// over the real FAT library on an image file without the simulated board
// (the kernel calls they make: tests/components/support/fake_kernel.h).
#ifndef FAT1_TEST_CARD_H_
#define FAT1_TEST_CARD_H_

#include <cstdint>
#include <string>

namespace test_card {
// The card: sectors of an image file. Reads and writes outside the image fail.
bool Open(const std::string &path);
void Close();
extern bool present;        // card-detect switch
extern bool writeProtected; // what FATM1_isWriteProtected answers
extern int driverCalls;     // every FATM1 call counts
extern int initCalls;       // FATM1_disk_initialize calls
} // namespace test_card

#endif
