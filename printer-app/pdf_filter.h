// PDF documents: Ghostscript renders the job's pages to PWG raster at the
// job's size, resolution and colour space, and each page goes through the
// printer's raster callbacks. Honours copies (collated, one rendering each),
// page-ranges and cancel (the page in progress is ended, Ghostscript is
// stopped within a second). Ghostscript runs within the server's limits
// (ghostscript_limits.h): a page that takes it longer, or a document that
// needs more memory, fails the job with that reason.
#pragma once

#include <pappl/pappl.h>

#include "host/ghostscript.h"

namespace inkband::papp {

// pappl_mime_filter_cb_t for application/pdf; context: the
// host::GhostscriptLimits to run under (null: the server's).
bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *context);

// Adds the PDF filter to the system, Ghostscript run under the server's
// limits.
void AddPdfFilter(pappl_system_t *system, const host::GhostscriptLimits &limits);

} // namespace inkband::papp
