// The shared library shows exactly the ten exports, carries a versioned
// SONAME, and imports nothing that prints, aborts, throws or uses the C++
// allocator.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

const char kLibrary[] = INKBAND_SHARED_LIBRARY_PATH;

std::string RunCommand(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// Symbol names from `nm -D` output, version suffixes removed; versions
// themselves (type A) left out.
std::set<std::string> Names(const std::string &nmOutput) {
  std::set<std::string> names;
  std::istringstream lines(nmOutput);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string first, second, third;
    fields >> first >> second >> third;
    // "value type name" for defined symbols, "type name" for undefined ones.
    const std::string type = third.empty() ? first : second;
    std::string name = third.empty() ? second : third;
    if (name.empty() || type == "A")
      continue;
    name = name.substr(0, name.find('@'));
    names.insert(name);
  }
  return names;
}

TEST(ExportedSymbols, ExactlyTheTenExportsAreDefined) {
  const std::set<std::string> defined =
      Names(RunCommand("nm -D --defined-only " + std::string(kLibrary)));
  const std::set<std::string> expected{
      "OutputOpen",     "OutputClose", "OutputInit",     "OutputProduce",  "OutputInitTwo",
      "OutputInitPart", "OutputFlush", "OutputFormFeed", "OutputComplete", "OutputProduceTwo"};
  EXPECT_EQ(defined, expected);
}

TEST(ExportedSymbols, NothingThatPrintsAbortsOrThrowsIsImported) {
  const std::set<std::string> imported =
      Names(RunCommand("nm -D --undefined-only " + std::string(kLibrary)));
  EXPECT_TRUE(imported.count("calloc")); // the memory layer's allocator
  const char *const bannedParts[] = {"printf",
                                     "puts",
                                     "stderr",
                                     "stdout",
                                     "abort",
                                     "__cxa_throw",
                                     "__cxa_allocate_exception",
                                     "__cxa_begin_catch",
                                     "__gxx_personality",
                                     "_Unwind_",
                                     "__assert_fail",
                                     "syslog"};
  const std::set<std::string> bannedNames{"write", "fwrite", "putc", "fputc",
                                          "open",  "fopen",  "exit", "getenv"};
  const char *const bannedPrefixes[] = {"_Znw", "_Zna", "_Zdl", "_Zda"}; // operator new, delete
  // A sanitizer build's instrumentation calls its runtime; that is not the
  // library's own doing.
  const char *const sanitizerPrefixes[] = {"__asan_", "__ubsan_", "__tsan_", "__lsan_",
                                           "__sanitizer_"};
  for (const std::string &name : imported) {
    bool instrumentation = false;
    for (const char *prefix : sanitizerPrefixes)
      instrumentation |= name.rfind(prefix, 0) == 0;
    if (instrumentation)
      continue;
    for (const char *part : bannedParts)
      EXPECT_TRUE(name.find(part) == std::string::npos) << name << " contains " << part;
    EXPECT_FALSE(bannedNames.count(name)) << name;
    for (const char *prefix : bannedPrefixes)
      EXPECT_FALSE(name.rfind(prefix, 0) == 0) << name << " starts with " << prefix;
  }
}

TEST(ExportedSymbols, SonameCarriesTheMajorVersion) {
  std::istringstream dynamic(RunCommand("objdump -p " + std::string(kLibrary)));
  std::string word, soname;
  while (dynamic >> word)
    if (word == "SONAME" && dynamic >> soname)
      break;
  EXPECT_EQ(soname, "libinkband.so.1");
}

} // namespace
