// The printer's job list (/NAME/jobs, in place of PAPPL's), each job's own
// page (/NAME/job?id=N) and its pictures (/NAME/job-picture?id=N&page=P,
// image/png): the job's ink (ink_store.h) per page and in all, and a
// picture of each page decoded from the stream it sent (job_pictures.h),
// beside the job in the list and on its page.
//
// The list keeps PAPPL's actions (cancel, hold, release), with its session
// token and authorization; PAPPL's "Reprint" is not offered (it needs the
// job's attributes, which PAPPL keeps to itself). PAPPL 1.3.1's list wrote
// job names into the page unescaped; here every name is escaped. Like
// PAPPL's list, the pages and pictures are authorized with
// papplClientHTMLAuthorize (credentials when the server has
// auth-service).
#pragma once

#include <pappl/pappl.h>

namespace inkband::papp {

// From the printer-created callback, before PAPPL adds the printer's pages.
void AddJobPages(pappl_printer_t *printer);

} // namespace inkband::papp
