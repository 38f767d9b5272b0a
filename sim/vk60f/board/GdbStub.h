/* The virtual K60F's gdb remote stub: gdb (gdb-multiarch) attaches over TCP
   on the loopback interface and sees the emulated Cortex-M4F as it would a
   probe's: the core and floating-point registers (with a target description
   of a Cortex-M4F), flash, SRAM and the registers of the system control
   space and the peripheral models, breakpoints, single step, continue, and
   an interrupt with Ctrl-C. A fault stops the debugger where the fault
   capture halts (its breakpoint in the hard-fault handler).

   Two halves: the listener thread accepts one debugger at a time and hands
   what it reads to the core's thread (through the program's queue); the
   session, on the core's thread, speaks the protocol and drives the core. */
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace vk60f {

class Core;

class GdbStub {
public:
  /* What the listener hands to the core's thread. */
  enum class Event { Attached, Bytes, Closed };
  using PostFn = std::function<void(Event, int fd, std::string bytes)>;
  /* A line for standard error. */
  using SayFn = std::function<void(const std::string &)>;
  /* gdb's kill: the program ends. */
  using QuitFn = std::function<void()>;

  GdbStub(Core &core, PostFn post, SayFn say, QuitFn quit);
  ~GdbStub();
  GdbStub(const GdbStub &) = delete;
  GdbStub &operator=(const GdbStub &) = delete;

  /* Listens on 127.0.0.1:PORT (0: a free port, see Port()) and starts the
     listener thread. */
  bool Listen(unsigned port, std::string *error);
  unsigned Port() const { return port_; }

  /* On the core's thread. */
  void OnEvent(Event event, int fd, const std::string &bytes);
  /* After the core ran: a stop the debugger waits for is reported. */
  void Poll();
  /* A debugger is attached. */
  bool Attached() const { return fd_ >= 0; }
  /* The core is to stay stopped: no debugger has attached yet, or the one
     attached holds it (it is not waiting for a stop). */
  bool Holding() const { return !attachedOnce_ || (fd_ >= 0 && !running_); }

private:
  void Listener();
  void Packet(const std::string &body);
  void Reply(const std::string &body);
  void Output(const std::string &text);
  void SendStop();
  void Resume(bool step);
  void Detach(const char *why);
  std::string Registers();
  bool WriteRegisters(const std::string &hex);
  std::string ReadRegister(unsigned n);
  bool WriteRegister(unsigned n, const std::string &hex);
  std::string ReadMemory(const std::string &args);
  std::string WriteMemory(const std::string &args);
  std::string Breakpoint(const std::string &body);
  std::string Query(const std::string &body);
  std::string Monitor(const std::string &hexCommand);

  Core &core_;
  PostFn post_;
  SayFn say_;
  QuitFn quit_;
  int listenFd_ = -1;
  unsigned port_ = 0;
  std::thread listener_;

  /* The session. */
  int fd_ = -1;
  std::string in_;       /* bytes of a packet not yet complete */
  bool running_ = false; /* the debugger waits for a stop reply */
  int lastSignal_ = 5;
  bool attachedOnce_ = false;
};

} // namespace vk60f
