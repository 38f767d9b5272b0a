/* Line editing on the terminal (--edit, host only): each line is edited
   here with Debian's libedit (echo, erase, left and right, history with up
   and down, Ctrl-A and Ctrl-E) and goes to the serial line once Enter ends
   it, so the board sees whole lines as from a terminal program, without
   echo or history of its own. */
#ifndef FRONTEND_LINEEDITOR_H_
#define FRONTEND_LINEEDITOR_H_

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <termios.h>

struct editline;

namespace simboard {

class LineEditor {
public:
  using Line = std::function<void(const std::string &)>; /* the line with its Enter ("\r") */
  using Key = std::function<void(uint8_t)>;
  using Text = std::function<std::string()>;
  using End = std::function<void()>;
  /* fd: the terminal. `partial` gives what the board printed after its last
     line end (its prompt), which the editor shows again before the line it
     edits, so that the editor knows where on the screen the line begins.
     The hot key calls onHotKey, then onMenu with the next key. */
  LineEditor(const char *program, int fd, Line onLine, Text partial, uint8_t hotKey,
             Key onHotKey, Key onMenu, End onEnd);
  LineEditor(const LineEditor &) = delete;
  LineEditor &operator=(const LineEditor &) = delete;

private:
  static char *Prompt(editline *el);
  static unsigned char OnHotKey(editline *el, int key);
  void Loop();
  std::string prompt_;
  termios cooked_{}; // the terminal's own settings, which the editor starts from
  std::string program_;
  int fd_;
  Line onLine_;
  Text partial_;
  uint8_t hotKey_;
  Key onHotKey_;
  Key onMenu_;
  End onEnd_;
  std::thread thread_;
};

} // namespace simboard

#endif /* FRONTEND_LINEEDITOR_H_ */
