/* The virtual K60F's gdb remote stub. */
#include "GdbStub.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <unicorn/unicorn.h>

#include "Core.h"
#include "Image.h"

namespace vk60f {

namespace {

/* The register numbers of the target description and of the 'g' packet:
   the core's registers, the FPU's (gdb shows s0..s31 from d0..d15), then
   the stack pointers and the special registers. */
enum : unsigned {
  kRegSp = 13,
  kRegPc = 15,
  kRegXpsr = 16,
  kRegD0 = 17,
  kRegFpscr = 33,
  kRegMsp = 34,
  kRegPsp = 35,
  kRegPrimask = 36,
  kRegBasepri = 37,
  kRegFaultmask = 38,
  kRegControl = 39,
  kRegs = 40,
};

constexpr const char kTargetXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "<architecture>arm</architecture>\n"
    "<feature name=\"org.gnu.gdb.arm.m-profile\">\n"
    "<reg name=\"r0\" bitsize=\"32\" regnum=\"0\"/>\n"
    "<reg name=\"r1\" bitsize=\"32\"/>\n"
    "<reg name=\"r2\" bitsize=\"32\"/>\n"
    "<reg name=\"r3\" bitsize=\"32\"/>\n"
    "<reg name=\"r4\" bitsize=\"32\"/>\n"
    "<reg name=\"r5\" bitsize=\"32\"/>\n"
    "<reg name=\"r6\" bitsize=\"32\"/>\n"
    "<reg name=\"r7\" bitsize=\"32\"/>\n"
    "<reg name=\"r8\" bitsize=\"32\"/>\n"
    "<reg name=\"r9\" bitsize=\"32\"/>\n"
    "<reg name=\"r10\" bitsize=\"32\"/>\n"
    "<reg name=\"r11\" bitsize=\"32\"/>\n"
    "<reg name=\"r12\" bitsize=\"32\"/>\n"
    "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "<reg name=\"lr\" bitsize=\"32\"/>\n"
    "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "<reg name=\"xpsr\" bitsize=\"32\"/>\n"
    "</feature>\n"
    "<feature name=\"org.gnu.gdb.arm.vfp\">\n"
    "<reg name=\"d0\" bitsize=\"64\" type=\"ieee_double\" regnum=\"17\"/>\n"
    "<reg name=\"d1\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d2\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d3\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d4\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d5\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d6\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d7\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d8\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d9\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d10\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d11\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d12\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d13\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d14\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"d15\" bitsize=\"64\" type=\"ieee_double\"/>\n"
    "<reg name=\"fpscr\" bitsize=\"32\" type=\"int\" group=\"float\"/>\n"
    "</feature>\n"
    "<feature name=\"org.gnu.gdb.arm.m-system\">\n"
    "<reg name=\"msp\" bitsize=\"32\" type=\"data_ptr\" group=\"system\" regnum=\"34\"/>\n"
    "<reg name=\"psp\" bitsize=\"32\" type=\"data_ptr\" group=\"system\"/>\n"
    "</feature>\n"
    "<feature name=\"org.orvanel.vk60f.masks\">\n"
    "<reg name=\"primask\" bitsize=\"32\" group=\"system\" regnum=\"36\"/>\n"
    "<reg name=\"basepri\" bitsize=\"32\" group=\"system\"/>\n"
    "<reg name=\"faultmask\" bitsize=\"32\" group=\"system\"/>\n"
    "<reg name=\"control\" bitsize=\"32\" group=\"system\"/>\n"
    "</feature>\n"
    "</target>\n";

/* The largest packet the stub takes (hex digits of 'M' included), and so
   the largest memory read it answers. */
constexpr size_t kPacketSize = 0x1000;
constexpr size_t kMaxMemory = (kPacketSize - 32) / 2;

/* The core's name of each 32-bit register; d0..d15 are s pairs. */
int UcRegister(unsigned n) {
  if (n <= 12)
    return UC_ARM_REG_R0 + int(n);
  switch (n) {
  case kRegSp:
    return UC_ARM_REG_SP;
  case 14:
    return UC_ARM_REG_LR;
  case kRegPc:
    return UC_ARM_REG_PC;
  case kRegXpsr:
    return UC_ARM_REG_XPSR;
  case kRegFpscr:
    return UC_ARM_REG_FPSCR;
  case kRegMsp:
    return UC_ARM_REG_MSP;
  case kRegPsp:
    return UC_ARM_REG_PSP;
  case kRegPrimask:
    return UC_ARM_REG_PRIMASK;
  case kRegBasepri:
    return UC_ARM_REG_BASEPRI;
  case kRegFaultmask:
    return UC_ARM_REG_FAULTMASK;
  case kRegControl:
    return UC_ARM_REG_CONTROL;
  default:
    return -1;
  }
}

unsigned RegisterBytes(unsigned n) { return n >= kRegD0 && n < kRegD0 + 16 ? 8 : 4; }

const char kHexDigits[] = "0123456789abcdef";

std::string ToHex(const void *data, size_t n) {
  std::string s;
  const auto *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < n; ++i) {
    s += kHexDigits[p[i] >> 4];
    s += kHexDigits[p[i] & 15];
  }
  return s;
}

std::string TextToHex(const std::string &text) { return ToHex(text.data(), text.size()); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool FromHex(const std::string &hex, std::vector<uint8_t> *out) {
  if (hex.size() % 2 != 0)
    return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    out->push_back(uint8_t(hi << 4 | lo));
  }
  return true;
}

/* A hex number at the front of S (from *at), as the protocol writes them. */
bool Number(const std::string &s, size_t *at, uint64_t *value) {
  uint64_t v = 0;
  const size_t from = *at;
  while (*at < s.size() && HexDigit(s[*at]) >= 0 && *at - from < 16)
    v = v << 4 | uint64_t(HexDigit(s[(*at)++]));
  *value = v;
  return *at > from;
}

/* "ADDR,LEN" (and the separator after it, if any). */
bool AddressLength(const std::string &s, size_t *at, uint64_t *address, uint64_t *length) {
  if (!Number(s, at, address) || *at >= s.size() || s[*at] != ',')
    return false;
  ++*at;
  return Number(s, at, length) && *address <= 0xFFFFFFFFu;
}

/* Bytes from ADDRESS the debugger reads in one go: to the end of the flash
   or of the SRAM it starts in; elsewhere (registers) what it asked for. */
size_t Readable(uint32_t address, size_t n) {
  uint64_t end = uint64_t(address) + n;
  if (address < kFlashSize)
    end = kFlashSize;
  else if (address >= kSramLBase && address < kSramUBase + kSramBlock)
    end = uint64_t(kSramUBase) + kSramBlock;
  return size_t(std::min<uint64_t>(n, end - address));
}

} // namespace

GdbStub::GdbStub(Core &core, PostFn post, SayFn say, QuitFn quit)
    : core_(core), post_(std::move(post)), say_(std::move(say)), quit_(std::move(quit)) {}

GdbStub::~GdbStub() {
  if (listenFd_ >= 0)
    shutdown(listenFd_, SHUT_RDWR);
  if (listener_.joinable())
    listener_.detach();
}

bool GdbStub::Listen(unsigned port, std::string *error) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    *error = std::string("cannot open a socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listenFd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      listen(listenFd_, 1) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t len = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr *>(&a), &len);
  port_ = ntohs(a.sin_port);
  listener_ = std::thread([this] { Listener(); });
  return true;
}

/* One debugger at a time: the next connection waits in the backlog until
   this one has closed. The core's thread closes each connection's socket,
   after its Closed event, so that it never writes to a reused descriptor. */
void GdbStub::Listener() {
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    post_(Event::Attached, fd, "");
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      post_(Event::Bytes, fd, std::string(buf, size_t(n)));
    }
    post_(Event::Closed, fd, "");
  }
}

void GdbStub::OnEvent(Event event, int fd, const std::string &bytes) {
  switch (event) {
  case Event::Attached:
    if (fd_ >= 0) {
      shutdown(fd, SHUT_RDWR); /* one debugger at a time */
      return;
    }
    fd_ = fd;
    attachedOnce_ = true;
    in_.clear();
    running_ = false;
    lastSignal_ = 5;
    core_.DebugHalt("the debugger attached");
    say_("the debugger attached; the board is stopped");
    return;
  case Event::Closed:
    if (fd == fd_)
      Detach("the debugger's connection closed; the board runs on");
    close(fd);
    return;
  case Event::Bytes:
    break;
  }
  if (fd != fd_)
    return;
  in_ += bytes;
  size_t at = 0;
  while (at < in_.size() && fd_ >= 0) {
    const char c = in_[at];
    if (c == '+' || c == '-') {
      ++at;
    } else if (c == '\x03') {
      ++at;
      if (running_) {
        lastSignal_ = 2;
        core_.DebugHalt("interrupted by the debugger");
      }
    } else if (c == '$') {
      const size_t hash = in_.find('#', at);
      if (hash == std::string::npos || in_.size() - hash < 3)
        break; /* the rest of the packet is still on its way */
      const std::string body = in_.substr(at + 1, hash - at - 1);
      const int hi = HexDigit(in_[hash + 1]), lo = HexDigit(in_[hash + 2]);
      unsigned sum = 0;
      for (char b : body)
        sum += uint8_t(b);
      at = hash + 3;
      if (hi < 0 || lo < 0 || (sum & 0xFF) != unsigned(hi << 4 | lo)) {
        send(fd_, "-", 1, MSG_NOSIGNAL);
        continue;
      }
      send(fd_, "+", 1, MSG_NOSIGNAL);
      Packet(body);
    } else {
      ++at; /* noise between packets */
    }
  }
  in_.erase(0, std::min(at, in_.size()));
  if (in_.size() > 2 * kPacketSize)
    in_.clear();
}

void GdbStub::Reply(const std::string &body) {
  if (fd_ < 0)
    return;
  std::string p = "$";
  unsigned sum = 0;
  for (char c : body) {
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      p += '}';
      sum += uint8_t('}');
      c = char(c ^ 0x20);
    }
    p += c;
    sum += uint8_t(c);
  }
  p += '#';
  p += kHexDigits[(sum >> 4) & 15];
  p += kHexDigits[sum & 15];
  const char *d = p.data();
  size_t n = p.size();
  while (n > 0) {
    const ssize_t w = send(fd_, d, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return; /* gone: its Closed event follows */
    d += w;
    n -= size_t(w);
  }
}

/* Text on the debugger's console; only while it waits for a stop. */
void GdbStub::Output(const std::string &text) { Reply("O" + TextToHex(text)); }

void GdbStub::Poll() {
  if (fd_ < 0 || !running_ || core_.Halted() == HaltKind::None)
    return;
  SendStop();
}

void GdbStub::SendStop() {
  running_ = false;
  int signal = 5; /* SIGTRAP: breakpoint, step, the fault capture */
  switch (core_.Halted()) {
  case HaltKind::Debug:
    signal = lastSignal_;
    break;
  case HaltKind::Breakpoint:
    Output("the fault capture stopped at its breakpoint (" + core_.HaltReason() +
           "): print stacked_pc, stacked_lr, _CFSR ...\n");
    break;
  case HaltKind::Lockup:
    Output("the core locked up: " + core_.HaltReason() + "\n");
    signal = 11;
    break;
  case HaltKind::Stopped:
    Output("the board stopped: " + core_.HaltReason() + "\n");
    signal = 6;
    break;
  case HaltKind::None:
    return;
  }
  lastSignal_ = 5;
  char b[8];
  std::snprintf(b, sizeof b, "S%02x", signal);
  Reply(b);
}

void GdbStub::Resume(bool step) {
  lastSignal_ = 5;
  running_ = true;
  if (step) {
    core_.DebugStep();
    SendStop();
    return;
  }
  /* A core that cannot go on (locked up, still at the fault capture's
     breakpoint) reports the same stop again at once. */
  if (!core_.DebugResume())
    SendStop();
}

void GdbStub::Detach(const char *why) {
  core_.ClearBreakpoints();
  core_.DebugResume();
  if (fd_ >= 0)
    shutdown(fd_, SHUT_RDWR);
  fd_ = -1;
  running_ = false;
  say_(why);
}

std::string GdbStub::Registers() {
  std::string s;
  for (unsigned n = 0; n < kRegs; ++n)
    s += ReadRegister(n);
  return s;
}

std::string GdbStub::ReadRegister(unsigned n) {
  if (n >= kRegD0 && n < kRegD0 + 16) {
    const unsigned i = 2 * (n - kRegD0);
    const uint32_t w[2] = {core_.Register(UC_ARM_REG_S0 + int(i)),
                           core_.Register(UC_ARM_REG_S0 + int(i) + 1)};
    return ToHex(w, 8);
  }
  const int r = UcRegister(n);
  if (r < 0)
    return {};
  uint32_t v = core_.Register(r);
  if (n == kRegXpsr)
    v |= 1u << 24; /* the core runs Thumb code only (the emulator sets T once it runs) */
  return ToHex(&v, 4);
}

bool GdbStub::WriteRegister(unsigned n, const std::string &hex) {
  std::vector<uint8_t> b;
  if (n >= kRegs || !FromHex(hex, &b) || b.size() != RegisterBytes(n))
    return false;
  uint32_t w[2] = {};
  std::memcpy(w, b.data(), b.size());
  if (n >= kRegD0 && n < kRegD0 + 16) {
    const int s = UC_ARM_REG_S0 + int(2 * (n - kRegD0));
    core_.SetRegister(s, w[0]);
    core_.SetRegister(s + 1, w[1]);
    return true;
  }
  if (n == kRegPc)
    w[0] &= ~1u;
  if (n == kRegXpsr)
    w[0] |= 1u << 24; /* the core runs Thumb code only */
  core_.SetRegister(UcRegister(n), w[0]);
  return true;
}

bool GdbStub::WriteRegisters(const std::string &hex) {
  size_t at = 0;
  for (unsigned n = 0; n < kRegs && at < hex.size(); ++n) {
    const size_t len = 2 * RegisterBytes(n);
    if (hex.size() - at < len)
      return false;
    const std::string one = hex.substr(at, len);
    at += len;
    /* 'x' digits: a register gdb does not know; left as it is. */
    if (one.find('x') == std::string::npos && !WriteRegister(n, one))
      return false;
  }
  return true;
}

std::string GdbStub::ReadMemory(const std::string &args) {
  size_t at = 0;
  uint64_t address = 0, length = 0;
  if (!AddressLength(args, &at, &address, &length))
    return "E01";
  const size_t n = Readable(uint32_t(address), size_t(std::min<uint64_t>(length, kMaxMemory)));
  if (n == 0)
    return length == 0 ? "" : "E02";
  std::vector<uint8_t> b(n);
  if (!core_.DebugRead(uint32_t(address), b.data(), n))
    return "E02";
  return ToHex(b.data(), n);
}

std::string GdbStub::WriteMemory(const std::string &args) {
  size_t at = 0;
  uint64_t address = 0, length = 0;
  std::vector<uint8_t> b;
  if (!AddressLength(args, &at, &address, &length) || at >= args.size() || args[at] != ':' ||
      !FromHex(args.substr(at + 1), &b) || b.size() != length)
    return "E01";
  return core_.DebugWrite(uint32_t(address), b.data(), b.size()) ? "OK" : "E02";
}

std::string GdbStub::Breakpoint(const std::string &body) {
  /* Z0/Z1 (software and hardware breakpoints are the same here): "Zt,ADDR,KIND". */
  if (body.size() < 3 || (body[1] != '0' && body[1] != '1') || body[2] != ',')
    return ""; /* watchpoints: not supported */
  size_t at = 3;
  uint64_t address = 0, kind = 0;
  if (!AddressLength(body, &at, &address, &kind))
    return "E01";
  if (body[0] == 'Z')
    core_.AddBreakpoint(uint32_t(address));
  else
    core_.RemoveBreakpoint(uint32_t(address));
  return "OK";
}

std::string GdbStub::Monitor(const std::string &hexCommand) {
  std::vector<uint8_t> b;
  if (!FromHex(hexCommand, &b))
    return "E01";
  const std::string command(b.begin(), b.end());
  if (command == "reset" || command == "reset halt") {
    core_.Reset();
    core_.DebugHalt("reset by the debugger");
    return TextToHex("the board is reset and stopped at its reset vector\n");
  }
  return TextToHex("monitor commands: reset (the board back to its reset vector, stopped)\n");
}

std::string GdbStub::Query(const std::string &body) {
  if (body.rfind("qSupported", 0) == 0) {
    char b[64];
    std::snprintf(b, sizeof b, "PacketSize=%zx;qXfer:features:read+", kPacketSize);
    return b;
  }
  const std::string xfer = "qXfer:features:read:target.xml:";
  if (body.rfind(xfer, 0) == 0) {
    size_t at = xfer.size();
    uint64_t offset = 0, length = 0;
    if (!AddressLength(body, &at, &offset, &length))
      return "E01";
    const std::string xml = kTargetXml;
    if (offset >= xml.size())
      return "l";
    const std::string part = xml.substr(size_t(offset), size_t(std::min<uint64_t>(length, 2000)));
    return (offset + part.size() >= xml.size() ? "l" : "m") + part;
  }
  if (body.rfind("qXfer:", 0) == 0)
    return "E00";
  if (body == "qAttached")
    return "1";
  if (body.rfind("qSymbol", 0) == 0)
    return "OK";
  if (body.rfind("qRcmd,", 0) == 0)
    return Monitor(body.substr(6));
  return "";
}

void GdbStub::Packet(const std::string &body) {
  if (body.empty()) {
    Reply("");
    return;
  }
  switch (body[0]) {
  case '?':
    Reply("S05");
    return;
  case 'g':
    Reply(Registers());
    return;
  case 'G':
    Reply(WriteRegisters(body.substr(1)) ? "OK" : "E01");
    return;
  case 'p': {
    size_t at = 1;
    uint64_t n = 0;
    const std::string v = Number(body, &at, &n) && n < kRegs ? ReadRegister(unsigned(n)) : "";
    Reply(v.empty() ? "E01" : v);
    return;
  }
  case 'P': {
    size_t at = 1;
    uint64_t n = 0;
    const bool ok = Number(body, &at, &n) && at < body.size() && body[at] == '=' &&
                    WriteRegister(unsigned(std::min<uint64_t>(n, kRegs)), body.substr(at + 1));
    Reply(ok ? "OK" : "E01");
    return;
  }
  case 'm':
    Reply(ReadMemory(body.substr(1)));
    return;
  case 'M':
    Reply(WriteMemory(body.substr(1)));
    return;
  case 'c':
  case 's':
  case 'C':
  case 'S': {
    /* "c[ADDR]"; "Csig[;ADDR]": the signal means nothing to the part. */
    size_t at = 1;
    uint64_t address = 0;
    if (body[0] == 'C' || body[0] == 'S') {
      Number(body, &at, &address);
      at = body.find(';') == std::string::npos ? body.size() : body.find(';') + 1;
    }
    if (at < body.size() && Number(body, &at, &address))
      core_.SetRegister(UC_ARM_REG_PC, uint32_t(address) & ~1u);
    Resume(body[0] == 's' || body[0] == 'S');
    return;
  }
  case 'Z':
  case 'z':
    Reply(Breakpoint(body));
    return;
  case 'H':
  case 'T':
    Reply("OK");
    return;
  case 'D':
    Reply("OK");
    Detach("the debugger detached; the board runs on");
    return;
  case 'k':
    /* gdb's kill: the board ends, as it does on the QEMU board. */
    say_("the debugger ended the board");
    quit_();
    return;
  case 'q':
    Reply(Query(body));
    return;
  default:
    Reply(""); /* not supported: gdb falls back or says so */
    return;
  }
}

} // namespace vk60f
