/* Names for code addresses in a fault report (host only): the function and
   offset from the ELF file's symbol table, the source line from binutils'
   addr2line for the file's machine (arm-none-eabi-addr2line for an ARM
   image, addr2line for a host program). */
#ifndef FRONTEND_CODENAMES_H_
#define FRONTEND_CODENAMES_H_

#include <cstdint>
#include <string>

namespace frontend {

/* "FUNCTION+0xOFFSET (FILE:LINE)" for `address` (an address of the file's
   own, as its headers give them) in the ELF file `path`; either half left
   out where the file does not know it. Empty when the file is no ELF, knows
   neither, or the addr2line tool cannot be run: the report then shows the
   raw value alone. A path under the current directory is shown relative to
   it. */
std::string NameCodeAddress(const std::string &path, uint64_t address);

/* The address in the ELF file of this program (or of a library it loaded)
   of code at `address` of this process, where the loader put it at an
   offset (a position-independent program), and that file's path. False
   when no loaded file holds the address. */
bool HostCodeAddress(uint64_t address, std::string *path, uint64_t *fileAddress);

} // namespace frontend

#endif /* FRONTEND_CODENAMES_H_ */
