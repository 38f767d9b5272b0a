# Post-link check of a K60F flash image: refuses an image whose flash
# configuration field would secure the part or disable mass erase. FSEC is
# the byte at 0x40C; SEC (bits 1:0) other than 10b secures the part (the
# firmware's field leaves it unsecured, FSEC 0x7E), and MEEN (bits 5:4) = 10b
# disables mass erase, the only way back from a secured part: together they
# would lock it for good.
#   cmake -DIMAGE=orvanel-k60f.bin [-DREMOVE="files"] -P k60f-flash-config.cmake
# A refused image's files (REMOVE: the ELF and the flash files) are deleted,
# so the next build links and checks again instead of keeping them.
if(NOT DEFINED IMAGE)
  message(FATAL_ERROR "k60f flash configuration check: IMAGE (the .bin file) not given")
endif()
if(NOT EXISTS "${IMAGE}")
  message(FATAL_ERROR "k60f flash configuration check: ${IMAGE} does not exist")
endif()
file(SIZE "${IMAGE}" size)
if(size LESS 1040)
  message(FATAL_ERROR "${IMAGE}: ${size} bytes, too short to hold the flash configuration field at 0x400..0x40F")
endif()
file(READ "${IMAGE}" fsec_hex OFFSET 1036 LIMIT 1 HEX)
math(EXPR fsec "0x${fsec_hex}")
math(EXPR sec "${fsec} & 3")
math(EXPR meen "(${fsec} >> 4) & 3")
set(why "")
if(NOT sec EQUAL 2)
  set(why "would secure the part")
endif()
if(meen EQUAL 2)
  if(why)
    set(why "${why} with mass erase disabled: it could never be programmed again")
  else()
    set(why "would disable mass erase")
  endif()
endif()
if(why)
  if(DEFINED REMOVE)
    file(REMOVE ${REMOVE})
  endif()
  message(FATAL_ERROR "${IMAGE}: FSEC 0x${fsec_hex} at 0x40C ${why}. "
    "Refused (an unsecured part with mass erase allowed needs SEC = 10b and MEEN other than 10b, e.g. FSEC 0xFE or 0x7E).")
endif()
message(STATUS "${IMAGE}: flash configuration FSEC 0x${fsec_hex} accepted")
