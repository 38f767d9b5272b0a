// Block stores: the image file store against the file's contents.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "BlockStore.h"
#include "SdCard.h"

using namespace simsd;

namespace {
struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/sdstoreXXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::system(("rm -rf " + path).c_str()); }
};
} // namespace

TEST(FileStore, CreateIsSparseAndBoundsAreChecked) {
  TempDir d;
  const std::string p = d.path + "/big.img";
  std::string err;
  auto s = FileStore::Create(p, 8ull << 30, &err); // 8 GiB, beyond 32-bit offsets
  ASSERT_TRUE(s) << err;
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), 8ull << 30);
  EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 1ull << 20);
  const uint64_t last = (8ull << 30) - 512;
  uint8_t block[512];
  for (int i = 0; i < 512; ++i)
    block[i] = static_cast<uint8_t>(i);
  EXPECT_TRUE(s->Write(last, block, 512));
  EXPECT_FALSE(s->Write(last + 1, block, 512));
  EXPECT_FALSE(s->Read(UINT64_MAX - 10, block, 512));
  uint8_t back[512] = {};
  EXPECT_TRUE(s->Read(last, back, 512));
  EXPECT_EQ(0, memcmp(block, back, 512));
  EXPECT_FALSE(FileStore::Create(p, 512, &err)); // never clobbers an image
  EXPECT_FALSE(FileStore::Open(d.path + "/missing.img", &err));
  EXPECT_NE(err.find("missing.img"), std::string::npos);
}

// What the card writes is what the image file holds, at sector * 512.
TEST(FileStore, ImageFileEqualsCardBlocks) {
  TempDir d;
  const std::string p = d.path + "/card.img";
  std::string err;
  {
    auto s = FileStore::Create(p, 4u << 20, &err);
    ASSERT_TRUE(s);
    SdCard card(*s, CardConfig{});
    card.Command(0, 0);
    card.Command(8, 0x1AA);
    while (card.State() == CardState::Idle) {
      card.Command(55, 0);
      card.Command(41, 0x40FF8000u);
    }
    card.Command(2, 0);
    const uint32_t rca = card.Command(3, 0).value & 0xFFFF0000u;
    card.Command(7, rca);
    for (uint32_t sector : {0u, 1u, 77u, 8191u}) {
      uint8_t b[512];
      memset(b, static_cast<int>(sector & 0xFF) ^ 0x3C, sizeof b);
      card.Command(24, sector * 512);
      ASSERT_EQ(card.ReceiveData(b), WriteToken::Accepted);
      card.FinishProgramming();
    }
  }
  std::ifstream f(p, std::ios::binary);
  std::vector<uint8_t> img((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(img.size(), 4u << 20);
  for (uint32_t sector : {0u, 1u, 77u, 8191u}) {
    EXPECT_EQ(img[sector * 512], static_cast<uint8_t>((sector & 0xFF) ^ 0x3C));
    EXPECT_EQ(img[sector * 512 + 511], static_cast<uint8_t>((sector & 0xFF) ^ 0x3C));
  }
  EXPECT_EQ(img[2 * 512], 0);
  auto reopened = FileStore::Open(p, &err);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->Size(), 4u << 20);
}
