/* Card images: where the default card lives, the lock that keeps a second
   board off an image, and what a board makes (and never deletes) on the way. */
#include <cstdlib>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SimCardImage.h"

namespace {

using simboard::CardClaim;
using simboard::CardLock;

/* Sets or unsets environment variables for one scope. */
class Env {
public:
  void Set(const char *name, const std::optional<std::string> &value) {
    const char *old = std::getenv(name);
    saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DefaultCard, FollowsTheXdgRulesAndRefusesWithoutAPlace) {
  struct Case {
    std::optional<std::string> card, xdg, home;
    const char *path; // null: refused
  } cases[] = {
      {"/c/my.img", "/x", "/h", "/c/my.img"},
      {std::nullopt, "/x", "/h", "/x/orvanel/default-card.img"},
      {std::nullopt, "rel", "/h", "/h/.local/share/orvanel/default-card.img"}, // must be absolute
      {std::nullopt, "", "/h", "/h/.local/share/orvanel/default-card.img"},
      {std::nullopt, "/x", std::nullopt, "/x/orvanel/default-card.img"},
      {"", std::nullopt, "/h", "/h/.local/share/orvanel/default-card.img"},
      {std::nullopt, std::nullopt, std::nullopt, nullptr}, // never ./.local under the cwd
      {std::nullopt, "rel", "", nullptr},
      {std::nullopt, std::nullopt, "relative/home", nullptr},
  };
  for (const Case &c : cases) {
    Env env;
    env.Set("ORVANEL_CARD", c.card);
    env.Set("XDG_DATA_HOME", c.xdg);
    env.Set("HOME", c.home);
    std::string path, error;
    const bool ok = simboard::DefaultCardPath(&path, &error);
    SCOPED_TRACE(c.path != nullptr ? c.path : "(refused)");
    EXPECT_EQ(ok, c.path != nullptr);
    if (c.path != nullptr) {
      EXPECT_EQ(path, c.path);
    } else {
      EXPECT_NE(error.find("XDG_DATA_HOME"), std::string::npos) << error;
      EXPECT_NE(error.find("HOME"), std::string::npos) << error;
    }
  }
}

class CardImages : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvanel-cards-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { (void)!system(("chmod -R u+w " + dir + "; rm -rf " + dir).c_str()); }
  static bool Exists(const std::string &p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0;
  }
  std::string dir;
};

TEST_F(CardImages, OneBoardPerImageUntilItLetsGo) {
  const std::string image = dir + "/sub/card.img";
  CardLock first, second;
  std::string error;
  // The default card's folder is made with it.
  ASSERT_EQ(simboard::ClaimCardImage(image, false, &first, &error, true), CardClaim::Ok) << error;
  EXPECT_TRUE(first.created);
  struct stat st {};
  ASSERT_EQ(stat(image.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), simboard::NewCardBytes(false));
  // Another board (another open of the file) is refused while the first runs.
  EXPECT_EQ(simboard::ClaimCardImage(image, false, &second, &error), CardClaim::InUse);
  EXPECT_EQ(second.fd, -1);
  EXPECT_EQ(simboard::CardInUseMessage("orvanel-sim", image),
            "orvanel-sim: card image " + image + " is in use by another board\n");
  // A reset hands the descriptor over: the same image, the same lock.
  EXPECT_TRUE(simboard::AdoptCardLock(first.fd, image));
  EXPECT_FALSE(simboard::AdoptCardLock(first.fd, dir + "/other.img"));
  close(first.fd);
  ASSERT_EQ(simboard::ClaimCardImage(image, false, &second, &error), CardClaim::Ok) << error;
  EXPECT_FALSE(second.created);
  close(second.fd);
}

TEST_F(CardImages, ImagesBeyondTwoGibibytesOpen) {
  const std::string image = dir + "/hc.img";
  CardLock lock;
  std::string error;
  ASSERT_EQ(simboard::ClaimCardImage(image, true, &lock, &error), CardClaim::Ok) << error;
  close(lock.fd);
  ASSERT_EQ(simboard::ClaimCardImage(image, true, &lock, &error), CardClaim::Ok) << error;
  EXPECT_FALSE(lock.created);
  close(lock.fd);
}

TEST_F(CardImages, DanglingLinksAreFollowedAndNeverDeleted) {
  // A link whose target can be made: the image is made there.
  const std::string target = dir + "/made/card.img";
  const std::string link = dir + "/link.img";
  ASSERT_EQ(mkdir((dir + "/made").c_str(), 0755), 0);
  ASSERT_EQ(symlink("made/card.img", link.c_str()), 0);
  CardLock lock;
  std::string error;
  ASSERT_EQ(simboard::ClaimCardImage(link, false, &lock, &error), CardClaim::Ok) << error;
  EXPECT_TRUE(Exists(target));
  close(lock.fd);

  // A link whose target cannot be made (a folder that does not exist, even
  // as root): refused, the link stays.
  const std::string bad = dir + "/bad.img";
  ASSERT_EQ(symlink((dir + "/no/card.img").c_str(), bad.c_str()), 0);
  EXPECT_EQ(simboard::ClaimCardImage(bad, false, &lock, &error), CardClaim::Failed);
  EXPECT_TRUE(Exists(bad)) << "the user's link was deleted";
  EXPECT_FALSE(Exists(dir + "/no"));
  EXPECT_FALSE(error.empty());
}

TEST_F(CardImages, ANamedCardInAMissingFolderIsRefusedNamingTheFolder) {
  for (const std::string &folder : {dir + "/missing", dir + "/missing/deeper"}) {
    SCOPED_TRACE(folder);
    CardLock lock;
    std::string error;
    EXPECT_EQ(simboard::ClaimCardImage(folder + "/card.img", false, &lock, &error),
              CardClaim::Failed);
    EXPECT_EQ(lock.fd, -1);
    EXPECT_EQ(error, "cannot make " + folder + "/card.img: the folder " + folder +
                         " does not exist");
    EXPECT_FALSE(Exists(dir + "/missing"));
  }
}

} // namespace
