/* Front ends of the simulated board (host only): where the serial line's
   characters come from and go to (terminal, pseudo-terminal or pipes), and
   where control commands come from (a FIFO, a Unix socket or a stream). */
#ifndef SIMFRONTEND_H_
#define SIMFRONTEND_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simboard {

/* Writes all n bytes to fd, going on after a signal; a reader gone loses
   the rest. */
void WriteAll(int fd, const uint8_t *p, size_t n);
/* A simulator's own message on standard error; raw (a terminal in raw mode)
   puts a carriage return before each line end. */
void WriteMessage(const std::string &text, bool raw);

/* Puts the terminal on fd into raw mode, saving its settings first. */
bool TerminalEnterRaw(int fd);
/* Saves the terminal's settings for TerminalRestore, changing nothing (a
   line editor sets the modes it needs itself). */
bool TerminalSave(int fd);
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
/* Holds the caller until a terminal program opens the pseudo-terminal (so
   that nothing the board prints first is lost), then keeps a slave side of
   our own open again. False when the pseudo-terminal failed. */
bool WaitForPtyClient(Pty &pty, std::string &error);

/* Reads characters from fd in a thread and hands each chunk to `feed`.
   When `hotKey` is set, that byte is not fed: the next byte read is handed
   to `onMenu` instead (the terminal's control menu). End of input (or an
   error) ends the thread and calls `onEnd` when given. */
class InputPump {
public:
  using Feed = std::function<void(const uint8_t *, size_t)>;
  using Menu = std::function<void(uint8_t)>;
  using End = std::function<void()>;
  InputPump(int fd, Feed feed, int hotKey = -1, Menu onMenu = nullptr, Menu onHotKey = nullptr,
            End onEnd = nullptr);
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
  End onEnd_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

/* One control line as a ControlReader hands it on. */
struct ControlLine {
  std::string text; /* without its line end */
  bool tooLong;     /* longer than kMaxControlLine: refused whole, text empty */
  int replyFd;      /* the socket client that sent it (answers go back there), or -1 */
  bool cutOff = false; /* a FIFO writer ended in the middle of this line: dropped, text empty */
};

/* Longest control line taken, in bytes, without its line end. */
constexpr size_t kMaxControlLine = 4096;
/* Socket clients served at once; one more is told so and closed. */
constexpr size_t kMaxControlClients = 8;

/* Writes an answer to a socket client without ever blocking (a client that
   does not read loses what does not fit). */
void ReplyToClient(int fd, const std::string &text);

/* Control commands, one a line, from a FIFO, a Unix stream socket or an
   already open stream (stdin). Each line goes to `onLine`. */
class ControlReader {
public:
  using OnLine = std::function<void(const ControlLine &)>;
  /* Opens PATH: an existing FIFO is opened for reading (a writer's end is
     seen, and the FIFO opened again for the next one); a path that does not exist
     becomes a listening Unix socket, mode 0600. An existing socket is taken
     over only when nobody listens on it (left by a run that ended); a live
     one belongs to another board and is refused. */
  static bool OpenPath(const std::string &path, int &fd, bool &isSocket, std::string &error);
  /* `program` names the one who answers a client turned away. A FIFO's
     reader needs its `fifoPath` to open it again after a writer's end (a
     fragment it left is handed on as cutOff, never joined to the next
     writer's line). `clients`: socket clients already connected (handed
     over by a reset). */
  ControlReader(int fd, bool isSocket, OnLine onLine, std::string program = "orvanel-sim",
                std::string fifoPath = {}, std::vector<int> clients = {});
  /* The socket clients connected now. */
  std::vector<int> Clients() const;
  ~ControlReader();
  ControlReader(const ControlReader &) = delete;
  ControlReader &operator=(const ControlReader &) = delete;

private:
  void Loop();
  int fd_;
  bool isSocket_;
  OnLine onLine_;
  std::string program_;
  std::string fifoPath_;
  std::vector<int> initialClients_;
  mutable std::mutex clientsLock_;
  std::vector<int> clientFds_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

} // namespace simboard

#endif /* SIMFRONTEND_H_ */
