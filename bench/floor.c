/* The floor of TYPE: what showing a file costs with no file system work at all. It maps the
 * image, and writes each run of the file's sectors to standard output with one write call.
 * bench.py finds the runs (byte offsets in the image and lengths) and passes them as
 * arguments: floor IMAGE OFFSET:LENGTH ...
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: floor IMAGE OFFSET:LENGTH ...\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  const char* image = mmap(NULL, st.st_size, PROT_READ, MAP_SHARED, fd, 0);
  if (image == MAP_FAILED) {
    perror("mmap");
    return 1;
  }
  for (int i = 2; i < argc; i++) {
    char* colon;
    unsigned long long offset = strtoull(argv[i], &colon, 10);
    unsigned long long length = strtoull(colon + 1, NULL, 10);
    if (*colon != ':' || offset + length > (unsigned long long)st.st_size) {
      fprintf(stderr, "floor: bad run %s\n", argv[i]);
      return 2;
    }
    /* One call a run; a pipe may take it in parts, and the rest goes on from where it stopped. */
    while (length) {
      ssize_t n = write(1, image + offset, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        perror("write");
        return 1;
      }
      offset += n;
      length -= n;
    }
  }
  return 0;
}
