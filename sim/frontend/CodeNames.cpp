#include "CodeNames.h"

#include "ElfFile.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <link.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace frontend {

namespace {

bool ReadElf(const std::string &path, elf::File *file) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  return elf::Read(bytes, file) == elf::Error::kNone;
}

/* The function symbol that holds `address`, and its start: the symbol
   table, else the dynamic one. ARM symbols of Thumb code have bit 0 set. */
bool FindFunction(const elf::File &file, uint64_t address, std::string *name, uint64_t *start) {
  for (const auto *table : {&file.symbols, &file.dynamicSymbols}) {
    bool found = false;
    for (const elf::Symbol &s : *table) {
      if (s.section == elf::kUndefined || s.type != elf::kFunction) {
        continue;
      }
      uint64_t value = s.value;
      if (file.header.machine == elf::kMachineArm) {
        value &= ~uint64_t(1);
      }
      const uint64_t size = s.size > 0 ? s.size : 1;
      if (address < value || address - value >= size) {
        continue;
      }
      *name = s.name;
      *start = value;
      found = true;
      if (s.size > 0) {
        return true; // a sized symbol beats a bare label at the same place
      }
    }
    if (found) {
      return true;
    }
  }
  return false;
}

std::string Demangle(const std::string &name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> d(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && d ? std::string(d.get()) : name;
}

/* The first line `tool` prints for the arguments; false when it cannot be
   run or fails. */
bool RunTool(const std::vector<std::string> &args, std::string *line) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char *> argv;
  for (const std::string &a : args) {
    argv.push_back(const_cast<char *>(a.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buf[1024];
    for (;;) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        break;
      }
      text.append(buf, static_cast<size_t>(n));
    }
  }
  close(out[0]);
  if (rc != 0) {
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return false;
  }
  *line = text.substr(0, text.find('\n'));
  return true;
}

std::string Relative(const std::string &path) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    return path;
  }
  const std::string dir = std::string(cwd) + "/";
  return path.rfind(dir, 0) == 0 ? path.substr(dir.size()) : path;
}

} // namespace

std::string NameCodeAddress(const std::string &path, uint64_t address) {
  elf::File elf;
  if (!ReadElf(path, &elf)) {
    return "";
  }
  const bool arm = elf.header.machine == elf::kMachineArm;
  if (arm) {
    address &= ~uint64_t(1); // a Thumb return address
  }
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(address));
  std::string where;
  const char *tool = arm ? "arm-none-eabi-addr2line" : "addr2line";
  if (!RunTool({tool, "-e", path, hex}, &where)) {
    return ""; // without the tool, the raw value
  }
  // "FILE:LINE", "FILE:LINE (discriminator N)", or "??:0" / "??:?" unknown.
  if (const size_t d = where.find(" ("); d != std::string::npos) {
    where.resize(d);
  }
  const size_t colon = where.rfind(':');
  if (where.rfind("??", 0) == 0 || colon == std::string::npos ||
      where.compare(colon, std::string::npos, ":0") == 0 ||
      where.compare(colon, std::string::npos, ":?") == 0) {
    where.clear();
  } else {
    where = Relative(where.substr(0, colon)) + where.substr(colon);
  }
  std::string name;
  uint64_t start = 0;
  const bool named = FindFunction(elf, address, &name, &start);
  std::string out;
  if (named) {
    char off[32];
    std::snprintf(off, sizeof off, "+0x%llx", static_cast<unsigned long long>(address - start));
    out = Demangle(name) + off;
  }
  if (!where.empty()) {
    out += (out.empty() ? "(" : " (") + where + ")";
  }
  return out;
}

bool HostCodeAddress(uint64_t address, std::string *path, uint64_t *fileAddress) {
  struct Search {
    uint64_t address = 0;
    bool found = false;
    std::string path;
    uint64_t fileAddress = 0;
  } search;
  search.address = address;
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto *s = static_cast<Search *>(data);
        for (unsigned i = 0; i < info->dlpi_phnum; ++i) {
          const auto &ph = info->dlpi_phdr[i];
          const uint64_t begin = info->dlpi_addr + ph.p_vaddr;
          if (ph.p_type != PT_LOAD || s->address < begin || s->address - begin >= ph.p_memsz) {
            continue;
          }
          s->found = true;
          // The program itself has no name here.
          s->path = info->dlpi_name != nullptr && *info->dlpi_name != '\0' ? info->dlpi_name
                                                                             : "/proc/self/exe";
          s->fileAddress = s->address - info->dlpi_addr;
          return 1;
        }
        return 0;
      },
      &search);
  if (!search.found) {
    return false;
  }
  if (search.path == "/proc/self/exe") {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = '\0';
      search.path = self;
    }
  }
  *path = search.path;
  *fileAddress = search.fileAddress;
  return true;
}

} // namespace frontend
