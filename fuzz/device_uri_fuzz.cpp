// Fuzzes what a client gives the printer application for a printer's device
// and a job's name: a device URI (Create-Printer, the Add Printer form)
// resolves only under the folder policy, and a job name always becomes one
// plain file name.
#include <string>
#include <string_view>

#include "device_uri.h"
#include "fuzz_input.h"
#include "output_name.h"

namespace {

bool IsInside(const std::string &path, const std::string &folder) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  inkband::fuzz::FuzzInput in(data, size);
  const int jobId = in.I32() & 0x7fffffff;
  const int attempt = static_cast<int>(in.Below(4));
  const auto uriBytes = in.Take(in.Below(512));
  const std::string uri(uriBytes.begin(), uriBytes.end());
  const auto nameBytes = in.Rest();
  const std::string name(nameBytes.begin(), nameBytes.end());

  // /tmp may hold a device's files; a folder inside it is the server's own.
  static const inkband::papp::DevicePolicy policy{{"/tmp", "/dev/null"},
                                                  {"/tmp/inkband-fuzz-spool"}};
  inkband::papp::DeviceTarget target;
  std::string error;
  if (inkband::papp::ResolveDeviceUri(uri.c_str(), policy, &target, &error)) {
    if (target.kind == inkband::papp::DeviceKind::Folder) {
      INKBAND_FUZZ_CHECK(IsInside(target.path, "/tmp"));
      INKBAND_FUZZ_CHECK(!IsInside(target.path, "/tmp/inkband-fuzz-spool"));
      INKBAND_FUZZ_CHECK(!target.extension.empty() && target.extension.size() <= 15);
      INKBAND_FUZZ_CHECK(target.extension.find_first_of("/.") == std::string::npos);
    } else if (target.kind == inkband::papp::DeviceKind::CharacterDevice) {
      INKBAND_FUZZ_CHECK(target.path == "/dev/null");
    } else if (target.kind == inkband::papp::DeviceKind::Socket) {
      INKBAND_FUZZ_CHECK(!target.host.empty() && target.port > 0 && target.port <= 65535);
    }
  } else {
    INKBAND_FUZZ_CHECK(!error.empty());
  }

  const std::string file = inkband::papp::OutputFileName(jobId, name.c_str(), "prn", attempt);
  const std::string_view f = file;
  INKBAND_FUZZ_CHECK(!f.empty() && f.front() >= '0' && f.front() <= '9');
  INKBAND_FUZZ_CHECK(f.size() <= 10 + 1 + 64 + 2 + 4);
  INKBAND_FUZZ_CHECK(f.find("..") == std::string_view::npos);
  INKBAND_FUZZ_CHECK(f.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789._-") == std::string_view::npos);
  INKBAND_FUZZ_CHECK(f.substr(f.size() - 4) == ".prn");
  return 0;
}
