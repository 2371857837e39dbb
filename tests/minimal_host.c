/* A complete host in C99, written against the public header alone: one job,
 * one page of four one-bit planes (CMYK), each chunk list sent to a file (or
 * only counted) before OutputComplete. Built and run as a test; the README
 * shows it as the way to drive the library.
 *
 *   minimal_host [OUT.prn]
 */
#include <stdio.h>
#include <string.h>

#include "inkband/inkband.h"

enum { kWidth = 1024, kHeight = 200, kPlanes = 4 };

/* Sends every chunk of the list, in order. Returns the bytes sent. */
static long SendChunks(MemHandle listHandle, FILE *out) {
  const ChunkList *list = (const ChunkList *)listHandle;
  const ChunkEntry *entries = (const ChunkEntry *)list->entries;
  long sent = 0;
  for (int i = 0; i < list->count; ++i) {
    if (out != NULL)
      fwrite(entries[i].data, 1, (size_t)entries[i].length, out);
    sent += entries[i].length;
  }
  return sent;
}

int main(int argc, char **argv) {
  FILE *out = argc > 1 ? fopen(argv[1], "wb") : NULL;
  static uint8_t pixels[kPlanes][kWidth / 8];
  MemHandle instance = NULL;
  MemHandle result = NULL;
  JobParams params;
  long bytes = 0;

  if (OutputOpen(&instance) != INKBAND_STATUS_OPEN_OK)
    return 1;
  memset(&params, 0, sizeof params);
  params.mediaCode = 0;    /* plain media */
  params.qualityCode = 15; /* four planes of one bit per pixel */
  if (OutputInitTwo(&instance, &params, 239) != INKBAND_STATUS_OK ||
      OutputInitPart(&instance, &params) != INKBAND_STATUS_OK) {
    OutputClose(&instance);
    return 1;
  }

  for (int32_t y = 0; y < kHeight; ++y) {
    RasterLine line;
    memset(&line, 0, sizeof line);
    line.lineNumber = y;
    for (int p = 0; p < kPlanes; ++p) {
      memset(pixels[p], 0, sizeof pixels[p]);
      const int x = (y * 4 + p * 64) % kWidth; /* one diagonal per ink */
      pixels[p][x / 8] = (uint8_t)(0x80 >> (x % 8));
      line.planes[p].pixelData = pixels[p];
      line.planes[p].pixelStart = 0;
      line.planes[p].pixelEnd = kWidth;
    }
    if (OutputProduceTwo(&instance, &line, &result) != INKBAND_STATUS_OK)
      break;
    bytes += SendChunks(result, out);
    OutputComplete(&instance);
  }

  /* The page end hands over the last, partial band. */
  if (OutputFlush(&instance, &result) == INKBAND_STATUS_OK)
    bytes += SendChunks(result, out);
  OutputComplete(&instance);
  OutputClose(&instance);
  if (out != NULL)
    fclose(out);

  printf("minimal_host: %ld bytes for %d lines of %d planes\n", bytes, kHeight, kPlanes);
  return bytes > 0 && instance == NULL ? 0 : 1;
}
