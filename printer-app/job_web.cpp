// The job list, the job pages and the pictures.
#include "job_web.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "ink_store.h"
#include "job_pictures.h"
#include "web_form.h"

namespace inkband::papp {
namespace {

// Serves three web resources for each printer: the job list, a page for one job and the PNG
// picture of one of its pages. AddJobPages registers the callbacks with a key that PrinterOf turns
// back into the printer; each callback then asks for authorization before it reads the form. What
// PAPPL knows of a job is copied into a JobRow, while ink counts and pictures come from the
// InkStore by printer and job number, and may be absent. The HTML pages only link to pictures; the
// browser fetches each one through PicturePage.
constexpr int kJobsPerPage = 20;

// A copy of what the pages show of a job, so the HTML is written from one reading of it and no job
// pointer is kept while the list is sent.
struct JobRow {
  int id = 0;
  std::string name, owner, message;
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  int pages = 0;
  // Kept beside the state because a job told to cancel can still be processing for a while;
  // PutActions then hides the Cancel button.
  bool canceled = false;
};

JobRow RowOf(pappl_job_t *job) {
  JobRow row;
  row.id = papplJobGetID(job);
  const char *name = papplJobGetName(job);
  const char *owner = papplJobGetUsername(job);
  const char *message = papplJobGetMessage(job);
  // PAPPL may return null for these, and a std::string cannot be built from null.
  row.name = name ? name : "";
  row.owner = owner ? owner : "";
  row.message = message ? message : "";
  row.state = papplJobGetState(job);
  row.pages = papplJobGetImpressionsCompleted(job);
  row.canceled = papplJobIsCanceled(job);
  return row;
}

const char *StateName(ipp_jstate_t state) {
  switch (state) {
  case IPP_JSTATE_PENDING:
    return "pending";
  case IPP_JSTATE_HELD:
    return "held";
  case IPP_JSTATE_PROCESSING:
    return "printing";
  case IPP_JSTATE_STOPPED:
    return "stopped";
  case IPP_JSTATE_CANCELED:
    return "canceled";
  case IPP_JSTATE_ABORTED:
    return "aborted";
  case IPP_JSTATE_COMPLETED:
    return "completed";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a state is left out.
  return "unknown";
}

// The buffer ends with this call, so the path goes back as a string. Callers that take c_str() of
// the result use it within the same full expression, while the temporary still lives.
std::string PathOf(pappl_printer_t *printer, const char *sub) {
  char path[1024];
  papplPrinterGetPath(printer, sub, path, sizeof path);
  return path;
}

// A null status, as on a plain GET of the list, writes no banner.
void Banner(pappl_client_t *client, const char *status) {
  if (status)
    papplClientHTMLPrintf(client,
                          "      <div class=\"row\"><div class=\"col-12\"><div "
                          "class=\"banner\">%s</div></div></div>\n",
                          status);
}

// "C 12.5%, M 3.1%" of the sheets' pixels, and millilitres when configured.
void PutInkSummary(pappl_client_t *client, const std::vector<stream::PlaneInk> &planes,
                   uint64_t pixels) {
  const stream::DropVolumes &volumes = InkStore::Get().Volumes();
  bool first = true;
  for (const stream::PlaneInk &plane : planes) {
    papplClientHTMLPrintf(client, "%s%c %.2f%%", first ? "" : ", ", plane.ink,
                          100.0 * stream::CoverageOf(plane, pixels));
    // Without a known volume the optional is empty and the plane shows its percentage alone.
    if (const std::optional<double> ml = stream::MillilitresOf(plane, volumes))
      papplClientHTMLPrintf(client, " (%.4f ml)", *ml);
    first = false;
  }
}

// The sum over all pages is the base for the job's total coverage: two sheets of 1000 x 2000
// pixels give 4,000,000, so a plane filling one of them counts as half.
uint64_t PixelsOf(const JobInkRecord &record) {
  uint64_t pixels = 0;
  // Widened before multiplying, since the product of two ints can overflow: 50000 x 50000 is
  // 2,500,000,000, above INT32_MAX.
  for (const PageInkRecord &page : record.pages)
    pixels += static_cast<uint64_t>(page.sheet.width) * static_cast<uint64_t>(page.sheet.height);
  return pixels;
}

void PutPicture(pappl_client_t *client, pappl_printer_t *printer, const JobInkRecord &record,
                int page, const char *cls) {
  // page counts from 1 and must lie within record.pages, because the index is not checked here.
  // Both callers stay within record.pictures, which therefore must not exceed the number of pages.
  const PageSheet &sheet = record.pages[static_cast<size_t>(page - 1)].sheet;
  int w = 0, h = 0;
  // The size is worked out from the sheet with the pictures' own rule, so the browser can lay out
  // the page before the image arrives and no file is opened here.
  PictureSizeOf(sheet.width, sheet.height, &w, &h);
  papplClientHTMLPrintf(client,
                        "<img class=\"%s\" src=\"%s?id=%d&amp;page=%d\" width=\"%d\" "
                        "height=\"%d\" alt=\"Page %d\" style=\"border: 1px solid #888; "
                        "background: #fff;\">",
                        cls, PathOf(printer, "job-picture").c_str(), record.jobId, page, w, h,
                        page);
}

// PAPPL's job actions, from the list's forms.
const char *Act(pappl_client_t *client, pappl_printer_t *printer) {
  cups_option_t *form = nullptr;
  const int count = papplClientGetForm(client, &form);
  const char *status = nullptr;
  long id = 0;
  pappl_job_t *job = nullptr;
  // Points into the form's memory, as does the view made from it below, so the form is freed only
  // after the last use.
  const char *action = cupsGetOption("action", count, form);
  if (count == 0)
    status = "Invalid form data.";
  else if (!papplClientIsValidForm(client, count, form))
    status = "Invalid form submission.";
  else if (!FormInteger(cupsGetOption("job-id", count, form), 1, INT32_MAX, &id) ||
           !(job = papplPrinterFindJob(printer, static_cast<int>(id))))
    status = "Invalid job ID.";
  else if (!action)
    status = "Missing action.";
  else {
    // The order of the checks above matters: the form's validity is settled before a job is looked
    // up, and only a chain that passed them all gets here, with job and action both non-null.
    const std::string_view what = action;
    // Hold and release record who asked; without a signed-in user the name is "guest".
    const char *user = papplClientGetUsername(client);
    if (!user || !*user)
      user = "guest";
    if (what == "cancel-job") {
      // papplJobCancel returns no result, so the message is the same whatever state the job was
      // in.
      papplJobCancel(job);
      status = "Job canceled.";
    } else if (what == "hold-job") {
      // "indefinite" with no time holds the job until someone releases it.
      status = papplJobHold(job, user, "indefinite", 0) ? "Job held." : "The job cannot be held.";
    } else if (what == "release-job") {
      status = papplJobRelease(job, user) ? "Job released." : "The job cannot be released.";
    } else {
      status = "Unknown action.";
    }
  }
  // The status texts are string literals, so the one returned outlives the form.
  cupsFreeOptions(count, form);
  return status;
}

void PutActions(pappl_client_t *client, const std::string &jobs, const JobRow &row) {
  // IPP numbers the job states so that canceled, aborted and completed come last; a state below
  // canceled means the job is not finished.
  const bool active = row.state < IPP_JSTATE_CANCELED && !row.canceled;
  struct Button {
    const char *action, *label;
    bool shown;
  };
  // A pending job gets Cancel and Hold, a held one Cancel and Release, a printing one Cancel
  // alone, and a finished one no button.
  const Button buttons[] = {
      {"cancel-job", "Cancel Job", active},
      {"hold-job", "Hold Job", row.state == IPP_JSTATE_PENDING},
      {"release-job", "Release Job", row.state == IPP_JSTATE_HELD},
  };
  for (const Button &b : buttons) {
    if (!b.shown)
      continue;
    // Opens the form and adds the hidden token that papplClientIsValidForm checks in Act; the
    // closing tag is in the text printed next. Each button has a form of its own, so a click sends
    // exactly one action and job number.
    papplClientHTMLStartForm(client, jobs.c_str(), false);
    papplClientHTMLPrintf(client,
                          "<input type=\"hidden\" name=\"action\" value=\"%s\"><input "
                          "type=\"hidden\" name=\"job-id\" value=\"%d\"><input type=\"submit\" "
                          "value=\"%s\"></form>",
                          b.action, row.id, b.label);
  }
}

// The first job's index in the list, from a GET's job-index (1 unless given).
long FirstJobIndex(pappl_client_t *client) {
  long first = 1;
  cups_option_t *form = nullptr;
  const int count = papplClientGetForm(client, &form);
  // A missing or malformed index is no error: first is set back to 1, whatever FormInteger left in
  // it.
  if (!FormInteger(cupsGetOption("job-index", count, form), 1, INT32_MAX, &first))
    first = 1;
  cupsFreeOptions(count, form);
  return first;
}

std::vector<JobRow> JobRowsFrom(pappl_printer_t *printer, long first) {
  std::vector<JobRow> rows;
  // The index counts from 1. The lambda captures nothing so that it can serve as PAPPL's C
  // callback, and the rows reach it through the data pointer. The cast to int loses nothing, as
  // FirstJobIndex allows at most INT32_MAX.
  papplPrinterIterateAllJobs(
      printer,
      [](pappl_job_t *job, void *out) {
        static_cast<std::vector<JobRow> *>(out)->push_back(RowOf(job));
      },
      &rows, static_cast<int>(first), kJobsPerPage);
  return rows;
}

// Links to the list's other pages when the jobs fill more than one.
void PutPager(pappl_client_t *client, pappl_printer_t *printer, const std::string &jobs,
              long first) {
  const int total = papplPrinterGetNumberOfJobs(printer);
  if (total <= kJobsPerPage)
    return;
  papplClientHTMLPuts(client, "<div class=\"pager\">");
  // Pages start at jobs 1, 21, 41 and so on, so 45 jobs give three entries. The current page is
  // plain text only when first is exactly such a start; a job-index of 5 leaves every entry a
  // link.
  for (int start = 1, n = 1; start <= total; start += kJobsPerPage, ++n)
    if (start == first)
      papplClientHTMLPrintf(client, " %d", n);
    else
      papplClientHTMLPrintf(client, " <a class=\"btn\" href=\"%s?job-index=%d\">%d</a>",
                            jobs.c_str(), start, n);
  papplClientHTMLPuts(client, "</div>\n");
}

void PutJobRow(pappl_client_t *client, pappl_printer_t *printer, const JobRow &row,
               const std::string &jobs, const std::string &jobPage) {
  // A job without a record still gets its row, with the picture and ink cells empty.
  const std::optional<JobInkRecord> record =
      InkStore::Get().RecordOf(papplPrinterGetID(printer), row.id);
  papplClientHTMLPrintf(client, "            <tr data-job-id=\"%d\"><td>", row.id);
  // Having a record does not mean having a picture: the count can be 0, and then there is no page
  // 1 to link to.
  if (record && record->pictures > 0) {
    papplClientHTMLPrintf(client, "<a href=\"%s?id=%d\">", jobPage.c_str(), row.id);
    PutPicture(client, printer, *record, 1, "job-thumbnail");
    papplClientHTMLPuts(client, "</a>");
  }
  papplClientHTMLPrintf(client, "</td><td>%d</td><td><a href=\"%s?id=%d\">", row.id,
                        jobPage.c_str(), row.id);
  // Name and owner are text from the client, so they are escaped before they go into the HTML; a
  // length of 0 means the whole string.
  papplClientHTMLEscape(client, row.name.c_str(), 0);
  papplClientHTMLPuts(client, "</a></td><td>");
  papplClientHTMLEscape(client, row.owner.c_str(), 0);
  papplClientHTMLPrintf(client, "</td><td>%d</td><td>%s</td><td>", row.pages, StateName(row.state));
  if (record)
    PutInkSummary(client, TotalOf(*record), PixelsOf(*record));
  papplClientHTMLPuts(client, "</td><td>");
  PutActions(client, jobs, row);
  papplClientHTMLPuts(client, "</td></tr>\n");
}

void PutJobTable(pappl_client_t *client, pappl_printer_t *printer, const std::vector<JobRow> &rows,
                 const std::string &jobs) {
  if (rows.empty()) {
    papplClientHTMLPuts(client, "        <p>No jobs in history.</p>\n");
    return;
  }
  // Made once and shared by the rows, since it is the same for each job of the printer.
  const std::string jobPage = PathOf(printer, "job");
  papplClientHTMLPuts(client, "        <table class=\"list\" summary=\"Jobs\" id=\"jobs\">\n"
                              "          <thead><tr><th></th><th>Job #</th><th>Name</th>"
                              "<th>Owner</th><th>Pages</th><th>Status</th><th>Ink</th>"
                              "<th></th></tr></thead>\n          <tbody>\n");
  for (const JobRow &row : rows)
    PutJobRow(client, printer, row, jobs, jobPage);
  papplClientHTMLPuts(client, "          </tbody>\n        </table>\n");
}

bool JobsPage(pappl_client_t *client, void *key) {
  pappl_printer_t *printer = PrinterOf(client, key);
  if (!printer)
    return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  // On false PAPPL has already answered the client, so the request counts as handled and nothing
  // more may be written.
  if (!papplClientHTMLAuthorize(client))
    return true;
  const char *status = nullptr;
  // After an action the list shows its first page again, because a POST does not read job-index.
  long first = 1;
  if (papplClientGetMethod(client) == HTTP_STATE_POST)
    status = Act(client, printer);
  else
    first = FirstJobIndex(client);
  // Read after Act, so the table already reflects an action that has just been carried out.
  const std::vector<JobRow> rows = JobRowsFrom(printer, first);
  const std::string jobs = PathOf(printer, "jobs");
  const bool printing = papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING;
  // The number is the browser's refresh interval in seconds: every 10 while the printer is
  // processing, and 0, no refresh, otherwise.
  papplClientHTMLPrinterHeader(client, printer, "Jobs", printing ? 10 : 0, nullptr, nullptr);
  Banner(client, status);
  papplClientHTMLPuts(client, "      <div class=\"row\"><div class=\"col-12\">\n");
  PutPager(client, printer, jobs, first);
  PutJobTable(client, printer, rows, jobs);
  papplClientHTMLPuts(client, "      </div></div>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

// Writes one table row per plane. The caller passes the pixels that belong to the same planes, one
// sheet's or the whole job's, or the coverage would be wrong; a dpi of 0 leaves the A4 cell empty.
void PutPlaneRows(pappl_client_t *client, const std::vector<stream::PlaneInk> &planes,
                  uint64_t pixels, int dpi, const char *page) {
  const stream::DropVolumes &volumes = InkStore::Get().Volumes();
  for (const stream::PlaneInk &plane : planes) {
    papplClientHTMLPrintf(client, "<tr data-page=\"%s\" data-ink=\"%c\"><td>%s</td><td>%c</td><td>",
                          page, plane.ink, page, plane.ink);
    // Level 0 is skipped: a plane with a levelCount of 4 shows the counts of levels 1, 2 and 3.
    for (int level = 1; level < plane.levelCount; ++level)
      papplClientHTMLPrintf(
          client, "%s<span class=\"dots\" data-level=\"%d\">%llu</span>", level > 1 ? " " : "",
          level, static_cast<unsigned long long>(plane.dots[static_cast<size_t>(level)]));
    papplClientHTMLPrintf(client, "</td><td>%.3f%%</td>",
                          100.0 * stream::CoverageOf(plane, pixels));
    if (const std::optional<double> ml = stream::MillilitresOf(plane, volumes))
      papplClientHTMLPrintf(client, "<td>%.4f</td>", *ml);
    else
      papplClientHTMLPuts(client, "<td>-</td>");
    // The A4 estimate needs one resolution. Each sheet carries its own, so the total row has none
    // to give and passes 0.
    if (dpi > 0)
      papplClientHTMLPrintf(client, "<td>%.4f</td>", A4PagesOf(plane, dpi));
    else
      papplClientHTMLPuts(client, "<td></td>");
    papplClientHTMLPuts(client, "</tr>\n");
  }
}

// The job the page's id names, or null.
pappl_job_t *RequestedJob(pappl_client_t *client, pappl_printer_t *printer) {
  cups_option_t *form = nullptr;
  const int count = papplClientGetForm(client, &form);
  long id = 0;
  const bool valid = FormInteger(cupsGetOption("id", count, form), 1, INT32_MAX, &id);
  // The number is already copied out of the form's text, so the form can go before the lookup.
  cupsFreeOptions(count, form);
  return valid ? papplPrinterFindJob(printer, static_cast<int>(id)) : nullptr;
}

void PutJobDetails(pappl_client_t *client, const JobRow &row) {
  papplClientHTMLPuts(client, "        <table class=\"form\" summary=\"Job\"><tbody>\n"
                              "<tr><th>Name:</th><td id=\"job-name\">");
  papplClientHTMLEscape(client, row.name.c_str(), 0);
  papplClientHTMLPuts(client, "</td></tr>\n<tr><th>Owner:</th><td>");
  papplClientHTMLEscape(client, row.owner.c_str(), 0);
  papplClientHTMLPrintf(client,
                        "</td></tr>\n<tr><th>Status:</th><td id=\"job-state\">%s</td></tr>\n"
                        "<tr><th>Pages printed:</th><td>%d</td></tr>\n",
                        StateName(row.state), row.pages);
  // Most of the table is fixed, but the message row appears only when PAPPL has something to say
  // about the job.
  if (!row.message.empty()) {
    papplClientHTMLPuts(client, "<tr><th>Message:</th><td>");
    papplClientHTMLEscape(client, row.message.c_str(), 0);
    papplClientHTMLPuts(client, "</td></tr>\n");
  }
  papplClientHTMLPuts(client, "        </tbody></table>\n");
}

void PutJobPictures(pappl_client_t *client, pappl_printer_t *printer, const JobInkRecord &record) {
  papplClientHTMLPuts(client, "        <h2 class=\"title\">Pages as printed</h2>\n"
                              "        <div id=\"pictures\">\n");
  // Pictures are numbered from 1 without gaps, as drawing stops at the first page that does not
  // fit the limits; the count is therefore also the last page's number.
  for (int page = 1; page <= record.pictures; ++page) {
    papplClientHTMLPuts(client, "<figure style=\"display: inline-block; margin: 4px;\">");
    PutPicture(client, printer, record, page, "job-picture");
    papplClientHTMLPrintf(client, "<figcaption>Page %d</figcaption></figure>\n", page);
  }
  // With 12 pages and 10 pictures this says that 10 of the 12 are kept; with none kept it still
  // explains the empty section.
  if (record.pictures < static_cast<int>(record.pages.size()))
    papplClientHTMLPrintf(client, "<p>Pictures of %d of the %zu pages are kept.</p>\n",
                          record.pictures, record.pages.size());
  papplClientHTMLPuts(client, "        </div>\n");
}

void PutJobInk(pappl_client_t *client, const JobInkRecord &record) {
  papplClientHTMLPuts(
      client,
      "        <h2 class=\"title\">Ink</h2>\n"
      "        <p>Counted from the bytes sent to the printer: the dots of each level of each "
      "plane (levels 1 up), the share of a page covered with the plane's top level, the "
      "millilitres when the server knows the drop volumes (ink-drop-volumes), and the "
      "full-coverage A4 pages the supplies' estimates count.</p>\n"
      "        <table class=\"list\" summary=\"Ink\" id=\"ink\">\n"
      "          <thead><tr><th>Page</th><th>Ink</th><th>Dots per level</th><th>Coverage</th>"
      "<th>ml</th><th>A4 pages</th></tr></thead>\n          <tbody>\n");
  for (size_t p = 0; p < record.pages.size(); ++p) {
    const PageInkRecord &page = record.pages[p];
    // Pages are stored from 0 and shown from 1, matching the numbers under the pictures.
    const std::string number = std::to_string(p + 1);
    PutPlaneRows(client, page.planes,
                 static_cast<uint64_t>(page.sheet.width) * static_cast<uint64_t>(page.sheet.height),
                 page.sheet.dpi, number.c_str());
  }
  // The closing rows add up the whole job: planes summed over the pages against the pixels of all
  // sheets, marked "all" in place of a page number.
  PutPlaneRows(client, TotalOf(record), PixelsOf(record), 0, "all");
  papplClientHTMLPuts(client, "          </tbody>\n        </table>\n");
}

bool JobPage(pappl_client_t *client, void *key) {
  pappl_printer_t *printer = PrinterOf(client, key);
  if (!printer)
    return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  if (!papplClientHTMLAuthorize(client))
    return true;
  pappl_job_t *job = RequestedJob(client, printer);
  // Settled before the header is written, because the response status cannot change once HTML has
  // been sent.
  if (!job)
    return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  const JobRow row = RowOf(job);
  const std::optional<JobInkRecord> record =
      InkStore::Get().RecordOf(papplPrinterGetID(printer), row.id);

  const std::string title = "Job " + std::to_string(row.id);
  // The page reloads every 5 seconds until the job has finished, so the ink section turns up
  // without the user's doing; a finished job's page stays still.
  papplClientHTMLPrinterHeader(client, printer, title.c_str(),
                               row.state < IPP_JSTATE_CANCELED ? 5 : 0, "Jobs",
                               PathOf(printer, "jobs").c_str());
  papplClientHTMLPuts(client, "      <div class=\"row\"><div class=\"col-12\">\n");
  PutJobDetails(client, row);
  // Pictures and counts come from the same record, so they appear together or not at all.
  if (!record) {
    papplClientHTMLPuts(client, "        <p>The job's ink is counted when it has printed.</p>\n");
  } else {
    PutJobPictures(client, printer, *record);
    PutJobInk(client, *record);
  }
  papplClientHTMLPuts(client, "      </div></div>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

bool PicturePage(pappl_client_t *client, void *key) {
  pappl_printer_t *printer = PrinterOf(client, key);
  if (!printer)
    return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  if (!papplClientHTMLAuthorize(client))
    return true;
  cups_option_t *form = nullptr;
  const int count = papplClientGetForm(client, &form);
  long id = 0, page = 0;
  // Both numbers are parsed and bounded before the form is freed. The limit on page here is the
  // general one; the record's own count is checked further down.
  const bool valid = FormInteger(cupsGetOption("id", count, form), 1, INT32_MAX, &id) &&
                     FormInteger(cupsGetOption("page", count, form), 1, kMaxPicturePages, &page);
  cupsFreeOptions(count, form);
  InkStore &store = InkStore::Get();
  const int printerId = papplPrinterGetID(printer);
  const std::optional<JobInkRecord> record =
      valid ? store.RecordOf(printerId, static_cast<int>(id)) : std::nullopt;
  std::string bytes;
  // A record also bounds the page to the pictures this job has. The file path is then built from
  // numbers alone, with no text from the request in it.
  if (record && page <= record->pictures) {
    std::ifstream in(store.PicturePath(printerId, record->jobId, static_cast<int>(page)),
                     std::ios::binary);
    // Seeking to the end gives the size. If the file could not be opened the stream has failed,
    // good() is false and the size becomes -1, which the next check turns away.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.good() ? static_cast<std::streamoff>(in.tellg()) : -1;
    // The whole file is held in memory, so one above the limit for a job's pictures is not read.
    if (size > 0 && static_cast<uint64_t>(size) <= kMaxJobPictureBytes) {
      bytes.resize(static_cast<size_t>(size));
      in.seekg(0);
      // A short read drops everything, so a file that shrank meanwhile gives "not found" rather
      // than part of a picture.
      if (!in.read(bytes.data(), size))
        bytes.clear();
    }
  }
  // An invalid number, a missing record, a page without a picture and an unreadable file all end
  // here with the same answer.
  if (bytes.empty())
    return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  // The length announced is that of the buffer, so exactly these bytes have to follow.
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "image/png", 0, bytes.size()))
    return false;
  // A write that falls short reports failure to PAPPL, since the client was promised the full
  // length.
  return httpWrite2(papplClientGetHTTP(client), bytes.data(), bytes.size()) ==
         static_cast<ssize_t>(bytes.size());
}

} // namespace

// The paths come from PathOf, as the links in the pages do, so the two match while the printer's
// path stays the same. The callbacks get a key instead of the printer itself, and answer "not
// found" when PrinterOf has no printer for it.
void AddJobPages(pappl_printer_t *printer) {
  pappl_system_t *system = papplPrinterGetSystem(printer);
  papplSystemAddResourceCallback(system, PathOf(printer, "jobs").c_str(), "text/html", JobsPage,
                                 PrinterKey(printer));
  papplSystemAddResourceCallback(system, PathOf(printer, "job").c_str(), "text/html", JobPage,
                                 PrinterKey(printer));
  papplSystemAddResourceCallback(system, PathOf(printer, "job-picture").c_str(), "image/png",
                                 PicturePage, PrinterKey(printer));
}

} // namespace inkband::papp
