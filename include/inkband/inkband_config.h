/*
 * inkband_config.h - the job configurations of libinkband, for hosts.
 *
 * Which planes a job gets (their inks, levels, bits per pixel and packing)
 * and how wide its lines may be follow from the mode, the media and quality
 * codes, the plane set and the four-plane override of JobParams. This header
 * answers those questions from the same plane table the module is built from,
 * through libinkband_config (the module itself keeps its ten exports).
 *
 * Media and quality codes also have names, so that a user or an IPP client
 * can say "plain" or "draft" instead of 0 or 20.
 *
 * This header is valid C99 and C++.
 */
#ifndef INKBAND_INKBAND_CONFIG_H
#define INKBAND_INKBAND_CONFIG_H

#include <stdint.h>

#if defined(INKBAND_BUILDING_CONFIG_LIBRARY)
#define INKBAND_CONFIG_API __attribute__((visibility("default")))
#else
#define INKBAND_CONFIG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Most planes a job can have; the same bound as the module's RasterLine. */
#define INKBAND_CONFIG_MAX_PLANES 8

/* Media classes 0..17 and quality classes 0..4 of the plane table. */
#define INKBAND_MEDIA_CLASS_COUNT 18
#define INKBAND_QUALITY_CLASS_COUNT 5

/* The longest coded row the module stores; a longer one refuses the line. */
#define INKBAND_MAX_CODED_ROW 4094

/* How a plane's pixels reach PackBits. */
typedef enum InkbandPlaneCoding {
  INKBAND_CODING_PLAIN = 0,      /* the host's bytes as they are */
  INKBAND_CODING_FIVE_LEVEL = 1, /* 4-bit pixels of 5 levels, three bytes packed into two */
  INKBAND_CODING_SIX_LEVEL = 2   /* 4-bit pixels of 6 levels, three bytes packed into two */
} InkbandPlaneCoding;

/* What a host chooses; the same words as in JobParams. */
typedef struct InkbandJobSelection {
  uint16_t mode;             /* 239 or 240 */
  int16_t mediaCode;         /* any code; unknown codes are media class 0 */
  int16_t qualityCode;       /* any code; unknown codes are quality class 4 */
  uint8_t planeSet;          /* as JobParams.altPlaneSet: only 1 selects plane set 1 */
  uint8_t fourPlaneOverride; /* non-zero as JobParams.fourPlaneOverride */
} InkbandJobSelection;

typedef struct InkbandPlaneInfo {
  char ink;             /* C M Y K c m R G (c, m: light cyan and magenta); '-' blank */
  uint8_t levelCount;   /* 2, 5, 6, 9 or 16: pixel values 0 .. levelCount - 1 */
  uint8_t bitsPerPixel; /* 1, 2 or 4; pixels packed from the most significant bit */
  uint8_t coding;       /* InkbandPlaneCoding */
} InkbandPlaneInfo;

typedef struct InkbandJobConfig {
  uint8_t mediaClass;   /* 0 .. INKBAND_MEDIA_CLASS_COUNT - 1 */
  uint8_t qualityClass; /* 0 .. INKBAND_QUALITY_CLASS_COUNT - 1 */
  uint8_t planeCount;   /* 1 .. INKBAND_CONFIG_MAX_PLANES */
  uint8_t bitsPerPixel; /* shared by every plane */
  int32_t widestLine;   /* pixels: every line this wide or narrower fits a row slot */
  char colorSet[INKBAND_CONFIG_MAX_PLANES + 1]; /* the printer's colour set, e.g. "CMYKcm" */
  char reserved[3];
  InkbandPlaneInfo planes[INKBAND_CONFIG_MAX_PLANES]; /* planeCount entries, in plane order */
} InkbandJobConfig;

/* Fills *config with the planes the module sets up for *selection.
 * Returns 0, or -1 (and leaves *config untouched) for a null argument, a mode
 * other than 239 and 240, or a selection whose configuration is empty: the
 * module's OutputInitTwo refuses exactly those. */
INKBAND_CONFIG_API int InkbandConfigOf(const InkbandJobSelection *selection,
                                       InkbandJobConfig *config);

/* The classes the module maps the codes to. */
INKBAND_CONFIG_API int InkbandMediaClassOf(int16_t mediaCode);
INKBAND_CONFIG_API int InkbandQualityClassOf(int16_t qualityCode);

/* The canonical code and the name of each class ("plain", "draft", ...), or
 * null for a class out of range. Names are IPP keywords: [a-z0-9-]. */
INKBAND_CONFIG_API int16_t InkbandMediaCodeOf(int mediaClass);
INKBAND_CONFIG_API const char *InkbandMediaName(int mediaClass);
INKBAND_CONFIG_API int16_t InkbandQualityCodeOf(int qualityClass);
INKBAND_CONFIG_API const char *InkbandQualityName(int qualityClass);

/* A media or quality given by name or by decimal code: the class, or -1 for a
 * text that is neither a name nor a code of the table. A code that the table
 * maps to a class only as "any other value" (a typo such as 2) is refused. */
INKBAND_CONFIG_API int InkbandMediaClassByName(const char *text);
INKBAND_CONFIG_API int InkbandQualityClassByName(const char *text);

#ifdef __cplusplus
} /* extern "C" */
#endif

#if defined(__cplusplus)
#define INKBAND_CONFIG_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define INKBAND_CONFIG_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
INKBAND_CONFIG_STATIC_ASSERT(sizeof(InkbandJobSelection) == 8, "selection layout");
INKBAND_CONFIG_STATIC_ASSERT(sizeof(InkbandPlaneInfo) == 4, "plane info layout");
INKBAND_CONFIG_STATIC_ASSERT(sizeof(InkbandJobConfig) == 52, "job config layout");
#undef INKBAND_CONFIG_STATIC_ASSERT

#endif /* INKBAND_INKBAND_CONFIG_H */
