#pragma once
// Shared test fixtures: a temporary folder, environment overrides, and a logger writing to a
// temporary "backend.log" that a test can read back.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/logger_init.hpp"

namespace tessaline::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaline-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

//! Sets (or with nullopt unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

//! "2024-12-14T10:52:03.481920Z  WARN Tessaline::x: src/x.cpp:12: message" -> "WARN Tessaline::x: message";
//! lines that are no record lines (the session header) are left out.
inline std::vector<std::string> record_summaries(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    if (line.size() < 34 || line[4] != '-' || line[26] != 'Z') continue;
    auto level = line.substr(28, 5);
    auto rest = line.substr(34);
    auto target_end = rest.find(": ");
    auto file_end = target_end == std::string::npos ? std::string::npos : rest.find(": ", target_end + 2);
    if (file_end == std::string::npos) continue;
    found.push_back(level.substr(level.find_first_not_of(' ')) + " " + rest.substr(0, target_end) + ": " +
                    rest.substr(file_end + 2));
  }
  return found;
}

//! A process-wide logger on a temporary "backend.log" with the given filter; removed afterwards.
class LogCapture {
 public:
  explicit LogCapture(std::optional<std::string> filter = "trace") : env_("TESSALINE_LOG", std::move(filter)) {
    utils::reset_logger_for_tests();
    ::testing::internal::CaptureStdout();  // the start's progress lines are not under test here
    ok_ = utils::init_logger(dir_.path() / "logs").has_value();
    ::testing::internal::GetCapturedStdout();
  }
  ~LogCapture() { utils::reset_logger_for_tests(); }
  bool ok() const { return ok_; }
  std::filesystem::path logs_dir() const { return dir_.path() / "logs"; }
  std::string text() const { return read_text(logs_dir() / "backend.log"); }
  //! Record lines only, reduced to "LEVEL target: message".
  std::vector<std::string> records() const { return record_summaries(split_lines(text())); }

 private:
  TempDir dir_;
  ScopedEnv env_;
  bool ok_ = false;
};

}  // namespace tessaline::testing
