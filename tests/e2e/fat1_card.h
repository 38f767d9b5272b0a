/* Card images for the FAT end-to-end tests, made and judged by real peers:
   mkfs.fat formats, mtools puts and lists files, fsck.fat checks. */
#ifndef FAT1CARD_H_
#define FAT1CARD_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace e2e {

/* Runs a shell command; its standard output and error, and the exit status. */
std::string RunTool(const std::string &command, int *status = nullptr);
/* A file's bytes, whole ("" when it cannot be read). */
std::string FileBytes(const std::string &path);
/* The 512-byte sectors in which two images differ, for a failure message;
   "" when they are the same. */
std::string ChangedSectors(std::string_view a, std::string_view b);

class CardImage {
public:
  /* A new image of sizeMiB in a private temporary directory, formatted by
     mkfs.fat with extra options (for example "-F 32"). Sparse. */
  explicit CardImage(uint64_t sizeMiB, const std::string &mkfsOptions = "");
  ~CardImage();
  CardImage(const CardImage &) = delete;
  CardImage &operator=(const CardImage &) = delete;

  const std::string &Path() const { return path_; }
  /* The image file, whole. */
  std::string Bytes() const { return FileBytes(path_); }
  /* Overwrites the image's bytes from offset `at` on with `bytes`. */
  void Patch(size_t at, const std::string &bytes);

  void Mkdir(const std::string &dir);                             // "SUB" or "SUB/DEEP"
  void Put(const std::string &name, const std::string &contents); // "SUB/A.TXT"
  /* Contents of a file as mtools reads it; *found false when it is missing. */
  std::string Get(const std::string &name, bool *found = nullptr);
  /* Every path on the card, one a line, as "mdir -b -/" lists them. */
  std::string Tree();
  /* fsck.fat -n finds the volume clean; its report in *report. */
  bool Clean(std::string *report);

private:
  std::string Mtools(const std::string &args, int *status = nullptr);
  std::string dir_;
  std::string path_;
};

} // namespace e2e

#endif /* FAT1CARD_H_ */
