#include "LineEditor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <histedit.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace simboard {

namespace {

/* The editor's callbacks find the LineEditor through the client data
   (the board may start before this file's globals are constructed). */
LineEditor *Of(EditLine *el) {
  void *p = nullptr;
  el_get(el, EL_CLIENTDATA, &p);
  return static_cast<LineEditor *>(p);
}

} // namespace

char *LineEditor::Prompt(EditLine *el) { return Of(el)->prompt_.data(); }

/* The hot key inside the editor: the board's menu, then the key for it. */
unsigned char LineEditor::OnHotKey(EditLine *el, int) {
  LineEditor *self = Of(el);
  self->onHotKey_(self->hotKey_);
  unsigned char key = 0;
  ssize_t n;
  while ((n = read(self->fd_, &key, 1)) < 0 && errno == EINTR) {
  }
  if (n == 1) {
    self->onMenu_(key);
  }
  return CC_REDISPLAY;
}

namespace {

/* Between lines: keys are taken one at a time, unseen, so the first key of a
   line wakes the editor; libedit has the terminal while it edits. */
void WaitingMode(int fd, const termios &cooked) {
  termios t = cooked;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_oflag &= ~static_cast<tcflag_t>(ONLCR); // the board's own line ends, as they are
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

} // namespace

LineEditor::LineEditor(const char *program, int fd, Line onLine, Text partial, uint8_t hotKey,
                       Key onHotKey, Key onMenu, End onEnd)
    : program_(program), fd_(fd), onLine_(std::move(onLine)), partial_(std::move(partial)),
      hotKey_(hotKey), onHotKey_(std::move(onHotKey)), onMenu_(std::move(onMenu)),
      onEnd_(std::move(onEnd)) {
  // Keys typed from here on wait, unseen, for the editor.
  tcgetattr(fd_, &cooked_);
  WaitingMode(fd_, cooked_);
  thread_ = std::thread([this] { Loop(); });
  thread_.detach();
}

void LineEditor::Loop() {
  const termios cooked = cooked_;
  FILE *in = fdopen(dup(fd_), "r");
  EditLine *el = el_init(program_.c_str(), in, stdout, stderr);
  History *hist = history_init();
  HistEvent ev;
  history(hist, &ev, H_SETSIZE, 200);
  history(hist, &ev, H_SETUNIQUE, 1);
  el_set(el, EL_CLIENTDATA, this);
  el_set(el, EL_EDITOR, "emacs");
  el_set(el, EL_HIST, history, hist);
  el_set(el, EL_PROMPT, Prompt);
  el_set(el, EL_ADDFN, "orvanel-menu", "the board's menu", OnHotKey);
  const char hot[3] = {'^', static_cast<char>('@' + hotKey_), '\0'};
  el_set(el, EL_BIND, hot, "orvanel-menu", nullptr);
  for (;;) {
    WaitingMode(fd_, cooked);
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) {
      break;
    }
    // The board's prompt drawn again from the line's start, by the editor.
    prompt_.clear();
    for (char c : partial_()) {
      prompt_ += static_cast<unsigned char>(c) >= 0x20 && c != 0x7f ? c : ' ';
    }
    if (!prompt_.empty()) {
      (void)!write(1, "\r", 1);
    }
    int count = 0;
    const char *line = el_gets(el, &count);
    if (line == nullptr || count <= 0) {
      break; // Ctrl-D on an empty line, or the terminal gone
    }
    std::string text(line, static_cast<size_t>(count));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    if (!text.empty()) {
      history(hist, &ev, H_ENTER, text.c_str());
    }
    onLine_(text + "\r");
  }
  tcsetattr(fd_, TCSANOW, &cooked);
  if (onEnd_) {
    onEnd_();
  }
}

} // namespace simboard
