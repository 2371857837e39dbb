// PDF documents: Ghostscript renders the job's pages to PWG raster at the
// job's size, resolution and colour space, and each page goes through the
// printer's raster callbacks. Honours copies (collated, one rendering each),
// page-ranges and cancel (the page in progress is ended, Ghostscript is
// stopped).
#pragma once

#include <pappl/pappl.h>

namespace inkband::papp {

// pappl_mime_filter_cb_t for application/pdf.
bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *context);

} // namespace inkband::papp
