#include "sim_harness.h"

#include "BuildTree.h"
#include "transcripts.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

std::string SimulatorPath() {
  const char *env = std::getenv("ORVANEL_SIM");
  if (env != nullptr && *env != '\0')
    return env;
  // The board of this program's build directory.
  const std::filesystem::path build = sim::OwnBuildDir();
  return (sim::OwnBuildSetting("BOARD:STRING") == "vk60f"
              ? build / "sim" / "vk60f" / "orvanel-vk60f"
              : build / "sim" / "hostboard" / "orvanel-sim")
      .string();
}

std::string ProgramName() {
  const std::string path = SimulatorPath();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BoardLacks(const std::string &name) {
  static const std::map<std::string, std::string> limits = [] {
    std::map<std::string, std::string> m;
    FILE *p = popen((Quote(SimulatorPath()) + " --capabilities 2>/dev/null </dev/null").c_str(), "r");
    if (p == nullptr) {
      return m;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, p) != nullptr) {
      std::string l = line;
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) {
        l.pop_back();
      }
      const size_t colon = l.find(": ");
      if (colon != std::string::npos) {
        m[l.substr(0, colon)] = l.substr(colon + 2);
      }
    }
    // A board that does not know the option declares nothing.
    if (pclose(p) != 0) {
      m.clear();
    }
    return m;
  }();
  const auto it = limits.find(name);
  return it == limits.end() ? std::string() : ProgramName() + " cannot: " + it->second;
}

std::chrono::milliseconds HangTimeout() {
  const char *env = std::getenv("ORVANEL_E2E_TIMEOUT");
  const long s = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  return std::chrono::seconds(s > 0 ? s : 60);
}

std::string ReadFdUntil(int fd, const std::function<bool(const std::string &)> &done,
                        std::string got) {
  char buf[1024];
  while (!done(got)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(HangTimeout().count())) <= 0) {
      break;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      break;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string RunGdb(unsigned port, const std::vector<std::string> &commands,
                   const std::string &image, int *status) {
  std::string cmd = "gdb-multiarch -nx -batch -ex 'set confirm off' -ex " +
                    Quote("target remote 127.0.0.1:" + std::to_string(port));
  for (const std::string &c : commands) {
    cmd += " -ex " + Quote(c);
  }
  if (!image.empty()) {
    cmd += " " + Quote(image);
  }
  cmd += " 2>&1 </dev/null";
  std::string out;
  int rc = -1;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
      out.append(buf, n);
    }
    rc = pclose(p);
  }
  if (status != nullptr) {
    *status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return out;
}

SimBoard::SimBoard(const Config &cfg) {
  char tmpl[] = "/tmp/orvanel-e2e-XXXXXX";
  if (mkdtemp(tmpl) != nullptr) {
    dir_ = tmpl;
  }
  std::vector<std::string> args{SimulatorPath()};
  args.insert(args.end(), cfg.args.begin(), cfg.args.end());
  // A test names its card; without one the slot is empty, so no test ever
  // makes or changes the user's default card.
  bool namesCard = false;
  for (const std::string &a : cfg.args) {
    namesCard = namesCard || a == "--card" || a.rfind("--card=", 0) == 0 || a == "--no-card";
  }
  if (!namesCard && !cfg.defaultCard) {
    args.push_back("--no-card");
  }
  if (cfg.control) {
    const std::string fifo = dir_ + "/control";
    mkfifo(fifo.c_str(), 0600);
    // Read-write: opening never blocks and the FIFO never reports end of file.
    ctl_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    args.push_back("--control");
    args.push_back(fifo);
  }
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return;
  }
  start_ = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (const std::string &e : cfg.env) {
      const size_t eq = e.find('=');
      if (eq == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    std::vector<char *> argv;
    for (std::string &a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  outThread_ = std::thread([this, fd = out[0]] { ReadLoop(fd, true); });
  errThread_ = std::thread([this, fd = err[0]] { ReadLoop(fd, false); });
}

SimBoard::~SimBoard() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  if (in_ >= 0) {
    close(in_);
  }
  if (outThread_.joinable()) {
    outThread_.join();
  }
  if (errThread_.joinable()) {
    errThread_.join();
  }
  if (ctl_ >= 0) {
    close(ctl_);
  }
  if (!dir_.empty()) {
    unlink((dir_ + "/control").c_str());
    rmdir(dir_.c_str());
  }
}

void SimBoard::ReadLoop(int fd, bool isStdout) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mu_);
    if (n <= 0) {
      (isStdout ? outClosed_ : errClosed_) = true;
      cv_.notify_all();
      break;
    }
    if (isStdout) {
      out_.append(buf, static_cast<size_t>(n));
      outTimes_.insert(outTimes_.end(), static_cast<size_t>(n), now);
    } else {
      err_.append(buf, static_cast<size_t>(n));
    }
    cv_.notify_all();
  }
  close(fd);
}

void SimBoard::Send(const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size() && in_ >= 0) {
    const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void SimBoard::CloseInput() {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
}

std::string SimBoard::Read(size_t n) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, HangTimeout(), [&] { return out_.size() - outPos_ >= n || outClosed_; });
  const size_t take = std::min(n, out_.size() - outPos_);
  std::string s = out_.substr(outPos_, take);
  outPos_ += take;
  return s;
}

std::string SimBoard::ReadThrough(const std::string &marker) {
  std::unique_lock<std::mutex> lock(mu_);
  size_t at = std::string::npos;
  cv_.wait_for(lock, HangTimeout(), [&] {
    at = out_.find(marker, outPos_);
    return at != std::string::npos || outClosed_;
  });
  const size_t end = at == std::string::npos ? out_.size() : at + marker.size();
  std::string s = out_.substr(outPos_, end - outPos_);
  outPos_ = end;
  return s;
}

std::string SimBoard::Pending() {
  std::lock_guard<std::mutex> lock(mu_);
  std::string s = out_.substr(outPos_);
  outPos_ = out_.size();
  return s;
}

std::string SimBoard::Command(const std::string &line) {
  Send(line + "\r");
  std::string out = ReadThrough(kPrompt);
  if (out.size() >= kPrompt.size() &&
      out.compare(out.size() - kPrompt.size(), kPrompt.size(), kPrompt) == 0) {
    out.resize(out.size() - kPrompt.size());
  }
  return out;
}

void SimBoard::ControlNoWait(const std::string &command) {
  const std::string line = command + "\n";
  if (ctl_ >= 0) {
    (void)!write(ctl_, line.data(), line.size());
  }
}

std::string SimBoard::Control(const std::string &command, const std::string &replyPrefix) {
  ControlNoWait(command);
  std::unique_lock<std::mutex> lock(mu_);
  std::string reply;
  cv_.wait_for(lock, HangTimeout(), [&] {
    size_t pos = errPos_;
    for (;;) {
      const size_t nl = err_.find('\n', pos);
      if (nl == std::string::npos) {
        return errClosed_;
      }
      if (err_.compare(pos, replyPrefix.size(), replyPrefix) == 0) {
        reply = err_.substr(pos, nl - pos);
        errPos_ = nl + 1;
        return true;
      }
      pos = nl + 1;
    }
  });
  return reply;
}

std::string SimBoard::Stderr() {
  std::lock_guard<std::mutex> lock(mu_);
  return err_;
}

int SimBoard::WaitExit() {
  if (exited_) {
    return status_;
  }
  const auto deadline = std::chrono::steady_clock::now() + HangTimeout();
  while (std::chrono::steady_clock::now() < deadline) {
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      // Everything it wrote is read before the caller looks at it.
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait_until(lock, deadline, [&] { return outClosed_ && errClosed_; });
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::vector<std::chrono::steady_clock::time_point> SimBoard::ByteTimes() {
  std::lock_guard<std::mutex> lock(mu_);
  return outTimes_;
}

} // namespace e2e
