/* The simulated board's card images (host only): where the default card
   lives and how a missing image is made, formatted with the FAT library's
   f_mkfs through the card-image formatter. */
#ifndef SIMCARDIMAGE_H_
#define SIMCARDIMAGE_H_

#include <cstdint>
#include <string>

namespace simboard {

/* The default card: $ORVANEL_CARD, else $XDG_DATA_HOME/orvanel/default-card.img,
   else ~/.local/share/orvanel/default-card.img. It is kept between runs. */
std::string DefaultCardPath();

/* Size of a new image: 64 MiB for a standard-capacity card (FAT16), 4 GiB
   (sparse) for a high-capacity one (FAT32). */
uint64_t NewCardBytes(bool highCapacity);

/* Makes sure an image exists at path: a missing one (and its folder) is
   created and formatted. *created tells whether it was made now. False with
   *error set when it cannot be made. */
bool EnsureCardImage(const std::string &path, bool highCapacity, bool *created, std::string *error);

} // namespace simboard

#endif /* SIMCARDIMAGE_H_ */
