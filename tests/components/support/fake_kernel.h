// Test definitions of the few kernel calls the console makes: a recursive
// mutex that records takes and gives, and a settable scheduler state.
#ifndef COMPONENTS_FAKE_KERNEL_H_
#define COMPONENTS_FAKE_KERNEL_H_

namespace fake_kernel {
extern int schedulerState; // value xTaskGetSchedulerState returns
extern int mutexesCreated;
extern int takes;
extern int gives;
extern int depth; // current recursive hold count
extern int maxDepth;
extern bool failCreate; // xQueueCreateMutex returns null
extern unsigned primaskAtCreate;
void Reset();
} // namespace fake_kernel

#endif
