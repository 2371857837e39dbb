// The server's options, device URIs and the names of a file: device's
// files, without a server.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device_uri.h"
#include "fatal_log.h"
#include "output_name.h"
#include "server_options.h"

namespace papp = inkband::papp;

namespace {

struct Parsed {
  bool ok;
  papp::ServerOptions options;
  std::string error;
};

// Runs ParseServerOptions on a CUPS option array built from the pairs. cupsAddOption replaces the
// value of a name already in the array, so of a repeated name only the last value reaches the
// parser.
Parsed Parse(std::vector<std::pair<std::string, std::string>> pairs, bool strict = true) {
  int count = 0;
  cups_option_t *options = nullptr;
  // cupsAddOption may move the array and returns its new length, so both are fed back into the
  // next call.
  for (const auto &[name, value] : pairs)
    count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
  Parsed parsed;
  parsed.ok = papp::ParseServerOptions(count, options, strict, &parsed.options, &parsed.error);
  // The array and its strings go away here, before the record is returned: anything in
  // parsed.options that merely pointed into them would dangle in the caller.
  cupsFreeOptions(count, options);
  return parsed;
}

// A private folder with an output folder, a spool folder inside it and a
// link from one to the other.
class Folders : public ::testing::Test {
protected:
  // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs; root_ is
  // then possibly still empty.
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/papp-setup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // /tmp may itself be a link. Tests compare resolved paths with root_, so root_ has to be the
    // resolved form as well.
    char canonical[PATH_MAX];
    ASSERT_NE(realpath(pattern, canonical), nullptr);
    root_ = canonical;
    ASSERT_EQ(mkdir((root_ + "/out").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root_ + "/spool").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root_ + "/spool/jobs").c_str(), 0700), 0);
    // By its text out/link lies in the output folder, but it leads into the spool folder. It shows
    // whether a check looks at the resolved path.
    ASSERT_EQ(symlink((root_ + "/spool").c_str(), (root_ + "/out/link").c_str()), 0);
    std::ofstream(root_ + "/out/plain.prn") << "x";
    // The spool folder lies under root_, so it is both allowed and protected; the device tests
    // expect protection to win.
    policy_.allowedFolders = {root_, "/dev/null"};
    policy_.protectedFolders = {root_ + "/spool"};
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  std::string root_;
  papp::DevicePolicy policy_;
};

} // namespace

TEST(ServerOptions, ValuesParseOrSayWhatTheyTake) {
  struct Case {
    const char *name, *value;
    bool ok;
    // A piece of the expected message, looked for only in rows that must fail.
    const char *errorPart;
  };
  const Case cases[] = {
      {"server-port", "8631", true, ""},
      {"server-port", "65536", false, "0 to 65535"},
      {"server-port", "-1", false, "0 to 65535"},
      {"server-port", "86x", false, "0 to 65535"},
      {"server-port", "", false, "0 to 65535"},
      {"log-level", "debug", true, ""},
      {"log-level", "loud", false, "fatal, error, warn, info or debug"},
      {"dns-sd", "no", true, ""},
      {"dns-sd", "maybe", false, "yes or no"},
      {"auth-service", "login", true, ""},
      {"auth-service", "../etc/passwd", false, "PAM service"},
      {"auth-service", "", false, "PAM service"},
      {"file-device-folders", "/tmp:/dev/null", true, ""},
      {"file-device-folders", "relative/out", false, "absolute paths"},
      {"file-device-folders", "/no/such/folder", false, "/no/such/folder"},
      {"file-device-folders", "/etc/hostname", false, "neither a folder nor a character"},
      {"private-server", "true", true, ""},
      {"private-server", "sometimes", false, "true or false"},
      {"spool-directory", "", false, "empty"},
      {"no-such-option", "1", false, "Unknown server option 'no-such-option'"},
  };
  // Each row is parsed alone and strictly, so a refusal can come only from that row's option, and
  // an unknown name counts as an error.
  for (const Case &c : cases) {
    const Parsed parsed = Parse({{c.name, c.value}});
    EXPECT_EQ(parsed.ok, c.ok) << c.name << "=" << c.value << ": " << parsed.error;
    if (!c.ok) {
      EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos)
          << c.name << "=" << c.value << ": " << parsed.error;
    }
  }
}

TEST(ServerOptions, TheRecordHoldsWhatWasGiven) {
  const Parsed parsed = Parse({{"server-port", "8631"},
                               {"spool-directory", "/var/tmp/x"},
                               {"log-level", "info"},
                               {"dns-sd", "off"},
                               {"file-device-folders", "/tmp/../tmp::/dev/null"},
                               {"admin-group", "lpadmin"}});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // The folder list is expected in resolved form: "/tmp/../tmp" becomes whatever /tmp resolves to,
  // and the empty piece between the two colons is dropped, which leaves two entries.
  char tmp[PATH_MAX];
  ASSERT_NE(realpath("/tmp", tmp), nullptr);
  EXPECT_EQ(parsed.options.port, 8631);
  EXPECT_EQ(parsed.options.logLevel, PAPPL_LOGLEVEL_INFO);
  EXPECT_FALSE(parsed.options.dnssd);
  EXPECT_EQ(parsed.options.adminGroup, "lpadmin");
  EXPECT_EQ(parsed.options.fileDeviceFolders, (std::vector<std::string>{tmp, "/dev/null"}));
  // No log file was given, so its path follows from the spool directory.
  EXPECT_EQ(papp::LogFileOf(parsed.options), "/var/tmp/x/inkband-printer-app.log");
  // PAPPL's main loop passes options of its own: left alone unless strict.
  EXPECT_TRUE(Parse({{"server-hostname", "x"}}, false).ok);
}

TEST(ServerOptions, EveryOptionIsInTheManPageAndTheGuide) {
  std::istringstream usage(papp::ServerOptionsUsage());
  for (const char *file : {"/inkband-printer-app.1", "/printer-app.md"}) {
    // A file that cannot be opened leaves the text empty, so every option is then reported as not
    // in it.
    std::ifstream in(std::string(INKBAND_DOCS_DIR) + file);
    std::ostringstream text;
    text << in.rdbuf();
    std::string plain = text.str();
    // Man pages write a hyphen as "\-". Erasing the one character at the match drops the backslash
    // and keeps the hyphen, so "server\-port=" becomes "server-port=" and one search serves both
    // files.
    for (size_t at = 0; (at = plain.find("\\-", at)) != std::string::npos;)
      plain.erase(at, 1);
    std::istringstream lines(papp::ServerOptionsUsage());
    for (std::string line; std::getline(lines, line);) {
      // Relies on each usage line having the form "-o NAME=VALUE": the name runs from just after
      // "-o " up to the first '='.
      const size_t start = line.find("-o ") + 3;
      const std::string name = line.substr(start, line.find('=') - start);
      // The added '=' demands the option's written form; a mention of the bare name in running
      // text is not enough.
      EXPECT_NE(plain.find(name + "="), std::string::npos) << name << " is not in " << file;
    }
  }
}

TEST(OutputFileName, EveryJobNameBecomesOneSaneFileName) {
  struct Case {
    std::string name;
    // Null when only the length and slash checks below apply.
    const char *file;
  };
  // In the expected names a run of replaced characters gives one underscore, trailing ones vanish,
  // and a name with nothing left becomes "job". The "ctl" literal is in two parts because a hex
  // escape takes in every hex digit after it, and the 'e' of "end" is one.
  const Case cases[] = {
      {"report", "7-report.prn"},
      {"a/b/c", "7-a_b_c.prn"},
      {"..", "7-job.prn"},
      {"../../etc/passwd", "7-_etc_passwd.prn"},
      {".hidden", "7-_hidden.prn"},
      {"ctl\x01\x1f\x7f"
       "end",
       "7-ctl_end.prn"},
      {"sp ace", "7-sp_ace.prn"},
      {"\xc3\xbcn\xc3\xaf", "7-_n.prn"},
      {"", "7-job.prn"},
      {"trailing...", "7-trailing.prn"},
      {std::string(255, 'n'), nullptr},
  };
  for (const Case &c : cases) {
    const std::string file = papp::OutputFileName(7, c.name.c_str(), "prn", 0);
    if (c.file) {
      EXPECT_EQ(file, c.file) << c.name;
    }
    // 2 for "7-", at most 64 for the cleaned job name and 4 for ".prn": the name of 255 letters
    // has to be cut.
    EXPECT_LE(file.size(), 2 + 64 + 4) << c.name;
    EXPECT_EQ(file.find('/'), std::string::npos) << c.name;
  }
  EXPECT_EQ(papp::OutputFileName(7, nullptr, "prn", 0), "7-job.prn");
  // The last argument counts from 0 and the file name from 1: 0 adds nothing, 2 adds "-3".
  EXPECT_EQ(papp::OutputFileName(7, "report", "pwg", 2), "7-report-3.pwg");
}

TEST_F(Folders, DeviceUrisLeadWhereThePolicyAllows) {
  struct Case {
    std::string uri;
    bool ok;
    // Compared only when the URI is accepted, so refused rows leave it as {}.
    papp::DeviceKind kind;
    const char *errorPart;
  };
  // The rows through "out/../spool" and "out/link" never name the spool folder at the start of
  // their path, yet must be refused like it. /dev/null is listed by itself, which does not open up
  // its neighbour /dev/zero.
  const Case cases[] = {
      {"file://" + root_ + "/out?ext=prn", true, papp::DeviceKind::Folder, ""},
      {"file://" + root_ + "/out", true, papp::DeviceKind::Folder, ""},
      {"file:///dev/null", true, papp::DeviceKind::CharacterDevice, ""},
      {"socket://printer.example:9101", true, papp::DeviceKind::Socket, ""},
      {"usb://Maker/Model?serial=1", true, papp::DeviceKind::Usb, ""},
      {"file://" + root_ + "/spool", false, {}, "state or spool"},
      {"file://" + root_ + "/spool/jobs", false, {}, "state or spool"},
      {"file://" + root_ + "/out/../spool", false, {}, "state or spool"},
      {"file://" + root_ + "/out/link", false, {}, "state or spool"},
      {"file://" + root_ + "/out/link/jobs", false, {}, "state or spool"},
      {"file:///dev/zero", false, {}, "not listed"},
      {"file:///", false, {}, "not one"},
      {"file://" + root_ + "/out/plain.prn", false, {}, "neither a folder"},
      {"file://" + root_ + "/missing", false, {}, "cannot be used"},
      {"file://" + root_ + "/out?ext=../x", false, {}, "ext=EXTENSION"},
      {"file://" + root_ + "/out?mode=0777", false, {}, "ext=EXTENSION"},
      {"file://elsewhere" + root_ + "/out", false, {}, "URI"},
      {"socket:///", false, {}, "no host"},
      {"dnssd://p._pdl-datastream._tcp.local/", false, {}, "network discovery"},
      {"snmp://192.0.2.1", false, {}, "network discovery"},
      {"lpd://host/queue", false, {}, "not supported"},
      {"", false, {}, "no device URI"},
  };
  for (const Case &c : cases) {
    // Fresh for each row, so no message or kind from an earlier row can satisfy a later check.
    papp::DeviceTarget target;
    std::string error;
    const bool ok = papp::ResolveDeviceUri(c.uri.c_str(), policy_, &target, &error);
    EXPECT_EQ(ok, c.ok) << c.uri << ": " << error;
    if (ok) {
      EXPECT_EQ(target.kind, c.kind) << c.uri;
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.uri << ": " << error;
    }
  }
  papp::DeviceTarget target;
  std::string error;
  ASSERT_TRUE(papp::ResolveDeviceUri("socket://printer.example", policy_, &target, &error));
  // The port used when the URI names none.
  EXPECT_EQ(target.port, 9100);
  ASSERT_TRUE(papp::ResolveDeviceUri(("file://" + root_ + "/out?ext=pwg").c_str(), policy_, &target,
                                     &error));
  EXPECT_EQ(target.extension, "pwg");
  EXPECT_EQ(target.path, root_ + "/out");
  // No folder allowed: file: devices are off.
  EXPECT_FALSE(papp::FolderAllowed(root_ + "/out", papp::DevicePolicy{}, &error));
  EXPECT_NE(error.find("file-device-folders"), std::string::npos) << error;
}

TEST_F(Folders, AnErrorNothingCaughtIsInTheLogFile) {
  const std::string log = root_ + "/out/server.log";
  // The statement runs in a child process, so the handlers and the crash stay out of this one; the
  // pattern is matched against the child's stderr. The throw is on a thread of its own because an
  // exception leaving a thread's function ends in std::terminate, where gtest cannot catch it
  // first.
  EXPECT_DEATH(
      {
        papp::SetFatalLogFile(log);
        papp::InstallFatalHandlers();
        std::thread([] { throw std::runtime_error("the printer caught fire"); }).join();
      },
      "Stopped by an error nothing caught: the printer caught fire");
  // The child wrote this file; it outlives the child because the folder is removed only in
  // TearDown.
  std::ifstream in(log);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // PAPPL's format: "F [YYYY-MM-DDTHH:MM:SS.mmmZ] message".
  const std::string shape = "F [dddd-dd-ddTdd:dd:dd.dddZ] ";
  // Stops a short line here, before the loop and substr reach past its end.
  ASSERT_GT(line.size(), shape.size()) << line;
  // A 'd' in the shape stands for any digit, every other character for itself. The cast is needed
  // because isdigit is undefined for negative char values.
  for (size_t i = 0; i < shape.size(); ++i)
    EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                : line[i] == shape[i])
        << line;
  EXPECT_EQ(line.substr(shape.size()),
            "Stopped by an error nothing caught: the printer caught fire.");
}
