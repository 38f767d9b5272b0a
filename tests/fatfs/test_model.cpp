// Model-based test: random operations on the library and on a plain
// in-memory model of the tree, compared after every step; fsck.fat and
// mtools judge the volume at the end. Seeds: the fixed set below, or
// FAT_MODEL_SEEDS="first-last" for a longer run.
#include "fixture.h"

#include <cstdlib>
#include <random>

using namespace fattest;

namespace {

// A directory leaves data empty; its children are found through their paths, not through the node.
struct Node {
  bool dir = false;
  std::string data;
};
using Model = std::map<std::string, Node>; // "/A/B" -> node; the root is implicit

// Few names, so that random paths often collide. They are upper-case 8.3 names, so what a listing
// returns can be compared with the model's keys as it stands.
const char *const kNames[] = {"A", "B.TXT", "C.BIN", "LONGNAME.EXT", "D", "E1"};

// True for anything below dir at any depth, but not for dir itself. The slash test keeps a mere
// common prefix out: "/A/D" is inside "/A", "/AB" is not.
bool inside(const std::string &path, const std::string &dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}
// The root is the empty string, as in dirs(): "/A/D" gives "/A", and "/A" gives "".
std::string parent(const std::string &p) {
  const size_t s = p.rfind('/');
  return s == 0 ? "" : p.substr(0, s);
}

// Applies each random operation to the mounted volume and to m_, and compares result codes and
// contents. The model starts empty, so the volume must too.
class ModelRun {
public:
  ModelRun(unsigned seed) : rng_(seed) {}

  // The root comes first, so the list is never empty and can go to pick() unchecked.
  std::vector<std::string> dirs() const {
    std::vector<std::string> v{""};
    for (const auto &[p, n] : m_)
      if (n.dir)
        v.push_back(p);
    return v;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> v;
    for (const auto &[p, n] : m_)
      if (!n.dir)
        v.push_back(p);
    return v;
  }
  // The list must not be empty, or the modulo divides by zero. The result refers into v, so
  // callers either copy it at once or keep the list in a local while they use it.
  template <typename T>
  const T &pick(const std::vector<T> &v) {
    return v[rng_() % v.size()];
  }
  // The parent is a directory the model knows, so a missing target means FR_NO_FILE, not a missing
  // path. The full path may name a file, a directory or nothing.
  std::string any_path() {
    std::string d = pick(dirs());
    if (d.size() > 20)
      d = ""; // keep the depth bounded
    return d + "/" + kNames[rng_() % std::size(kNames)];
  }
  bool has_children(const std::string &d) const {
    for (const auto &[p, n] : m_)
      if (inside(p, d))
        return true;
    return false;
  }

  // One random step; returns a description for failure messages.
  std::string step() {
    // Values 0 and 1 both write a file, so writes come up twice as often as any other operation; 9
    // falls to the default case.
    const unsigned op = rng_() % 10;
    std::string what;
    FRESULT got = FR_OK, want = FR_OK;
    switch (op) {
    case 0:
    case 1: { // create or overwrite
      const std::string p = any_path();
      const std::string data = pattern(rng_() % 5000, rng_());
      // From 1 to 1500 bytes a call, never zero, so writes start and end at odd places within
      // sectors.
      const UINT chunk = 1 + rng_() % 1500;
      what = "write " + p + " " + std::to_string(data.size()) + "/" + std::to_string(chunk);
      got = write_file(p.c_str(), data, chunk);
      auto it = m_.find(p);
      if (it != m_.end() && it->second.dir)
        want = FR_DENIED;
      else
        m_[p] = Node{false, data};
      break;
    }
    case 2: { // append or patch inside
      const auto fl = files();
      if (fl.empty())
        return "skip";
      const std::string &p = pick(fl);
      std::string &cur = m_[p].data;
      // The offset may equal the size, which makes the patch an append.
      const size_t at = cur.empty() ? 0 : rng_() % (cur.size() + 1);
      const std::string data = pattern(rng_() % 3000, rng_());
      what = "patch " + p + " at " + std::to_string(at) + " len " + std::to_string(data.size());
      FIL f;
      got = f_open(&f, p.c_str(), FA_WRITE | FA_OPEN_ALWAYS);
      if (got == FR_OK) {
        UINT bw = 0;
        got = f_lseek(&f, FSIZE_t(at));
        if (got == FR_OK)
          got = f_write(&f, data.data(), UINT(data.size()), &bw);
        // A short write still returns FR_OK, so it is turned into an error here to make the step
        // fail.
        if (got == FR_OK && bw != data.size())
          got = FR_DENIED;
        // The file is closed even after an error, but the first error is the one reported.
        const FRESULT rc = f_close(&f);
        if (got == FR_OK)
          got = rc;
      }
      // Grow first, then replace: 50 bytes at 80 in a 100-byte file resize it to 130 and fill 80
      // to 129. The model changes even if the library failed, since the mismatch ends the run.
      if (cur.size() < at + data.size())
        cur.resize(at + data.size());
      cur.replace(at, data.size(), data);
      break;
    }
    case 3: { // truncate
      const auto fl = files();
      if (fl.empty())
        return "skip";
      const std::string &p = pick(fl);
      std::string &cur = m_[p].data;
      // At most the current size, so the seek does not extend the file before the cut.
      const size_t at = cur.empty() ? 0 : rng_() % (cur.size() + 1);
      what = "truncate " + p + " at " + std::to_string(at);
      FIL f;
      got = f_open(&f, p.c_str(), FA_WRITE);
      if (got == FR_OK) {
        got = f_lseek(&f, FSIZE_t(at));
        if (got == FR_OK)
          got = f_truncate(&f);
        const FRESULT rc = f_close(&f);
        if (got == FR_OK)
          got = rc;
      }
      cur.resize(at);
      break;
    }
    case 4: { // mkdir
      const std::string p = any_path();
      what = "mkdir " + p;
      got = f_mkdir(p.c_str());
      // Whether the name is taken by a file or by a directory makes no difference.
      if (m_.count(p))
        want = FR_EXIST;
      else
        m_[p] = Node{true, ""};
      break;
    }
    case 5: { // unlink
      const std::string p = any_path();
      what = "unlink " + p;
      got = f_unlink(p.c_str());
      auto it = m_.find(p);
      if (it == m_.end())
        want = FR_NO_FILE;
      else if (it->second.dir && has_children(p))
        want = FR_DENIED;
      else
        m_.erase(it);
      break;
    }
    case 6: { // rename
      std::vector<std::string> all;
      for (const auto &[p, n] : m_)
        all.push_back(p);
      if (all.empty())
        return "skip";
      // A copy, because the entry itself is moved within m_ below.
      const std::string src = pick(all);
      const std::string dst = any_path();
      what = "rename " + src + " " + dst;
      got = f_rename(src.c_str(), dst.c_str());
      // This test comes first: an existing target, the source itself included, gives FR_EXIST
      // before a move into the source's own subtree is considered.
      if (m_.count(dst) || dst == src) {
        want = FR_EXIST;
      } else if (m_[src].dir && inside(dst, src)) {
        want = FR_DENIED;
      } else {
        // Moved entries are gathered apart, so that the loop over m_ does not meet them again
        // under their new keys.
        Model moved;
        for (auto it = m_.begin(); it != m_.end();) {
          if (it->first == src || inside(it->first, src)) {
            // The tail after src is kept: with "/A" renamed to "/D", "/A/B.TXT" becomes
            // "/D/B.TXT", and "/A" itself, with an empty tail, becomes "/D".
            moved[dst + it->first.substr(src.size())] = it->second;
            it = m_.erase(it);
          } else {
            ++it;
          }
        }
        // No key can clash: dst was absent from the model, and so was anything below it.
        m_.insert(moved.begin(), moved.end());
      }
      break;
    }
    case 7: { // read back one file
      const auto fl = files();
      if (fl.empty())
        return "skip";
      const std::string &p = pick(fl);
      what = "read " + p;
      std::string data;
      got = read_file(p.c_str(), &data);
      if (got == FR_OK && data != m_[p].data)
        return what + ": content differs";
      break;
    }
    case 8: { // relative access through the current directory
      const std::string d = pick(dirs());
      what = "chdir " + d + " and stat";
      got = f_chdir(d.empty() ? "/" : d.c_str());
      const std::string name = kNames[rng_() % std::size(kNames)];
      if (got == FR_OK) {
        FILINFO fi;
        const FRESULT r = f_stat(name.c_str(), &fi);
        const auto it = m_.find(d + "/" + name);
        const FRESULT w = (it == m_.end()) ? FR_NO_FILE : FR_OK;
        if (r != w)
          return what + " " + name + ": got " + fr_name(r);
        // Reached with r equal to w, so FR_OK also means that the iterator points to an entry.
        if (r == FR_OK && !it->second.dir && fi.fsize != it->second.data.size())
          return what + " " + name + ": size differs";
      }
      // Back to the root, so that no later step removes or renames the current directory.
      f_chdir("/");
      break;
    }
    default: { // list a directory
      const std::string d = pick(dirs());
      what = "list " + d;
      // Name to size, with 0xFFFFFFFF marking a directory; the files here stay far too small to
      // reach that value.
      std::map<std::string, DWORD> lib, mod;
      for (const FILINFO &fi : list_dir(d.empty() ? "/" : d.c_str(), &got))
        lib[fi.fname] = (fi.fattrib & AM_DIR) ? 0xFFFFFFFF : fi.fsize;
      for (const auto &[p, n] : m_)
        if (parent(p) == d)
          mod[p.substr(d.size() + 1)] = n.dir ? 0xFFFFFFFF : DWORD(n.data.size());
      if (got == FR_OK && lib != mod)
        return what + ": listing differs";
      break;
    }
    }
    // Failures contain a colon, which is how the caller tells them from "skip" and from the empty
    // string of success.
    if (got != want)
      return what + ": got " + fr_name(got) + ", expected " + fr_name(want);
    return "";
  }

  // Directories get a trailing slash and empty data, the form in which the library's and mtools'
  // trees are compared.
  Tree tree() const {
    Tree t;
    for (const auto &[p, n] : m_)
      t[n.dir ? p + "/" : p] = n.data;
    return t;
  }

private:
  std::mt19937 rng_;
  Model m_;
};

struct ModelVolume {
  const char *name;
  uint64_t kib;
  const char *opts;
};

class ModelTest : public FatFixture, public ::testing::WithParamInterface<ModelVolume> {};

std::vector<unsigned> seeds() {
  if (const char *env = std::getenv("FAT_MODEL_SEEDS")) {
    unsigned a = 0, b = 0;
    // "5-8" gives 5, 6, 7 and 8. A single number or a reversed range falls through to the fixed
    // seeds.
    if (std::sscanf(env, "%u-%u", &a, &b) == 2 && b >= a) {
      std::vector<unsigned> v;
      for (unsigned s = a; s <= b; s++)
        v.push_back(s);
      return v;
    }
  }
  return {1, 2, 3, 4};
}

TEST_P(ModelTest, RandomOperationsMatchTheModel) {
  const ModelVolume &v = GetParam();
  for (unsigned seed : seeds()) {
    make_peer_volume(v.kib, v.opts);
    mount();
    // A failed ASSERT inside a helper returns from the helper alone, so the test has to stop
    // itself.
    if (HasFatalFailure())
      return;
    DWORD start_free;
    FATFS *sfs;
    ASSERT_EQ(f_getfree("", &start_free, &sfs),
              FR_OK); // from here on the count is kept, not rescanned
    ModelRun run(seed);
    for (int i = 0; i < 400; i++) {
      const std::string err = run.step();
      if (!err.empty() && err != "skip" && err.find(':') != std::string::npos) {
        FAIL() << "seed " << seed << " step " << i << ": " << err;
      }
      // Comparing the whole tree is costly, so it is done after steps 49, 99 and so on up to 399,
      // eight times a seed.
      if (i % 50 == 49) {
        ASSERT_EQ(library_tree(), run.tree()) << "seed " << seed << " step " << i;
      }
    }
    DWORD nfree = 0;
    FATFS *pfs;
    ASSERT_EQ(f_getfree("", &nfree, &pfs), FR_OK); // the count kept through all the steps
    unmount();
    const FsckResult r = fsck();
    ASSERT_TRUE(r.clean()) << "seed " << seed << "\n" << r.output;
    unsigned used = 0, total = 0;
    ASSERT_TRUE(r.clusters(&used, &total)) << r.output;
    // The library's running count must match what fsck.fat finds in the FAT, so a cluster leaked
    // or counted twice on the way shows up here.
    EXPECT_EQ(nfree, total - used) << "seed " << seed;
    ASSERT_EQ(peer_tree(), run.tree()) << "seed " << seed;
    EXPECT_EQ(locks.held, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, ModelTest,
                         ::testing::Values(ModelVolume{"fat12", 2000, "-F 12 -s 1"},
                                           ModelVolume{"fat16", 8192, "-F 16 -s 2"},
                                           ModelVolume{"fat32", 34000, "-F 32 -s 1"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
