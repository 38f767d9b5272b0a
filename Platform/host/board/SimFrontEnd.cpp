#include "SimFrontEnd.h"

#include <cerrno>
#include <cstring>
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

// Holds valid settings only while rawFd is not -1.
termios savedTermios;
std::atomic<int> rawFd{-1};

// Close-on-exec keeps both ends out of a program started by exec; non-blocking keeps the write in
// a destructor from ever waiting.
bool MakeWakePipe(int (&p)[2]) { return pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0; }

void CloseWakePipe(int (&p)[2]) {
  for (int &fd : p) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
}

/* Waits until fd is readable or the wake pipe fires; false on wake. */
bool WaitReadable(int fd, int wake) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // The wake pipe is looked at before fd, so a request to stop wins over input that is still
    // waiting.
    if (n < 0 || (fds[1].revents & POLLIN) != 0) {
      return false;
    }
    // Any event counts, not just POLLIN: a hang-up or error must reach the caller's read, which
    // then reports the end of the input.
    if (fds[0].revents != 0) {
      return true;
    }
  }
}

} // namespace

bool TerminalEnterRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    return false;
  }
  // Copied before cfmakeraw changes t, so the copy has the settings to go back to.
  savedTermios = t;
  cfmakeraw(&t);
  // A read waits for at least one byte and then returns at once with what is there, so single key
  // presses get through.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    return false;
  }
  // Set last, so that TerminalRestore does nothing until there are saved settings and the terminal
  // is really raw.
  rawFd.store(fd);
  return true;
}

void TerminalRestore() {
  // The exchange gives the descriptor to one caller only; a second call, even from a signal
  // handler in between, gets -1 and leaves the terminal alone.
  const int fd = rawFd.exchange(-1);
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &savedTermios);
  }
}

bool OpenPty(Pty &pty, std::string &error) {
  char name[256] = {0};
  termios t{};
  // t starts as all zeros and cfmakeraw sets only the character format, so the speeds and the
  // receiver (CREAD) have to be set here. CLOCAL makes the line ignore modem control signals.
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

InputPump::InputPump(int fd, Feed feed, int hotKey, Menu onMenu, Menu onHotKey)
    : fd_(fd), feed_(std::move(feed)), hotKey_(hotKey), onMenu_(std::move(onMenu)),
      onHotKey_(std::move(onHotKey)) {
  MakeWakePipe(wake_);
  thread_ = std::thread([this] { Loop(); });
}

InputPump::~InputPump() {
  if (wake_[1] >= 0) {
    const char c = 0;
    (void)!write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) {
    // Waits for a callback that is still running. The pipe may be closed only afterwards, since
    // the thread polls it.
    thread_.join();
  }
  CloseWakePipe(wake_);
}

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
      return; // end of input: the board keeps running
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

bool ControlReader::OpenPath(const std::string &path, int &fd, bool &isSocket, std::string &error) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISFIFO(st.st_mode)) {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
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
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  if (exists) {
    unlink(path.c_str()); // a socket left by an earlier run
  }
  if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
    error = path + ": " + std::strerror(errno);
    close(fd);
    fd = -1;
    return false;
  }
  isSocket = true;
  return true;
}

ControlReader::ControlReader(int fd, bool isSocket, OnLine onLine)
    : fd_(fd), isSocket_(isSocket), onLine_(std::move(onLine)) {
  MakeWakePipe(wake_);
  thread_ = std::thread([this] { Loop(); });
}

ControlReader::~ControlReader() {
  if (wake_[1] >= 0) {
    const char c = 0;
    (void)!write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) {
    thread_.join();
  }
  CloseWakePipe(wake_);
}

void ControlReader::Loop() {
  struct Client {
    int fd;
    std::string partial;
  };
  std::vector<Client> clients;
  if (!isSocket_) {
    clients.push_back({fd_, {}});
  }
  constexpr size_t kMaxLine = 4096; // a line longer than this is cut into pieces
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    if (isSocket_) {
      fds.push_back({fd_, POLLIN, 0});
    }
    for (const Client &c : clients) {
      fds.push_back({c.fd, POLLIN, 0});
    }
    const int n = poll(fds.data(), fds.size(), -1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 || (fds[0].revents & POLLIN) != 0) {
      break;
    }
    // Only the clients polled this round have an entry in fds.
    const size_t polled = clients.size();
    size_t first = 1;
    if (isSocket_) {
      first = 2;
      if ((fds[1].revents & POLLIN) != 0) {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          clients.push_back({c, {}});
        }
      }
    }
    for (size_t i = polled; i-- > 0;) {
      if (fds[first + i].revents == 0) {
        continue;
      }
      char buf[512];
      const ssize_t r = read(clients[i].fd, buf, sizeof buf);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      }
      if (r <= 0) {
        if (!clients[i].partial.empty()) {
          onLine_(clients[i].partial);
        }
        if (isSocket_) {
          close(clients[i].fd);
          clients.erase(clients.begin() + static_cast<long>(i));
          continue;
        }
        return; // the stream ended: no more control commands from it
      }
      std::string &p = clients[i].partial;
      for (ssize_t k = 0; k < r; ++k) {
        if (buf[k] == '\n') {
          onLine_(p);
          p.clear();
        } else {
          p += buf[k];
          if (p.size() >= kMaxLine) {
            onLine_(p);
            p.clear();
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
