/* A complete host in C99, written against the public headers alone: it asks
 * the configuration contract which planes the "fast" quality on plain media
 * has, prints one page of them with one diagonal per ink, and sends each
 * chunk list to a file (or only counts it) before OutputComplete. Built and
 * run as a test; the README shows it as the way to drive the library.
 *
 *   minimal_host [OUT.prn]
 */
#include <stdio.h>
#include <string.h>

#include "inkband/inkband.h"
#include "inkband/inkband_config.h"

enum { kWidth = 1024, kHeight = 200 };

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

/* Sets pixel x of a row to value 1, pixels packed from the most significant
 * bit down. */
static void SetPixel(uint8_t *row, int x, int bitsPerPixel) {
  const int bit = x * bitsPerPixel;
  row[bit / 8] |= (uint8_t)(1u << (8 - bitsPerPixel - bit % 8));
}

int main(int argc, char **argv) {
  InkbandJobSelection selection;
  InkbandJobConfig config;
  memset(&selection, 0, sizeof selection);
  selection.mode = INKBAND_MODE_FIRST;
  selection.mediaCode = InkbandMediaCodeOf(InkbandMediaClassByName("plain"));
  selection.qualityCode = InkbandQualityCodeOf(InkbandQualityClassByName("fast"));
  if (InkbandConfigOf(&selection, &config) != 0 || config.widestLine < kWidth)
    return 1;

  FILE *out = argc > 1 ? fopen(argv[1], "wb") : NULL;
  static uint8_t pixels[INKBAND_MAX_PLANES][kWidth * 4 / 8];
  const size_t rowBytes = ((size_t)kWidth * config.bitsPerPixel + 7) / 8;
  MemHandle instance = NULL;
  MemHandle result = NULL;
  JobParams params;
  long bytes = 0;

  if (OutputOpen(&instance) != INKBAND_STATUS_OPEN_OK)
    return 1;
  memset(&params, 0, sizeof params);
  params.mediaCode = selection.mediaCode;
  params.qualityCode = selection.qualityCode;
  if (OutputInitTwo(&instance, &params, selection.mode) != INKBAND_STATUS_OK ||
      OutputInitPart(&instance, &params) != INKBAND_STATUS_OK) {
    OutputClose(&instance);
    return 1;
  }

  for (int32_t y = 0; y < kHeight; ++y) {
    RasterLine line;
    memset(&line, 0, sizeof line);
    line.lineNumber = y;
    for (int p = 0; p < config.planeCount; ++p) {
      memset(pixels[p], 0, rowBytes);
      SetPixel(pixels[p], (y * 4 + p * 64) % kWidth, config.bitsPerPixel);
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

  printf("minimal_host: %ld bytes for %d lines of %d planes (%s)\n", bytes, kHeight,
         config.planeCount, config.colorSet);
  return bytes > 0 && instance == NULL ? 0 : 1;
}
