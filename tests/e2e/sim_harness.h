/* End-to-end harness: runs orvanel-sim as a child process with pipes for the
   serial line (standard input and output) and standard error, and a FIFO for
   control commands. The harness waits for each answer by its content; the
   timeout only guards against a hang and never decides a result. */
#ifndef SIMHARNESS_H_
#define SIMHARNESS_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace e2e {

/* The simulator to run: $ORVANEL_SIM if set, else the one of this build. */
std::string SimulatorPath();
/* The board program's name, as it names itself in its usage and version
   texts (the last part of its path). */
std::string ProgramName();
/* Why the board under test cannot do `name`, as the board declares it
   (`--capabilities`: a line "NAME: REASON" for each thing it lacks), or ""
   when it can. A case that needs it skips with that reason:
     if (const std::string why = e2e::BoardLacks("ring-drops"); !why.empty())
       GTEST_SKIP() << why; */
std::string BoardLacks(const std::string &name);
/* Generous bound on any single wait: $ORVANEL_E2E_TIMEOUT seconds, default 60. */
std::chrono::milliseconds HangTimeout();

/* What is read from `fd` (after `got`, what was read before) until `done`
   holds for it, the descriptor ends, or it stays quiet for the hang
   timeout. */
std::string ReadFdUntil(int fd, const std::function<bool(const std::string &)> &done,
                        std::string got = "");
/* `s` in single quotes, as one word for the shell. */
inline std::string Quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) {
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return q + "'";
}
/* gdb-multiarch in batch mode attached to the board's stub on 127.0.0.1:PORT,
   with the symbols of `image` when one is named: each command one -ex. All
   it printed (standard output and error); its exit status in *status (-1
   when it did not exit). */
std::string RunGdb(unsigned port, const std::vector<std::string> &commands,
                   const std::string &image = "", int *status = nullptr);

class SimBoard {
public:
  struct Config {
    Config(std::vector<std::string> a = {}, bool c = true, std::vector<std::string> e = {},
           bool d = false)
        : args(std::move(a)), control(c), env(std::move(e)), defaultCard(d) {}
    std::vector<std::string> args; // options besides --control
    bool control;                  // pass a control FIFO
    std::vector<std::string> env;  // "NAME=VALUE" sets, "NAME" unsets, for the board only
    bool defaultCard;              // no card named: the default card instead of an empty slot
  };
  SimBoard() : SimBoard(Config{}) {}
  explicit SimBoard(const Config &cfg);
  ~SimBoard();
  SimBoard(const SimBoard &) = delete;
  SimBoard &operator=(const SimBoard &) = delete;

  /* Types bytes on the serial line. */
  void Send(const std::string &bytes);
  /* Closes the serial line's input (end of file on the board's stdin). */
  void CloseInput();

  /* The next n bytes of serial output (fewer only after a hang timeout). */
  std::string Read(size_t n);
  /* Serial output up to and including the first `marker` from here on. */
  std::string ReadThrough(const std::string &marker);
  /* Serial output that arrived but was not read yet, without waiting. */
  std::string Pending();
  /* Types one command line (and its return) and returns its output,
     without the prompt that ends it. */
  std::string Command(const std::string &line);

  /* Sends a control command and returns the first line of standard error,
     from here on, that starts with `replyPrefix` (without its line end). */
  std::string Control(const std::string &command, const std::string &replyPrefix);
  /* Sends a control command without waiting for anything. */
  void ControlNoWait(const std::string &command);
  /* Everything the simulator wrote on standard error so far. */
  std::string Stderr();

  /* Waits for the process to end and for the last of its output; its exit
     status, or -1 after a hang timeout. */
  int WaitExit();
  pid_t Pid() const { return pid_; }

  /* Arrival times of the serial output's bytes, for measurements. */
  std::vector<std::chrono::steady_clock::time_point> ByteTimes();
  std::chrono::steady_clock::time_point StartTime() const { return start_; }

private:
  void ReadLoop(int fd, bool isStdout);

  pid_t pid_ = -1;
  int in_ = -1;
  int ctl_ = -1;
  std::string dir_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string out_;
  size_t outPos_ = 0;
  std::vector<std::chrono::steady_clock::time_point> outTimes_;
  std::string err_;
  size_t errPos_ = 0;
  bool outClosed_ = false;
  bool errClosed_ = false;
  std::thread outThread_;
  std::thread errThread_;
  bool exited_ = false;
  int status_ = 0;
};

} // namespace e2e

#endif /* SIMHARNESS_H_ */
