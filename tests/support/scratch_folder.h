// A scratch folder per test (kept when the test fails, for a look at what
// it wrote), and whole files read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace inkband::testing {

inline std::string Slurp(const std::filesystem::path &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ScratchFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char &c : name)
      if (c == '/')
        c = '-';
    dir_ = std::filesystem::temp_directory_path() /
           ("inkband-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure())
      std::filesystem::remove_all(dir_);
  }
  [[nodiscard]] std::string P(const std::string &name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

} // namespace inkband::testing
