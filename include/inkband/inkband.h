/*
 * inkband.h - the public interface of libinkband, the output module that turns
 * rendered raster lines into an inkjet printer's command stream.
 *
 * A rendering host drives one instance per job:
 *
 *   OutputOpen -> OutputInitTwo -> { OutputInitPart ->
 *       { OutputProduceTwo -> OutputComplete }* -> page end -> OutputComplete }*
 *   -> OutputClose
 *
 * The page end is OutputFlush in the first call-order protocol and
 * OutputFormFeed in the second (JobParams.protocol == 1); in the second
 * protocol OutputFlush, called while no page is open, ends the job.
 *
 * Every producing call (OutputProduceTwo, OutputFlush, OutputFormFeed) hands
 * back a ChunkList: the host sends its chunks to the printer in list order,
 * straight from the module's buffers, then calls OutputComplete, after which
 * the chunks are no longer valid.
 *
 * Threads: one call at a time per instance; separate instances share nothing
 * and may be driven from different threads at once.
 *
 * Failures are reported only by return values (StatusCode, whose sign bit
 * marks failure). The module reads no files, keeps no settings, writes no log.
 *
 * This header is valid C99 and C++.
 */
#ifndef INKBAND_INKBAND_H
#define INKBAND_INKBAND_H

#include <stddef.h>
#include <stdint.h>

#define INKBAND_VERSION_MAJOR 1
#define INKBAND_VERSION_MINOR 0
#define INKBAND_VERSION_PATCH 0
#define INKBAND_VERSION_STRING "1.0.0"

#if defined(INKBAND_BUILDING_LIBRARY)
#define INKBAND_API __attribute__((visibility("default")))
#else
#define INKBAND_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Status values
 * ------------------------------------------------------------------------ */

/* Signed 16-bit result of every export; test the sign: negative is failure. */
typedef int16_t StatusCode;

/* The status values are StatusCode constants in C and in C++ alike. */
#ifdef __cplusplus
#define INKBAND_STATUS_CODE(v) static_cast<StatusCode>(v)
#else
#define INKBAND_STATUS_CODE(v) ((StatusCode)(v))
#endif

#define INKBAND_STATUS_OK INKBAND_STATUS_CODE(0)
/* An export failed: no instance in the slot, refused by the call order, bad
 * argument, memory exhausted, or an unusable plane configuration. */
#define INKBAND_STATUS_FAILED INKBAND_STATUS_CODE(-128)
/* OutputOpen succeeded / failed (the failure is 0x0106 with the sign bit). */
#define INKBAND_STATUS_OPEN_OK INKBAND_STATUS_CODE(0x0106)
#define INKBAND_STATUS_OPEN_FAILED INKBAND_STATUS_CODE(0x8106 - 0x10000)
/* OutputProduce refused by the call order. */
#define INKBAND_STATUS_REFUSED INKBAND_STATUS_CODE(-256)
/* Line production or page end ran out of memory while emitting a band. */
#define INKBAND_STATUS_NO_MEMORY INKBAND_STATUS_CODE(-108)

/* ------------------------------------------------------------------------
 * Job words with a meaning of their own
 * ------------------------------------------------------------------------ */

/* The two modes OutputInitTwo accepts; each selects one half of the plane
 * table. */
#define INKBAND_MODE_FIRST 239
#define INKBAND_MODE_SECOND 240
/* JobParams.bandCode that selects bands of 8 rows instead of 16. */
#define INKBAND_BAND_CODE_EIGHT_ROWS 300
/* JobParams.protocol that selects the second protocol (and 8-row bands). */
#define INKBAND_PROTOCOL_SECOND 1

/* ------------------------------------------------------------------------
 * Records that cross the boundary
 * ------------------------------------------------------------------------ */

/* Handle of a module memory block; for the module's fixed blocks it is the
 * block's address. The host keeps the instance's handle in a slot of its own
 * and passes the slot's address to every export. */
typedef void *MemHandle;

/* The host's job parameter block, 232 bytes. The module interprets only the
 * named words; every other byte travels uninterpreted. */
typedef struct JobParams {
  uint16_t mode;              /* 0: not read; the module's copy holds the mode */
  int16_t mediaCode;          /* 2: media code (28, 16, 26, ... or other) */
  uint8_t reserved4[12];      /* 4 */
  int16_t altPlaneSet;        /* 16: 1 selects plane set 1 */
  uint8_t reserved18[4];      /* 18 */
  uint16_t bandCode;          /* 22: 300 selects bands of 8 rows */
  uint8_t reserved24[2];      /* 24 */
  uint16_t protocol;          /* 26: 1 selects the second protocol, 8-row bands */
  uint8_t reserved28[66];     /* 28 */
  int16_t qualityCode;        /* 94: quality code (0, 5, 10, 15 or other) */
  uint8_t reserved96[12];     /* 96 */
  uint16_t fourPlaneOverride; /* 108: non-zero forces four six-level planes */
  uint8_t reserved110[80];    /* 110 */
  uint16_t feedMode;          /* 190: feed mode of each page (1, 2, 10, other) */
  uint8_t reserved192[40];    /* 192 */
} JobParams;

/* One plane's part of a raster line. Pixels are packed from the most
 * significant bit down at the job's bits per pixel. The pixels examined are
 * pixelStart up to, not including, pixelEnd - rightTrim. */
typedef struct PlaneLine {
  const uint8_t *pixelData; /* 0: pixel 0 in the first byte; null: nothing */
  int16_t pixelEnd;         /* 8: one past the last pixel of the line */
  int16_t pixelStart;       /* 10: first pixel examined */
  int16_t rightTrim;        /* 12: pixels before pixelEnd not examined */
  uint8_t reserved14[2];    /* 14 */
} PlaneLine;

#define INKBAND_MAX_PLANES 8

/* One raster line with every active plane. Only the first planeCount entries
 * of planes are read. */
typedef struct RasterLine {
  int32_t lineNumber; /* 0: line within the page, 0 at the top */
  uint8_t reserved4[4];
  PlaneLine planes[INKBAND_MAX_PLANES]; /* 8 */
} RasterLine;

/* One chunk of output: the bytes begin at the first byte of the block. */
typedef struct ChunkEntry {
  MemHandle data; /* 0 */
  int16_t length; /* 8: 1 to 32767 */
  uint8_t reserved10[6];
} ChunkEntry;

/* What a producing call hands back: count entries in the block named by
 * entries (a ChunkEntry array). count is 0 when the call produced no bytes. */
typedef struct ChunkList {
  int16_t count; /* 0 */
  uint8_t reserved2[6];
  MemHandle entries; /* 8: handle (address) of the ChunkEntry array */
} ChunkList;

/* OutputFormFeed hands back the handle of this block; its list field holds
 * the address of the same ChunkList header that OutputFlush hands back. */
typedef struct ResultBlock {
  ChunkList *list;             /* 0 */
  void *singleEntry;           /* 8 */
  MemHandle listHandle;        /* 16 */
  MemHandle singleEntryHandle; /* 24 */
} ResultBlock;

/* ------------------------------------------------------------------------
 * The ten exports
 * ------------------------------------------------------------------------ */

/* Creates an instance and stores its handle in *instanceSlot (null on
 * failure). Returns INKBAND_STATUS_OPEN_OK, or INKBAND_STATUS_OPEN_FAILED when
 * instanceSlot is null or memory ran out; nothing is left allocated then. */
INKBAND_API StatusCode OutputOpen(MemHandle *instanceSlot);

/* Releases the instance and every block hanging from it, in any state, and
 * sets *instanceSlot to null. Does nothing when instanceSlot is null or holds
 * null. Chunks handed out earlier become invalid. */
INKBAND_API void OutputClose(MemHandle *instanceSlot);

/* Does nothing; always INKBAND_STATUS_FAILED. */
INKBAND_API StatusCode OutputInit(void);

/* Steps the call order as a producing call without a line (no output).
 * Returns 0, INKBAND_STATUS_REFUSED when the call order refuses it, or
 * INKBAND_STATUS_FAILED for a null slot. Must be followed by OutputComplete. */
INKBAND_API StatusCode OutputProduce(MemHandle *instanceSlot);

/* Configures the instance for one job, once: mode is 239 or 240; params is
 * the host's 232-byte block (copied). Chooses band height, plane count, bits
 * per pixel and plane coding from the built-in plane table and allocates the
 * job's buffers. Returns 0 or INKBAND_STATUS_FAILED (refused, null argument,
 * bad mode, empty configuration, memory exhausted). Allowed right after
 * OutputOpen; after a failure in the first protocol it may be repeated. */
INKBAND_API StatusCode OutputInitTwo(MemHandle *instanceSlot, const JobParams *params,
                                     uint16_t mode);

/* Starts a page: refreshes the copy of params (its first word kept) and
 * resets the page state; takes the page's feed mode. Returns 0 or
 * INKBAND_STATUS_FAILED (refused by the call order, null argument). */
INKBAND_API StatusCode OutputInitPart(MemHandle *instanceSlot, const JobParams *params);

/* Produces one raster line of the open page. On success stores the handle of
 * the ChunkList header in *result and returns 0; OutputComplete must follow.
 * Returns INKBAND_STATUS_NO_MEMORY when band emission ran out of memory (the
 * page stays open, *result untouched, no OutputComplete expected; a band the
 * line left full goes out first with the next producing call or page end),
 * or INKBAND_STATUS_FAILED when refused, for null arguments, or for a line
 * whose coded row in some plane exceeds 4094 bytes (nothing changed then).
 * A line that runs out of memory on its own band after the call has already
 * emitted an earlier one returns 0 and hands that band over; its own band
 * goes out with the next producing call or page end. */
INKBAND_API StatusCode OutputProduceTwo(MemHandle *instanceSlot, const RasterLine *line,
                                        MemHandle *result);

/* First protocol: ends the page. Second protocol: ends the job while no page
 * is open. Stores the ChunkList header's handle in *result whenever the call
 * order accepted the call, and returns 0, INKBAND_STATUS_NO_MEMORY, or
 * INKBAND_STATUS_FAILED. OutputComplete must follow every accepted call. */
INKBAND_API StatusCode OutputFlush(MemHandle *instanceSlot, MemHandle *result);

/* Second protocol: ends the page (always refused in the first). As
 * OutputFlush, but *result receives the handle of the ResultBlock, whose list
 * field holds the ChunkList header's address. */
INKBAND_API StatusCode OutputFormFeed(MemHandle *instanceSlot, MemHandle *result);

/* Tells the module that the chunks of the last producing call have been sent;
 * releases its overflow buffers. Returns 0 or INKBAND_STATUS_FAILED. */
INKBAND_API StatusCode OutputComplete(MemHandle *instanceSlot);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout checks: these records cross the boundary. */
#if defined(__cplusplus)
#define INKBAND_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define INKBAND_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
INKBAND_STATIC_ASSERT(sizeof(JobParams) == 232, "JobParams is 232 bytes");
INKBAND_STATIC_ASSERT(offsetof(JobParams, mediaCode) == 2, "mediaCode");
INKBAND_STATIC_ASSERT(offsetof(JobParams, altPlaneSet) == 16, "altPlaneSet");
INKBAND_STATIC_ASSERT(offsetof(JobParams, bandCode) == 22, "bandCode");
INKBAND_STATIC_ASSERT(offsetof(JobParams, protocol) == 26, "protocol");
INKBAND_STATIC_ASSERT(offsetof(JobParams, qualityCode) == 94, "qualityCode");
INKBAND_STATIC_ASSERT(offsetof(JobParams, fourPlaneOverride) == 108, "fourPlaneOverride");
INKBAND_STATIC_ASSERT(offsetof(JobParams, feedMode) == 190, "feedMode");
INKBAND_STATIC_ASSERT(sizeof(PlaneLine) == 16, "PlaneLine is 16 bytes");
INKBAND_STATIC_ASSERT(offsetof(PlaneLine, pixelEnd) == 8, "pixelEnd");
INKBAND_STATIC_ASSERT(offsetof(PlaneLine, pixelStart) == 10, "pixelStart");
INKBAND_STATIC_ASSERT(offsetof(PlaneLine, rightTrim) == 12, "rightTrim");
INKBAND_STATIC_ASSERT(offsetof(RasterLine, planes) == 8, "planes");
INKBAND_STATIC_ASSERT(sizeof(ChunkEntry) == 16, "ChunkEntry is 16 bytes");
INKBAND_STATIC_ASSERT(offsetof(ChunkEntry, length) == 8, "length");
INKBAND_STATIC_ASSERT(sizeof(ChunkList) == 16, "ChunkList is 16 bytes");
INKBAND_STATIC_ASSERT(offsetof(ChunkList, entries) == 8, "entries");
INKBAND_STATIC_ASSERT(sizeof(ResultBlock) == 32, "ResultBlock is 32 bytes");
INKBAND_STATIC_ASSERT(offsetof(ResultBlock, singleEntry) == 8, "singleEntry");
INKBAND_STATIC_ASSERT(offsetof(ResultBlock, listHandle) == 16, "listHandle");
INKBAND_STATIC_ASSERT(offsetof(ResultBlock, singleEntryHandle) == 24, "singleEntryHandle");
#undef INKBAND_STATIC_ASSERT

#endif /* INKBAND_INKBAND_H */
