#include "CardFile.h"

namespace simsd {

std::unique_ptr<FileStore> OpenCardFile(const std::string &path, CardKind kind,
                                        const CardConfig &base, CardConfig *config,
                                        std::string *error) {
  auto store = FileStore::Open(path, error);
  if (!store)
    return nullptr;
  CardConfig cfg = base;
  cfg.highCapacity =
      kind == CardKind::Sdhc || (kind == CardKind::Auto && store->Size() > kSdscMaxAuto);
  // The serial number is a mix of the file's device and inode (never 0).
  uint64_t id = store->FileIdentity() * 0x9E3779B97F4A7C15ull;
  id ^= id >> 29;
  cfg.serial = static_cast<uint32_t>(id ^ (id >> 32));
  if (cfg.serial == 0)
    cfg.serial = 1;
  const uint64_t minimum = cfg.highCapacity ? 512u * 1024u : 4u * 512u;
  if (store->Size() < minimum) {
    if (error)
      *error = "card image " + path + " is too small for a card (" + std::to_string(store->Size()) +
               " bytes)";
    return nullptr;
  }
  if (!cfg.highCapacity && store->Size() > (4ull << 30)) {
    if (error)
      *error = "card image " + path + " is too large for a standard-capacity card";
    return nullptr;
  }
  *config = cfg;
  return store;
}

} // namespace simsd
