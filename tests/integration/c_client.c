/* A client of the C interface written in C, as a C caller of another
 * compiler or runtime would write it: it fetches the address given on its
 * command line, prints the status and the body, and releases the body with
 * VelmoBrowserFreeBuffer (never free(): the buffer is not malloc's). */
#include <stdio.h>

#include "velmo/VelmoBrowser.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: c_client HOST/PATH\n", stderr);
    return 2;
  }
  unsigned char* body = NULL;
  uint32_t length = 0;
  uint32_t status = 0;
  const int32_t result = VelmoBrowserGetFileFromNet(argv[1], &body, &length, &status);
  printf("result %ld status %lu length %lu\n", (long)result, (unsigned long)status,
         (unsigned long)length);
  if (body != NULL) fwrite(body, 1, length, stdout);
  VelmoBrowserFreeBuffer(body);
  VelmoBrowserFreeBuffer(NULL); /* does nothing */
  return result == 0 ? 0 : 1;
}
