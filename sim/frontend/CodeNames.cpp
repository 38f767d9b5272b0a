#include "CodeNames.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct Elf {
  std::vector<char> bytes;
  bool is64 = false;
  uint16_t machine = 0;

  template <class T> bool At(uint64_t offset, T *out) const {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
      return false;
    }
    std::memcpy(out, bytes.data() + offset, sizeof(T));
    return true;
  }
};

bool ReadElf(const std::string &path, Elf *elf) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  elf->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const auto &b = elf->bytes;
  if (b.size() < EI_NIDENT || std::memcmp(b.data(), ELFMAG, SELFMAG) != 0 ||
      b[EI_DATA] != ELFDATA2LSB || (b[EI_CLASS] != ELFCLASS32 && b[EI_CLASS] != ELFCLASS64)) {
    return false;
  }
  elf->is64 = b[EI_CLASS] == ELFCLASS64;
  Elf32_Half machine = 0;
  return elf->At(offsetof(Elf32_Ehdr, e_machine), &machine) && ((elf->machine = machine), true);
}

/* The function symbol that holds `address`, and its start: the symbol
   table, else the dynamic one. ARM symbols of Thumb code have bit 0 set. */
template <class Ehdr, class Shdr, class Sym>
bool FindFunction(const Elf &elf, uint64_t address, std::string *name, uint64_t *start) {
  Ehdr eh{};
  if (!elf.At(0, &eh) || eh.e_shentsize != sizeof(Shdr)) {
    return false;
  }
  for (uint32_t want : {SHT_SYMTAB, SHT_DYNSYM}) {
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
      Shdr sh{};
      if (!elf.At(eh.e_shoff + uint64_t(i) * sizeof(Shdr), &sh) || sh.sh_type != want ||
          sh.sh_entsize != sizeof(Sym)) {
        continue;
      }
      Shdr strs{};
      if (!elf.At(eh.e_shoff + uint64_t(sh.sh_link) * sizeof(Shdr), &strs)) {
        continue;
      }
      bool found = false;
      for (uint64_t at = 0; at + sizeof(Sym) <= sh.sh_size; at += sizeof(Sym)) {
        Sym s{};
        if (!elf.At(sh.sh_offset + at, &s) || s.st_shndx == SHN_UNDEF ||
            (s.st_info & 0xf) != STT_FUNC) {
          continue;
        }
        uint64_t value = s.st_value;
        if (elf.machine == EM_ARM) {
          value &= ~uint64_t(1);
        }
        const uint64_t size = s.st_size > 0 ? s.st_size : 1;
        if (address < value || address - value >= size || s.st_name >= strs.sh_size) {
          continue;
        }
        const char *p = elf.bytes.data() + strs.sh_offset + s.st_name;
        const size_t room = strs.sh_size - s.st_name;
        *name = std::string(p, strnlen(p, room));
        *start = value;
        found = true;
        if (s.st_size > 0) {
          return true; // a sized symbol beats a bare label at the same place
        }
      }
      if (found) {
        return true;
      }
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
  Elf elf;
  if (!ReadElf(path, &elf)) {
    return "";
  }
  if (elf.machine == EM_ARM) {
    address &= ~uint64_t(1); // a Thumb return address
  }
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(address));
  std::string where;
  const char *tool = elf.machine == EM_ARM ? "arm-none-eabi-addr2line" : "addr2line";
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
  const bool named =
      elf.is64 ? FindFunction<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(elf, address, &name, &start)
               : FindFunction<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(elf, address, &name, &start);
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
