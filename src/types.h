// Types shared by every layer of the system: the engine's result code, the shared enumerations
// and the C library's errno codes. Widths are those of the 16-bit PC on both platforms: an `int`
// of the system is int16_t, `unsigned` is uint16_t, `long` is int32_t.
#ifndef KORVANE_TYPES_H
#define KORVANE_TYPES_H

#include <cstddef>
#include <cstdint>

namespace korvane {

// The engine's result code. ior_ERR_IO is a transfer the device refused or failed (or a write to
// a volume that is never written); ior_ERR_CORRUPT is damage the engine found on the disk itself:
// a link or a cluster number out of range, a loop, a layout that contradicts itself, a directory
// that breaks its rules. ior_ERR_IO, ior_ERR_CORRUPT and ior_ERR_MEDIA_CHANGED are permanent: an
// open file or a directory cursor that meets one stays failed until it is set up again.
enum tIORes : int16_t {
  ior_OK = 0,
  ior_FILE_FOUND = 1,
  ior_DIR_FOUND = 2,
  ior_NOT_FOUND = 3,
  ior_NO_MORE_FILES = 4,
  ior_ALREADY_EXISTS = 5,
  ior_BAD_NAME = 6,
  ior_PROHIBITED = 7,
  ior_NO_SPACE = 8,
  ior_NO_MEM = 9,
  ior_ARGUMENT_OUT_OF_RANGE = 10,
  ior_INVALID_ARGUMENT = 11,
  ior_ERR_IO = 12,
  ior_ERR_MEDIA_CHANGED = 13,
  ior_ERR_CORRUPT = 14,
};

enum tFATType : int16_t { ft_UNKNOWN = 0, ft_FAT12 = 1, ft_FAT16 = 2, ft_FAT32 = 3 };

enum tFATDirEntryAttribute : int16_t {
  dea_READ_ONLY = 1,
  dea_HIDDEN = 2,
  dea_SYSTEM = 4,
  dea_VOLUME_ID = 8,
  dea_DIRECTORY = 16,
  dea_ARCHIVE = 32,
  dea_LONG_NAME = 15,  // the attribute value that marks a long-name entry
};

enum tFileOpenMode : int16_t {
  fom_FAIL_IF_NOT_EXIST = 1,
  fom_CREATE_IF_NOT_EXIST = 2,
  fom_TRUNCATE_IF_EXIST = 4,
  fom_OPEN_FOR_WRITE = 8,
};

enum tModeT : int16_t { mt_S_IXUSR = 64, mt_S_IWUSR = 128, mt_S_IRUSR = 256, mt_S_IRWXU = 448 };

enum tAccessMode : int16_t { am_F_OK = 0, am_X_OK = 1, am_W_OK = 2, am_R_OK = 4 };

// errno codes of the system's C library; -1 stands for an engine result without a code of its own.
// Host programs that include a host C header first get its macros of the same names; the system's
// values win from here on.
#undef ENOENT
#undef EACCES
#undef ENOMEM
#undef ENODEV
#undef EINVAL
#undef ERANGE
#undef EEXIST
enum : int16_t {
  ENOENT = 2,
  EACCES = 5,
  ENOMEM = 8,
  ENODEV = 15,
  EINVAL = 19,
  ERANGE = 34,
  EEXIST = 35,
};

}  // namespace korvane

#endif
