// Where a host program finds what the builds made. No build path is compiled
// into a program: each finds the top of its own build directory (the first
// folder above it that holds a CMakeCache.txt) from its own location, and the
// other boards' build directories beside it under the names CMakePresets.json
// gives them.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace sim {

// The folder of the running program; empty if it cannot be read.
inline std::filesystem::path ProgramDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// The build directory the running program was built in; empty outside one.
inline std::filesystem::path OwnBuildDir() {
  for (std::filesystem::path d = ProgramDir(); !d.empty(); d = d.parent_path()) {
    std::error_code ec;
    if (std::filesystem::exists(d / "CMakeCache.txt", ec))
      return d;
    if (d == d.root_path())
      break;
  }
  return {};
}

// A setting of the running program's build ("NAME:TYPE" as CMakeCache.txt
// has it, e.g. "BOARD:STRING"); empty if there is none.
inline std::string OwnBuildSetting(const std::string &nameAndType) {
  const std::filesystem::path build = OwnBuildDir();
  if (build.empty())
    return {};
  std::ifstream cache(build / "CMakeCache.txt");
  const std::string key = nameAndType + "=";
  for (std::string line; std::getline(cache, line);)
    if (line.compare(0, key.size(), key) == 0)
      return line.substr(key.size());
  return {};
}

// The source tree of the running program's build; empty outside one.
inline std::filesystem::path OwnSourceDir() {
  return OwnBuildSetting("CMAKE_HOME_DIRECTORY:INTERNAL");
}

// The K60F build's image: in the k60f preset's build directory (build-k60f)
// beside this program's build directory, else build-k60f of the current
// directory (the top of the tree).
inline std::string K60fBuildImage() {
  const std::filesystem::path rel = std::filesystem::path("build-k60f") / "Platform" / "k60f" /
                                    "orvanel-k60f.elf";
  const std::filesystem::path build = OwnBuildDir();
  return (build.empty() ? rel : build.parent_path() / rel).string();
}

} // namespace sim
