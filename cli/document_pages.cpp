// Ghostscript's raster of a document, page by page, as an ImageReader.
#include "cli/document_pages.h"

#include <cups/raster.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "host/ghostscript_output.h"
#include "host/supervised_child.h"
#include "image/document_check.h"

namespace inkband::cli {
namespace {

// After its last page Ghostscript only has to exit.
constexpr std::chrono::milliseconds kExitWait{5000};

class DocumentPages final : public image::ImageReader {
public:
  explicit DocumentPages(const DocumentRequest &request) : request_(request) {}
  ~DocumentPages() override {
    if (raster_)
      cupsRasterClose(raster_);
  }
  DocumentPages(const DocumentPages &) = delete;
  DocumentPages &operator=(const DocumentPages &) = delete;

  bool Start(std::string *error) {
    host::GhostscriptRasterJob job;
    job.input = request_.input;
    job.xdpi = job.ydpi = request_.dpi;
    job.width = request_.width;
    job.height = request_.height;
    job.colorSpace = request_.gray ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB;
    job.firstPage = request_.firstPage;
    job.lastPage = request_.lastPage;
    std::string why;
    child_ = host::SupervisedChild::Start(host::GhostscriptRasterArgs(job),
                                          {request_.limits.MemoryBytes()}, &why);
    if (!child_) {
      *error = request_.shown + ": cannot start Ghostscript (gs): " + why;
      return false;
    }
    out_.child = child_.get();
    out_.budget = PageTime();
    // libcups reads the stream's first word here, when Ghostscript has
    // rendered the first page.
    raster_ = cupsRasterOpenIO(host::ReadGhostscriptOutput, &out_, CUPS_RASTER_READ);
    return NextHeader(error);
  }

  const image::ImageInfo &Info() const override { return info_; }

  bool ReadRows(uint8_t *dst, size_t stride, int count, std::string *error) override {
    const unsigned bytes = header_.cupsBytesPerLine;
    for (int i = 0; i < count; ++i)
      if (cupsRasterReadPixels(raster_, dst + static_cast<size_t>(i) * stride, bytes) != bytes) {
        *error = Failure(true);
        return false;
      }
    return true;
  }

  bool NextPage(std::string *error) override {
    ++pagesDone_;
    out_.budget = PageTime(); // the next page's time
    return NextHeader(error);
  }

private:
  std::chrono::nanoseconds PageTime() const {
    return std::chrono::seconds(request_.limits.secondsPerPage);
  }

  // True with the next page's header; at the end false, with *error empty
  // when every page rendered.
  bool NextHeader(std::string *error) {
    error->clear();
    out_.probe.StartHeader();
    if (!raster_ || !cupsRasterReadHeader2(raster_, &header_)) {
      damaged_ = raster_ && out_.status == host::ReadStatus::Data && !out_.probe.EndedCleanly();
      *error = Failure(false);
      return false;
    }
    // Ghostscript renders what it was asked for; anything else is not
    // taken on trust.
    const unsigned channels = request_.gray ? 1 : 3;
    if (header_.cupsBitsPerColor != 8 || header_.cupsBitsPerPixel != 8 * channels ||
        header_.cupsColorOrder != CUPS_ORDER_CHUNKED || header_.cupsWidth != request_.width ||
        header_.cupsHeight != request_.height ||
        header_.cupsBytesPerLine != request_.width * channels) {
      child_->Stop();
      *error = request_.shown + ": Ghostscript's page " + std::to_string(Page()) + " is " +
               std::to_string(header_.cupsWidth) + " x " + std::to_string(header_.cupsHeight) +
               " pixels of " + std::to_string(header_.cupsBitsPerPixel) +
               " bits, not the page asked for";
      return false;
    }
    info_ = {};
    info_.width = static_cast<int>(request_.width);
    info_.height = static_cast<int>(request_.height);
    info_.model = request_.gray ? engine::ColorModel::Gray : engine::ColorModel::Rgb;
    info_.xPixelsPerInch = info_.yPixelsPerInch = static_cast<int>(request_.dpi);
    return true;
  }

  // The document's page Ghostscript is on.
  unsigned Page() const { return request_.firstPage + pagesDone_; }

  // Why the raster ended (midPage: inside a page), "" when it ended after
  // a whole last page of a clean run. Ghostscript has ended after this.
  std::string Failure(bool midPage) {
    const host::ChildExit exit =
        out_.status == host::ReadStatus::End ? child_->Wait(kExitWait) : child_->Stop();
    const std::string &said = child_->ErrorOutput();
    const std::string name = request_.shown + ": ";
    // The host's sentences, with the option that sets the limit.
    auto withOption = [&](std::string sentence, const char *option) {
      if (!sentence.empty() && sentence.back() == '.')
        sentence.pop_back();
      return name + sentence + " (" + option + ")";
    };
    if (out_.status == host::ReadStatus::TimedOut)
      return withOption(host::TimeLimitMessage(request_.limits, Page()),
                        "--ghostscript-seconds-per-page");
    std::string failure =
        host::GhostscriptFailure(exit, said, child_->PeakAddressSpace(), request_.limits, Page());
    if (failure == host::MemoryLimitMessage(request_.limits, Page()))
      return withOption(failure, "--ghostscript-memory-mib");
    if (!failure.empty()) {
      failure.pop_back(); // its full stop
      return name + failure;
    }
    if (out_.status == host::ReadStatus::Failed)
      return name + "cannot read Ghostscript's output: " + child_->Error();
    if (damaged_ || midPage)
      return name + "Ghostscript's raster is damaged " + (midPage ? "inside page " : "at page ") +
             std::to_string(Page());
    if (pagesDone_ == 0) {
      // Ghostscript exits 0 on a document it cannot open at all, and on a
      // page range past its end; what it reported says which.
      const std::string reported = host::ReportedError(said);
      std::string text = name + "Ghostscript made no page";
      if (request_.firstPage > 1 || request_.lastPage > 0)
        text += " in pages " + std::to_string(request_.firstPage) + "-" +
                (request_.lastPage > 0 ? std::to_string(request_.lastPage) : std::string());
      return text + (reported.empty() ? std::string() : " (" + reported + ")");
    }
    return "";
  }

  DocumentRequest request_;
  std::unique_ptr<host::SupervisedChild> child_;
  host::GhostscriptOutput out_;
  cups_raster_t *raster_ = nullptr;
  cups_page_header2_t header_{};
  image::ImageInfo info_;
  unsigned pagesDone_ = 0; // pages whose header was read before the current one
  bool damaged_ = false;
};

} // namespace

bool IsPrintableDocument(const std::string &path) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  uint8_t head[image::kDocumentHeadBytes];
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  const image::DocumentKind kind = image::CheckDocument({head, got});
  return kind == image::DocumentKind::Pdf || kind == image::DocumentKind::PostScript;
}

std::unique_ptr<image::ImageReader> OpenDocument(const DocumentRequest &request,
                                                 std::string *error) {
  auto pages = std::make_unique<DocumentPages>(request);
  if (!pages->Start(error))
    return nullptr;
  return pages;
}

} // namespace inkband::cli
