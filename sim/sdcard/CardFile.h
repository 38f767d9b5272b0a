/* A card image file as a card model sees it (host only): the store over the
   file and the card's configuration from it, the same for every board that
   puts an image into an SD slot. */
#ifndef SIMSD_CARDFILE_H_
#define SIMSD_CARDFILE_H_

#include <memory>
#include <string>

#include "BlockStore.h"
#include "SdCard.h"

namespace simsd {

enum class CardKind { Auto, Sdsc, Sdhc };

/* Largest image a standard-capacity card model takes by default (2 GiB);
   CardKind::Auto picks high capacity above it. */
constexpr uint64_t kSdscMaxAuto = 2ull << 30;

/* Opens the image at path for a card of the given kind (Auto: by size).
   *config starts from base: the capacity kind, and a serial number drawn
   from the file, so another image is another card. Null with *error set
   when the image cannot be opened or does not fit the kind. */
std::unique_ptr<FileStore> OpenCardFile(const std::string &path, CardKind kind,
                                        const CardConfig &base, CardConfig *config,
                                        std::string *error);

} // namespace simsd

#endif /* SIMSD_CARDFILE_H_ */
