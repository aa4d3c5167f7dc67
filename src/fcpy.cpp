// File copy. A read error is told from the end of the source by errno, which fread sets only on
// an error, so a copy cut short by a bad sector fails instead of passing for a complete one.
// Only a complete copy gets the source's time and read-only attribute: stamping a partial one
// would make it look good, and making it read-only would stop it from being deleted. A failed
// copy removes its partial output, or, over an existing file, leaves that file as it was; a copy
// that cannot fit over an existing file of the output's name fails before that file is touched.
#include "fcpy.h"

#include "stdio/errno.h"
#include "stdio/stat.h"
#include "stdio/stdio.h"
#include "stdio/unistd.h"
#include "stdlib/stdlib.h"

namespace korvane {

namespace {

// Moves the data; 0 when the whole source reached the output, else -1.
int16_t CopyData(FILE* pIn, FILE* pOut, void* buf, uint16_t bufsize) {
  for (;;) {
    errno = 0;
    uint16_t n = fread(buf, 1, bufsize, pIn);
    if (n == 0) return errno != 0 ? -1 : 0;
    if (fwrite(buf, 1, n, pOut) < n) return -1;
  }
}

void CopyTimeAndReadOnly(const char* infile, const char* outfile) {
  struct stat Status;
  if (stat(infile, &Status) != 0) return;
  utimbuf Times;
  Times.actime = Status.st_atime;
  Times.modtime = Status.st_mtime;
  utime(outfile, &Times);
  if (!(Status.st_mode & mt_S_IWUSR)) chmod(outfile, 0);
}

}  // namespace

int16_t fcpy(const char* infile, const char* outfile, void* buf, uint16_t bufsize) {
  if (bufsize == 0) {
    errno = ENOMEM;
    return -1;
  }
  bool IsBufAllocated = false;
  if (buf == nullptr) {
    buf = malloc(bufsize);
    if (buf == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    IsBufAllocated = true;
  }

  // The output is opened only once the input is open and is known to fit: a source that cannot
  // be read, or that could never be written whole, must not cost an existing file of the
  // output's name. Written over, that file stays on the disk until the copy is whole there,
  // unless the copy fits only in its clusters: then its data goes once the copy has filled the
  // free clusters, its entry staying where it is (a listing of the directory, the one this copy
  // may be called from, still finds it in its place). A failure before that leaves it whole; one
  // after it deletes it as a new file's would be.
  FILE* pIn = fopen(infile, "rb");
  FILE* pOut = nullptr;
  bool IsReplacing = false;
  if (pIn != nullptr) {
    int16_t Room = _canreplace(outfile, static_cast<uint32_t>(_fsize(pIn)));
    IsReplacing = Room >= 0 && access(outfile, 0) == 0;
    if (Room >= 0) pOut = fopen(outfile, "wb");
    if (pOut != nullptr && Room == 1 && _fgiveupold(pOut) != 0) {
      _fabandon(pOut);
      pOut = nullptr;
    }
  }
  int16_t Result = -1;
  if (pIn != nullptr && pOut != nullptr) Result = CopyData(pIn, pOut, buf, bufsize);

  if (pIn != nullptr) fclose(pIn);
  if (pOut != nullptr) {
    // The last sector of the output, and for a replacement its FAT and entry, are written at
    // close: a failure there is a failed copy, and a replaced file is then as it was. A copy
    // that failed before is given up, which leaves a replaced file as it was too, unless its
    // data has already been given up.
    bool IsOldKept = IsReplacing && _foldgone(pOut) == 0;
    if (Result != 0)
      _fabandon(pOut);
    else if (fclose(pOut) != 0)
      Result = -1;
    if (Result == 0)
      CopyTimeAndReadOnly(infile, outfile);
    else if (!IsOldKept)
      unlink(outfile);
  }
  if (IsBufAllocated) free(buf);
  return Result;
}

}  // namespace korvane
