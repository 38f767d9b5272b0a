// Test definitions of the SD card driver (FATM1) and of the kernel calls the
// FAT service makes, so that the FAT1 modules run over the real FAT library
// on an image file without the simulated board.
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

namespace test_kernel {
extern int mutexesLive; // created and not yet deleted
extern int mutexesCreated;
extern void *lastDeleted;      // handle of the last deleted mutex
extern bool failCreate;        // mutex creation returns null
extern bool contended;         // another task holds every mutex: takes time out
extern unsigned lastWaitTicks; // wait asked by the last take
extern int held;               // takes minus gives of plain mutexes
extern long heapInUse;         // pvPortMalloc bytes not yet freed
extern bool failMalloc;
void Reset();
} // namespace test_kernel

#endif
