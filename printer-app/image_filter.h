// PNG and JPEG documents, decoded by the application itself: each image is
// read row by row through the host library's readers, placed on the page as
// PAPPL places images (print-scaling, centred; see image_placement.h),
// resampled on the fly and handed to the printer's raster callbacks, a copy
// at a time. Memory stays a few rows of the image and the renderer's band,
// whatever the image's size or how many printers print at once (interlaced
// PNG and progressive JPEG, which their formats make whole, up to
// kMaxWholeImageBytesPerJob each).
//
// Every document is judged by its content, not the format the client gave:
// a JPEG sent as image/png prints as JPEG, a PDF as PDF; anything else is
// refused at once with a reason a person reads and document-format-error.
// An image that cannot be decoded (a file cut short) ends the page begun
// through the page-end export, so the printer gets a well-formed stream, and
// fails the job with the decoder's reason. Cancel stops within a line.
//
// Images are printed upright: rotating one needs it whole, so
// orientation-requested is not honoured for them.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>

namespace inkband::papp {

// The most an image read whole may take in memory, per job.
inline constexpr size_t kMaxWholeImageBytesPerJob = size_t{64} << 20;

// Registers the image filters in place of PAPPL's own (see the .cpp for
// why). Call before papplSystemRun, after papplSystemCreate.
void RegisterImageFilters(pappl_system_t *system);

// pappl_mime_filter_cb_t for image/png and image/jpeg.
bool PrintImageDocument(pappl_job_t *job, pappl_device_t *device, void *context);

// pappl_pr_printfile_cb_t for application/octet-stream (documents whose
// type PAPPL could not tell): printed by their content when that is PDF,
// PNG or JPEG, else refused with the reason.
bool PrintByContent(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

} // namespace inkband::papp
