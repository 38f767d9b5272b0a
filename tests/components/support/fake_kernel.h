// Test definitions of the few kernel calls the components make, for tests
// that run a component without the kernel: mutexes (plain and recursive)
// that record creation, deletion, takes and gives, a settable scheduler
// state, and a heap that counts what is in use. Link with fake_core.cpp
// (the mask registers the creation is checked against).
#ifndef COMPONENTS_FAKE_KERNEL_H_
#define COMPONENTS_FAKE_KERNEL_H_

namespace fake_kernel {
extern int schedulerState; // value xTaskGetSchedulerState returns
extern bool failCreate;    // mutex creation returns null
extern unsigned primaskAtCreate;
extern int mutexesCreated;
extern int mutexesLive;   // created and not yet deleted
extern void *lastDeleted; // handle of the last deleted mutex
// Recursive mutexes
extern int takes;
extern int gives;
extern int depth; // current recursive hold count
extern int maxDepth;
// Plain mutexes
extern bool contended;         // another task holds every mutex: takes time out
extern unsigned lastWaitTicks; // wait asked by the last take
extern int held;               // takes minus gives
// Heap
extern long heapInUse; // pvPortMalloc bytes not yet freed
extern bool failMalloc;
// Back to the start: scheduler not started, nothing failing, counts zero.
// Mutexes still live stay live and the heap's count stays.
void Reset();
} // namespace fake_kernel

#endif
