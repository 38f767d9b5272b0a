// The layers of the tree, checked: every #include "..." in the firmware's
// folders against the table below. A break names the file, the line and the
// rule it breaks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BuildTree.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// The layers, from the top.
enum class Layer {
  App,        // Sources/: the application
  Components, // Generated_Code/: the components
  Config,     // Generated_Code/'s configuration headers, read by the kernel and the FAT library
  Seams,      // Platform/include/: base types and operation headers, the same on every board
  CpuHeader,  // Platform/<board>/include/, sim/hostboard/include/: the board's Cpu.h (same
              // declarations on every board)
  Shared,     // Platform/cortex-m4/, Platform/sd/: platform code shared by several boards
  Board,      // Platform/<board>/, sim/hostboard/: one board's platform components
  Host,       // sim/ (but hostboard/): host programs, no firmware: front ends, card model,
              // simulated core, the virtual K60F, the QEMU board's runner
  Kernel,     // rtos/: the kernel's portable core
  Port,       // rtos/portable/: the kernel's ports and heap scheme
  HostPort,   // rtos/portable/GCC/Linux/: the kernel's port onto the simulated core
  Fat,        // fatfs/: the FAT library
  Tool,       // tools/: host tools
  Test,       // tests/: test hooks and fixtures
};

const char *Name(Layer l) {
  switch (l) {
  case Layer::App:
    return "the application (Sources/)";
  case Layer::Components:
    return "a component (Generated_Code/)";
  case Layer::Config:
    return "a configuration header (Generated_Code/)";
  case Layer::Seams:
    return "a platform seam (Platform/include/)";
  case Layer::CpuHeader:
    return "a board's Cpu header (Platform/<board>/include/, sim/hostboard/include/)";
  case Layer::Shared:
    return "shared platform code (Platform/cortex-m4/, Platform/sd/)";
  case Layer::Board:
    return "a board (Platform/<board>/, sim/hostboard/)";
  case Layer::Host:
    return "a host program (sim/)";
  case Layer::Kernel:
    return "the kernel (rtos/)";
  case Layer::Port:
    return "a kernel port (rtos/portable/)";
  case Layer::HostPort:
    return "the kernel's host port (rtos/portable/GCC/Linux/)";
  case Layer::Fat:
    return "the FAT library (fatfs/)";
  case Layer::Tool:
    return "a host tool (tools/)";
  case Layer::Test:
    return "a test (tests/)";
  }
  return "?";
}

// Which layer may include which. A board (and its Cpu header) sees only its
// own board's files; that is checked apart from this table, as is the one way
// from firmware into the host programs (kHostSide).
const std::map<Layer, std::set<Layer>> kMayInclude = {
    {Layer::App,
     {Layer::App, Layer::Components, Layer::Config, Layer::Seams, Layer::CpuHeader, Layer::Kernel,
      Layer::Fat}},
    {Layer::Components,
     {Layer::Components, Layer::Config, Layer::Seams, Layer::CpuHeader, Layer::Kernel, Layer::Fat}},
    // The kernel's configuration takes the core clock from the board.
    {Layer::Config, {Layer::Config, Layer::Seams, Layer::CpuHeader}},
    {Layer::Seams, {Layer::Seams}},
    {Layer::CpuHeader, {Layer::CpuHeader, Layer::Seams, Layer::Shared}},
    // Shared platform code is part of each board built with it.
    {Layer::Shared, {Layer::Shared, Layer::Seams, Layer::CpuHeader, Layer::Kernel}},
    // Boards serve the components: they reach the application only through
    // the upcalls declared in Platform/include/Upcalls.h. The simulated
    // board formats new card images with the card-image tool's formatter.
    {Layer::Board,
     {Layer::Board, Layer::CpuHeader, Layer::Shared, Layer::Seams, Layer::Kernel, Layer::Tool}},
    // Host programs share the SD protocol's command set and the card-image
    // tool's formatter, never the firmware's headers: the virtual K60F runs
    // the board's image as it is.
    {Layer::Host, {Layer::Host, Layer::Shared, Layer::Tool}},
    // The kernel reads its configuration and its port; the test hooks of the
    // kernel's module tests are compiled in only for those tests.
    {Layer::Kernel, {Layer::Kernel, Layer::Config, Layer::Port, Layer::HostPort, Layer::Test}},
    {Layer::Port, {Layer::Port, Layer::HostPort, Layer::Kernel, Layer::Config, Layer::CpuHeader,
                   Layer::Test}},
    {Layer::HostPort,
     {Layer::HostPort, Layer::Port, Layer::Kernel, Layer::Config, Layer::CpuHeader, Layer::Test}},
    {Layer::Fat, {Layer::Fat, Layer::Config}},
};

// The folders whose includes are checked, and those that only hold targets.
const std::vector<std::string> kCheckedRoots = {"Sources", "Generated_Code", "Platform", "rtos",
                                                "fatfs", "sim"};
const std::vector<std::string> kTargetOnlyRoots = {"tools", "tests"};
const std::set<std::string> kConfigHeaders = {"FreeRTOSConfig.h", "ffconf.h",
                                              "freertos_tasks_c_additions.h"};
const std::set<std::string> kSharedPlatform = {"cortex-m4", "sd"};
// The simulated board's folder in sim/ and its board name.
const std::string kHostBoardFolder = "hostboard";
const std::string kHostBoard = "host";

struct Place {
  Layer layer;
  std::string board; // Board, CpuHeader: the board's name
};

std::vector<std::string> Split(const std::string &path) {
  std::vector<std::string> parts;
  std::stringstream ss(path);
  for (std::string p; std::getline(ss, p, '/');)
    parts.push_back(p);
  return parts;
}

Place Classify(const std::string &rel) {
  const auto p = Split(rel);
  const std::string &top = p[0];
  if (top == "Sources")
    return {Layer::App, ""};
  if (top == "Generated_Code")
    return {kConfigHeaders.count(p.back()) ? Layer::Config : Layer::Components, ""};
  if (top == "rtos") {
    if (p.size() > 4 && p[1] == "portable" && p[2] == "GCC" && p[3] == "Linux")
      return {Layer::HostPort, ""};
    return {p.size() > 2 && p[1] == "portable" ? Layer::Port : Layer::Kernel, ""};
  }
  if (top == "fatfs")
    return {Layer::Fat, ""};
  if (top == "tools")
    return {Layer::Tool, ""};
  if (top == "tests")
    return {Layer::Test, ""};
  // sim/...: the simulated board's own folder is a board like the others;
  // the rest is the host programs' code
  if (top == "sim") {
    if (p.size() > 2 && p[1] == kHostBoardFolder)
      return {p.size() > 3 && p[2] == "include" ? Layer::CpuHeader : Layer::Board, kHostBoard};
    return {Layer::Host, ""};
  }
  // Platform/...
  if (p[1] == "include")
    return {Layer::Seams, ""};
  if (kSharedPlatform.count(p[1]))
    return {Layer::Shared, ""};
  if (p.size() > 3 && p[2] == "include")
    return {Layer::CpuHeader, p[1]};
  return {Layer::Board, p[1]};
}

struct Break {
  std::string file;
  int line;
  std::string rule;
};

bool IsSource(const fs::path &p) {
  static const std::set<std::string> kExt = {".h", ".hpp", ".c", ".cpp", ".S"};
  return kExt.count(p.extension().string()) != 0;
}

class Tree {
public:
  explicit Tree(const fs::path &root) : root_(root) {
    for (const auto *roots : {&kCheckedRoots, &kTargetOnlyRoots}) {
      for (const auto &top : *roots) {
        if (!fs::is_directory(root / top))
          continue;
        for (const auto &e : fs::recursive_directory_iterator(root / top)) {
          if (e.is_regular_file() && IsSource(e.path())) {
            const std::string rel = fs::relative(e.path(), root).generic_string();
            files_.insert(rel);
            if (roots == &kCheckedRoots)
              checked_.push_back(rel);
          }
        }
      }
    }
    std::sort(checked_.begin(), checked_.end());
  }

  const std::vector<std::string> &Checked() const { return checked_; }

  std::vector<Break> Check() const {
    std::vector<Break> breaks;
    static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
    for (const auto &rel : checked_) {
      std::ifstream in(root_ / rel);
      std::string text;
      int n = 0;
      while (std::getline(in, text)) {
        ++n;
        std::smatch m;
        if (!std::regex_search(text, m, kInclude))
          continue;
        if (auto rule = Judge(rel, m[1].str()); !rule.empty())
          breaks.push_back({rel, n, rule});
      }
    }
    return breaks;
  }

private:
  // The files an include can name: the includer's own folder first, as the
  // compiler looks; then every file of the tree with that name. A board's
  // build sees its own files first and never another board's, so a header
  // that each core has once (in its board or in the shared code) resolves
  // to the includer's.
  std::vector<std::string> Resolve(const std::string &from, const std::string &inc) const {
    const std::string local =
        (fs::path(from).parent_path() / inc).lexically_normal().generic_string();
    if (files_.count(local))
      return {local};
    std::vector<std::string> found, test;
    for (const auto &f : files_) {
      if (f == inc ||
          (f.size() > inc.size() && f.compare(f.size() - inc.size(), inc.size(), inc) == 0 &&
           f[f.size() - inc.size() - 1] == '/'))
        (Classify(f).layer == Layer::Test ? test : found).push_back(f);
    }
    if (found.empty())
      found = test;
    const Place at = Classify(from);
    // A host program's build has no ARM board's folder on its include path:
    // a name that a host header and a board's header share is the host one.
    if (at.layer == Layer::Host) {
      std::vector<std::string> host;
      for (const auto &f : found) {
        if (Classify(f).layer == Layer::Host)
          host.push_back(f);
      }
      if (!host.empty())
        return host;
    }
    if (at.layer == Layer::Board || at.layer == Layer::CpuHeader) {
      std::vector<std::string> own, visible;
      for (const auto &f : found) {
        const Place to = Classify(f);
        if (to.board.empty())
          visible.push_back(f);
        else if (to.board == at.board)
          own.push_back(f);
      }
      if (!own.empty())
        return own;
      if (!visible.empty())
        return visible;
    }
    return found;
  }

  // Empty when the include keeps to the table; else the rule it breaks.
  std::string Judge(const std::string &from, const std::string &inc) const {
    const auto targets = Resolve(from, inc);
    if (targets.empty())
      return "\"" + inc + "\" is no file of the tree";
    const Place at = Classify(from);
    const auto &may = kMayInclude.at(at.layer);
    for (const auto &t : targets) {
      const Place to = Classify(t);
      const bool boardBound = at.layer == Layer::Board || at.layer == Layer::CpuHeader;
      const bool otherBoard = (to.layer == Layer::Board || to.layer == Layer::CpuHeader) &&
                              boardBound && to.board != at.board;
      // Into the host programs only from what is built into them alone: the
      // simulated board (its Cpu header is over the simulated core) and the
      // kernel's port onto that core.
      const bool hostSide = at.layer == Layer::Host || at.layer == Layer::HostPort ||
                            (boardBound && at.board == kHostBoard);
      const bool allowed = to.layer == Layer::Host ? hostSide : may.count(to.layer) != 0;
      if (!allowed || otherBoard)
        return std::string(Name(at.layer)) + " may not include " + Name(to.layer) + ": \"" + inc +
               "\" is " + t;
    }
    return "";
  }

  fs::path root_;
  std::set<std::string> files_;
  std::vector<std::string> checked_;
};

std::string Describe(const std::vector<Break> &breaks) {
  std::string s;
  for (const auto &b : breaks)
    s += b.file + ":" + std::to_string(b.line) + ": " + b.rule + "\n";
  return s;
}

TEST(IncludeLayers, TheTreeKeepsToTheTable) {
  // The tree this test was built from, as its build directory records it.
  const std::string source = sim::OwnSourceDir().string();
  ASSERT_FALSE(source.empty()) << "no CMakeCache.txt above " << sim::ProgramDir();
  const Tree tree(source);
  // A wrong root would check nothing: every checked layer must have files.
  std::set<Layer> seen;
  for (const auto &f : tree.Checked())
    seen.insert(Classify(f).layer);
  for (Layer l : {Layer::App, Layer::Components, Layer::Config, Layer::Seams, Layer::CpuHeader,
                  Layer::Shared, Layer::Board, Layer::Host, Layer::Kernel, Layer::Port,
                  Layer::HostPort, Layer::Fat})
    EXPECT_TRUE(seen.count(l)) << "no file of " << Name(l) << " under " << source;

  for (const auto &b : tree.Check())
    ADD_FAILURE_AT(b.file.c_str(), b.line) << b.file << ":" << b.line << ": " << b.rule;
}

// The checker on a small tree of its own: each kind of break is found, with
// its file and line, and the includes the table allows pass.
class IncludeLayersFixture : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("include-layers-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string &rel, const std::string &text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }

  fs::path root_;
};

TEST_F(IncludeLayersFixture, FindsEachBreakWithFileAndLine) {
  Write("Sources/App.cpp", "#include \"CLS1.h\"\n#include \"Board.h\"\n#include \"Cpu.h\"\n");
  Write("Generated_Code/CLS1.h", "#include \"PE_Types.h\"\n");
  Write("Generated_Code/CLS1.cpp",
        "#include \"CLS1.h\"\n#include <stdio.h>\n#include \"Events.h\"\n");
  Write("Generated_Code/FreeRTOSConfig.h", "\n");
  Write("Platform/include/PE_Types.h", "\n");
  Write("Platform/include/AS1.h", "#include \"PE_Types.h\"\n  #  include \"CLS1.h\"\n");
  Write("Platform/b1/include/Cpu.h",
        "#include \"PE_Types.h\"\n#include \"CortexM4.h\"\n#include \"Mask.h\"\n");
  Write("Platform/b1/Board.h", "\n");
  Write("Platform/b1/AS1.cpp", "#include \"AS1.h\"\n#include \"Cpu.h\"\n#include \"Board.h\"\n"
                               "#include \"task.h\"\n#include \"Sim.h\"\n#include \"SimCpu.h\"\n");
  // Each core has its own Mask.h: b1's is the shared one, b2's its own.
  Write("Platform/b2/include/Cpu.h", "#include \"Mask.h\"\n");
  Write("Platform/b2/include/Mask.h", "\n");
  Write("Platform/cortex-m4/include/Mask.h", "\n");
  Write("Platform/b2/Sim.h", "\n");
  Write("Platform/cortex-m4/include/CortexM4.h", "\n");
  Write("Sources/Events.h", "\n");
  Write("rtos/include/task.h", "#include \"FreeRTOSConfig.h\"\n#include \"portmacro.h\"\n");
  Write("rtos/tasks.cpp", "#include \"task.h\"\n#include \"Cpu.h\"\n#include \"missing.h\"\n");
  Write("rtos/portable/GCC/X/portmacro.h", "#include \"Cpu.h\"\n");
  Write("fatfs/ff.h", "#include \"FreeRTOSConfig.h\"\n#include \"AS1.h\"\n");
  // The host side: the simulated board, its Cpu header and the kernel's host
  // port may include it; firmware may not, and it includes no firmware.
  Write("sim/hostcpu/SimCpu.h", "\n");
  Write("sim/hostboard/include/Cpu.h", "#include \"SimCpu.h\"\n");
  Write("sim/hostboard/AS1.cpp",
        "#include \"AS1.h\"\n#include \"Cpu.h\"\n#include \"SimCpu.h\"\n#include \"Menu.h\"\n");
  Write("sim/frontend/Menu.h", "#include \"CLS1.h\"\n");
  Write("rtos/portable/GCC/Linux/port.cpp", "#include \"SimCpu.h\"\n#include \"task.h\"\n");
  Write("Generated_Code/LED1.cpp", "#include \"Menu.h\"\n");

  const auto breaks = Tree(root_).Check();
  struct Expected {
    const char *file;
    int line;
    const char *rule;
  };
  const Expected expected[] = {
      {"Generated_Code/CLS1.cpp", 3,
       "a component (Generated_Code/) may not include the application"},
      {"Generated_Code/LED1.cpp", 1,
       "a component (Generated_Code/) may not include a host program (sim/)"},
      {"Platform/b1/AS1.cpp", 5,
       "a board (Platform/<board>/, sim/hostboard/) may not include a board (Platform/<board>/"},
      {"Platform/b1/AS1.cpp", 6,
       "a board (Platform/<board>/, sim/hostboard/) may not include a host program (sim/)"},
      {"Platform/include/AS1.h", 2,
       "a platform seam (Platform/include/) may not include a component"},
      {"Sources/App.cpp", 2,
       "the application (Sources/) may not include a board (Platform/<board>/"},
      {"fatfs/ff.h", 2, "the FAT library (fatfs/) may not include a platform seam"},
      {"rtos/tasks.cpp", 2, "the kernel (rtos/) may not include a board's Cpu header"},
      {"rtos/tasks.cpp", 3, "\"missing.h\" is no file of the tree"},
      {"sim/frontend/Menu.h", 1, "a host program (sim/) may not include a component"},
  };
  ASSERT_EQ(breaks.size(), std::size(expected)) << Describe(breaks);
  for (size_t i = 0; i < breaks.size(); ++i) {
    EXPECT_EQ(breaks[i].file, expected[i].file) << Describe(breaks);
    EXPECT_EQ(breaks[i].line, expected[i].line) << Describe(breaks);
    EXPECT_NE(breaks[i].rule.find(expected[i].rule), std::string::npos) << breaks[i].rule;
  }
}

} // namespace
