/* Card images of the simulated boards (host only): where the default card
   lives, how a missing image is made (formatted with the FAT library's f_mkfs
   through the card-image formatter), and the lock a board holds on its image
   while it runs, so that two boards never write one card. Free of any one
   program's state: every board built on the host (the simulated board, the
   virtual K60F) uses the same calls and the same lock. */
#ifndef SIMCARDIMAGE_H_
#define SIMCARDIMAGE_H_

#include <cstdint>
#include <string>

namespace simboard {

/* The default card: $ORVANEL_CARD, else $XDG_DATA_HOME/orvanel/default-card.img
   (an absolute XDG_DATA_HOME only), else $HOME/.local/share/orvanel/default-card.img.
   False with *error set when none of them is given. */
bool DefaultCardPath(std::string *path, std::string *error);

/* Size of a new image: 64 MiB for a standard-capacity card (FAT16), 4 GiB
   (sparse) for a high-capacity one (FAT32). */
uint64_t NewCardBytes(bool highCapacity);

/* A board's claim on its card image: an exclusive flock on the image file
   itself, held by the open descriptor `fd` for as long as the board runs
   (and across a reset that hands the descriptor over). */
struct CardLock {
  int fd = -1;
  bool created = false; /* the image was made by this call */
};

enum class CardClaim { Ok, InUse, Failed };

/* Opens and locks the image at path; a missing image is made and formatted
   first, under the lock, in its folder, which is made too only when
   makeFolder (the default card's): a missing folder of a card the user named
   is refused, naming the folder. A dangling symbolic link gets its
   target made. Nothing the call did not make is ever deleted. InUse: another
   board holds the lock. Failed: *error says why. */
CardClaim ClaimCardImage(const std::string &path, bool highCapacity, CardLock *lock,
                         std::string *error, bool makeFolder = false);

/* Takes over a lock handed over by a reset: true when fd is open on the
   image at path (the lock goes with the descriptor). */
bool AdoptCardLock(int fd, const std::string &path);

/* The refusal every board prints when its card is in use (with its line end). */
std::string CardInUseMessage(const std::string &program, const std::string &path);

} // namespace simboard

#endif /* SIMCARDIMAGE_H_ */
