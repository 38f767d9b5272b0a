#include "SimFrontEnd.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace simboard {

namespace {

termios savedTermios;
std::atomic<int> rawFd{-1};

bool MakeWakePipe(int (&p)[2]) { return pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0; }

void CloseWakePipe(int (&p)[2]) {
  for (int &fd : p) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
}

/* Wakes a reader thread out of its wait, joins it and closes its pipe. */
void StopReader(std::thread &reader, int (&wake)[2]) {
  if (wake[1] >= 0) {
    const char c = 0;
    (void)!write(wake[1], &c, 1);
  }
  if (reader.joinable()) {
    reader.join();
  }
  CloseWakePipe(wake);
}

/* Waits until fd is readable or the wake pipe fires; false on wake. */
bool WaitReadable(int fd, int wake) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 || (fds[1].revents & POLLIN) != 0) {
      return false;
    }
    if (fds[0].revents != 0) {
      return true;
    }
  }
}

} // namespace

void WriteAll(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w <= 0) {
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void WriteMessage(const std::string &text, bool raw) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n' && raw) {
      out += '\r';
    }
    out += c;
  }
  WriteAll(2, reinterpret_cast<const uint8_t *>(out.data()), out.size());
}

bool TerminalEnterRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    return false;
  }
  savedTermios = t;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    return false;
  }
  rawFd.store(fd);
  return true;
}

bool TerminalSave(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    return false;
  }
  savedTermios = t;
  rawFd.store(fd);
  return true;
}

void TerminalRestore() {
  const int fd = rawFd.exchange(-1);
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &savedTermios);
  }
}

bool OpenPty(Pty &pty, std::string &error) {
  char name[256] = {0};
  termios t{};
  cfmakeraw(&t);
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  t.c_cflag |= CLOCAL | CREAD;
  if (openpty(&pty.master, &pty.slave, name, &t, nullptr) != 0) {
    error = std::string("openpty: ") + std::strerror(errno);
    return false;
  }
  pty.path = name;
  return true;
}

bool WaitForPtyClient(Pty &pty, std::string &error) {
  // With no slave side open the master reports a hang-up; it clears as soon
  // as a terminal program opens the slave. The settings stay with the
  // pseudo-terminal while its master is open.
  if (pty.slave >= 0) {
    close(pty.slave);
    pty.slave = -1;
  }
  for (;;) {
    pollfd p{pty.master, 0, 0};
    const int n = poll(&p, 1, 0);
    if (n < 0 && errno != EINTR) {
      error = std::string("poll on the pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    if (n == 0 || (p.revents & POLLHUP) == 0) {
      break;
    }
    if ((p.revents & (POLLERR | POLLNVAL)) != 0) {
      error = "the pseudo-terminal failed";
      return false;
    }
    timespec step{0, 20 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
  // A terminal program sets the line up and often flushes its input once it
  // has opened it: let it finish before the board's first character.
  timespec settle{0, 200 * 1000 * 1000};
  nanosleep(&settle, nullptr);
  pty.slave = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) {
    error = pty.path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void ReplyToClient(int fd, const std::string &text) {
  if (fd >= 0) {
    (void)!send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
}

InputPump::InputPump(int fd, Feed feed, int hotKey, Menu onMenu, Menu onHotKey, End onEnd)
    : fd_(fd), feed_(std::move(feed)), hotKey_(hotKey), onMenu_(std::move(onMenu)),
      onHotKey_(std::move(onHotKey)), onEnd_(std::move(onEnd)) {
  MakeWakePipe(wake_);
  thread_ = std::thread([this] { Loop(); });
}

InputPump::~InputPump() { StopReader(thread_, wake_); }

void InputPump::Loop() {
  bool menuPending = false;
  uint8_t buf[256];
  for (;;) {
    if (!WaitReadable(fd_, wake_[0])) {
      return;
    }
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (n <= 0) {
      if (onEnd_) {
        onEnd_();
      }
      return;
    }
    size_t start = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      if (menuPending) {
        menuPending = false;
        start = i + 1;
        if (onMenu_) {
          onMenu_(buf[i]);
        }
      } else if (hotKey_ >= 0 && buf[i] == static_cast<uint8_t>(hotKey_)) {
        if (i > start) {
          feed_(buf + start, i - start);
        }
        start = i + 1;
        menuPending = true;
        if (onHotKey_) {
          onHotKey_(buf[i]);
        }
      }
    }
    if (static_cast<size_t>(n) > start) {
      feed_(buf + start, static_cast<size_t>(n) - start);
    }
  }
}

std::vector<int> ControlReader::Clients() const {
  std::lock_guard<std::mutex> lock(clientsLock_);
  return clientFds_;
}

bool ControlReader::OpenPath(const std::string &path, int &fd, bool &isSocket, std::string &error) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISFIFO(st.st_mode)) {
    // Read only, without waiting for a writer: the end of each writer shows.
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    isSocket = false;
    return true;
  }
  if (exists && !S_ISSOCK(st.st_mode)) {
    error = path + ": exists and is neither a FIFO nor a socket";
    return false;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    error = path + ": path too long for a Unix socket";
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (exists) {
    // A socket somebody still listens on belongs to a running board; one
    // that refuses connections was left by a run that ended.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live =
        probe >= 0 && connect(probe, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    const int probeErrno = errno;
    if (probe >= 0) {
      close(probe);
    }
    if (live) {
      error = path + ": control socket in use by another board";
      return false;
    }
    if (probeErrno != ECONNREFUSED) {
      error = path + ": " + std::strerror(probeErrno);
      return false;
    }
    unlink(path.c_str());
  }
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // The socket file takes its mode from the umask at bind: only the owner
  // may drive the board, whatever the caller's umask.
  const mode_t oldMask = umask(0177);
  const int bound = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
  const int bindErrno = errno;
  umask(oldMask);
  if (bound != 0 || listen(fd, 4) != 0) {
    error = path + ": " + std::strerror(bound != 0 ? bindErrno : errno);
    if (bound == 0) {
      unlink(path.c_str());
    }
    close(fd);
    fd = -1;
    return false;
  }
  isSocket = true;
  return true;
}

ControlReader::ControlReader(int fd, bool isSocket, OnLine onLine, std::string program,
                             std::string fifoPath, std::vector<int> clients)
    : fd_(fd), isSocket_(isSocket), onLine_(std::move(onLine)), program_(std::move(program)),
      fifoPath_(std::move(fifoPath)), initialClients_(std::move(clients)) {
  MakeWakePipe(wake_);
  thread_ = std::thread([this] { Loop(); });
}

ControlReader::~ControlReader() { StopReader(thread_, wake_); }

void ControlReader::Loop() {
  struct Client {
    int fd;
    std::string partial;
    bool overlong; // discarding the rest of a refused line
  };
  std::vector<Client> clients;
  if (!isSocket_) {
    clients.push_back({fd_, {}, false});
  }
  for (int fd : initialClients_) {
    clients.push_back({fd, {}, false});
  }
  const auto publish = [&] {
    std::lock_guard<std::mutex> lock(clientsLock_);
    clientFds_.clear();
    if (isSocket_) {
      for (const Client &c : clients) {
        clientFds_.push_back(c.fd);
      }
    }
  };
  publish();
  // While accept fails for want of descriptors the listener is left out of
  // the poll for a moment, so a full descriptor table never makes us spin.
  bool listenerPaused = false;
  const auto end = [&](Client &c) {
    if (c.overlong) {
      onLine_({{}, true, isSocket_ ? c.fd : -1});
    } else if (!c.partial.empty()) {
      onLine_({c.partial, false, isSocket_ ? c.fd : -1});
    }
    c.partial.clear();
    c.overlong = false;
  };
  // poll shows no FIFO writer's end (POLLHUP) on a descriptor opened after
  // that writer came and went, as one may while the FIFO is opened again
  // after the last writer. So while a FIFO writer's line is unfinished,
  // read() is asked every so often: it answers 0 once no writer is left.
  constexpr int kFragmentCheckMs = 50;
  const bool fifoEnds = !isSocket_ && !fifoPath_.empty();
  for (;;) {
    const bool fragment = fifoEnds && (clients[0].overlong || !clients[0].partial.empty());
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    const bool listening = isSocket_ && !listenerPaused;
    if (listening) {
      fds.push_back({fd_, POLLIN, 0});
    }
    for (const Client &c : clients) {
      fds.push_back({c.fd, POLLIN, 0});
    }
    const int n = poll(fds.data(), fds.size(),
                       listenerPaused ? 200
                       : fragment     ? kFragmentCheckMs
                                      : -1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 || (fds[0].revents & POLLIN) != 0) {
      break;
    }
    if (n == 0) {
      listenerPaused = false;
      if (!fragment) {
        continue;
      }
    }
    // Only the clients polled this round have an entry in fds.
    const size_t polled = clients.size();
    const size_t first = listening ? 2 : 1;
    if (listening && (fds[1].revents & POLLIN) != 0) {
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0 && clients.size() >= kMaxControlClients) {
        ReplyToClient(c, program_ + ": too many control clients (" +
                             std::to_string(kMaxControlClients) + "); try again later\n");
        close(c);
      } else if (c >= 0) {
        clients.push_back({c, {}, false});
        publish();
      } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        listenerPaused = true;
      }
    }
    for (size_t i = polled; i-- > 0;) {
      if (fds[first + i].revents == 0 && !(n == 0 && fragment && i == 0)) {
        continue;
      }
      char buf[512];
      const ssize_t r = read(clients[i].fd, buf, sizeof buf);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      }
      if (r <= 0) {
        if (!isSocket_ && !fifoPath_.empty()) {
          // The FIFO's last writer ended: what it left unfinished is no
          // line, and the next writer starts afresh. Opened again (in place,
          // same descriptor) so that the end already seen is not seen again.
          Client &c = clients[i];
          if (c.overlong || !c.partial.empty()) {
            onLine_({{}, false, -1, true});
          }
          c.partial.clear();
          c.overlong = false;
          const int again = open(fifoPath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          if (again < 0) {
            return;
          }
          dup3(again, fd_, O_CLOEXEC);
          close(again);
          continue;
        }
        end(clients[i]);
        if (isSocket_) {
          close(clients[i].fd);
          clients.erase(clients.begin() + static_cast<long>(i));
          publish();
          listenerPaused = false;
          continue;
        }
        return; // the stream ended: no more control commands from it
      }
      Client &c = clients[i];
      for (ssize_t k = 0; k < r; ++k) {
        if (buf[k] == '\n') {
          end(c);
        } else if (!c.overlong) {
          c.partial += buf[k];
          if (c.partial.size() > kMaxControlLine) {
            // Refused whole: nothing of it runs, not even its tail.
            c.partial.clear();
            c.overlong = true;
          }
        }
      }
    }
  }
  for (const Client &c : clients) {
    if (isSocket_) {
      close(c.fd);
    }
  }
}

} // namespace simboard
