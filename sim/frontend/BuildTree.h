// Where a host program finds what the builds made. No build path is compiled
// into a program: each finds the top of its own build directory (the first
// folder above it that holds a CMakeCache.txt) from its own location, and the
// other boards' build directories beside it under the names CMakePresets.json
// gives them.
#pragma once

#include <cstdlib>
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

// A file of another build (relative to the top of its build directory, as
// CMakePresets.json names it): beside this program's build directory, else
// under the current directory (the top of the tree).
inline std::string SiblingBuildFile(const std::filesystem::path &relative) {
  const std::filesystem::path build = OwnBuildDir();
  return (build.empty() ? relative : build.parent_path() / relative).string();
}

// The image the environment variable names, else the build's image.
inline std::string ImageFromEnvironment(const char *variable, const std::string &buildImage) {
  const char *env = std::getenv(variable);
  return env != nullptr && *env != '\0' ? env : buildImage;
}

// The K60F build's image: in the k60f preset's build directory (build-k60f).
inline std::string K60fBuildImage() {
  return SiblingBuildFile(std::filesystem::path("build-k60f") / "Platform" / "k60f" /
                          "orvanel-k60f.elf");
}

// The K60F image: $ORVANEL_K60F_IMAGE, else the K60F build's.
inline std::string K60fImage() {
  return ImageFromEnvironment("ORVANEL_K60F_IMAGE", K60fBuildImage());
}

// The QEMU board's image: in the mps2-an386 preset's build directory
// (build-arm).
inline std::string Mps2BuildImage() {
  return SiblingBuildFile(std::filesystem::path("build-arm") / "Platform" / "mps2-an386" /
                          "orvanel-mps2.elf");
}

} // namespace sim
