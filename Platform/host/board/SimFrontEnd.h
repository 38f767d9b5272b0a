/* Front ends of the simulated board (host only): where the serial line's
   characters come from and go to (terminal, pseudo-terminal or pipes), and
   where control commands come from (a FIFO, a Unix socket or a stream). */
#ifndef SIMFRONTEND_H_
#define SIMFRONTEND_H_

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace simboard {

/* Puts the terminal on fd into raw mode, saving its settings first. */
bool TerminalEnterRaw(int fd);
/* Restores the saved terminal settings; idempotent and async-signal-safe. */
void TerminalRestore();

/* A new pseudo-terminal in raw mode at 38400 baud; we keep the slave side
   open so the master never sees a hang-up while no terminal program is on it. */
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
};
bool OpenPty(Pty &pty, std::string &error);

/* Reads characters from fd in a thread and hands each chunk to `feed`.
   When `hotKey` is set, that byte is not fed: the next byte read is handed
   to `onMenu` instead (the terminal's control menu). End of input (or an
   error) ends the thread quietly; the board keeps running. */
class InputPump {
public:
  using Feed = std::function<void(const uint8_t *, size_t)>;
  using Menu = std::function<void(uint8_t)>;
  InputPump(int fd, Feed feed, int hotKey = -1, Menu onMenu = nullptr, Menu onHotKey = nullptr);
  ~InputPump();
  InputPump(const InputPump &) = delete;
  InputPump &operator=(const InputPump &) = delete;

private:
  void Loop();
  int fd_;
  Feed feed_;
  int hotKey_;
  Menu onMenu_;
  Menu onHotKey_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

/* Control commands, one a line, from a FIFO, a Unix stream socket or an
   already open stream (stdin). Each complete line goes to `onLine`. */
class ControlReader {
public:
  using OnLine = std::function<void(const std::string &)>;
  /* Opens PATH: an existing FIFO is opened for reading (and writing, so it
     never reports end of file between writers); an existing socket or a
     path that does not exist becomes a listening Unix socket. */
  static bool OpenPath(const std::string &path, int &fd, bool &isSocket, std::string &error);
  ControlReader(int fd, bool isSocket, OnLine onLine);
  ~ControlReader();
  ControlReader(const ControlReader &) = delete;
  ControlReader &operator=(const ControlReader &) = delete;

private:
  void Loop();
  int fd_;
  bool isSocket_;
  OnLine onLine_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

} // namespace simboard

#endif /* SIMFRONTEND_H_ */
