// The raster callbacks of every printer: a job's pages, line by line, through
// the host library's renderer into libinkband, and the module's stream to the
// printer's device. One libinkband instance per job, so printers print at
// once.
//
// A page the job's ink configuration cannot carry (too wide, another raster
// type or resolution) fails the job before any byte of it reaches the
// device. A cancelled job still ends its page through the page-end export;
// a raster that ends early ends the page the same way and fails the job.
#pragma once

#include <pappl/pappl.h>

namespace inkband::papp {

bool StartRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
bool StartRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned page);
bool WriteRasterLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned y, const unsigned char *line);
bool EndRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                   unsigned page);
bool EndRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

} // namespace inkband::papp
