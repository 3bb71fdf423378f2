#pragma once
// Shared by the plugin tests: plugin answers seen as value or error, and a temporary directory tree
// standing in for the application directories.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_dirs.hpp"
#include "ipc/command.hpp"
#include "support/ipc_harness.hpp"

namespace tessaline::testing {

//! A plugin call's answer in the two halves the plugin tests compare.
struct CapturedAnswer {
  std::optional<std::string> value;  //!< JSON text
  std::optional<std::string> error;
};

inline CapturedAnswer captured(const std::optional<Answer>& answer) {
  CapturedAnswer halves;
  if (answer) (answer->resolved ? halves.value : halves.error) = answer->text;
  return halves;
}

//! The answer of the last call made with it: `answer->error`, `answer->value`.
class PluginAnswer {
 public:
  const CapturedAnswer& get() {
    halves_ = captured(recorder_ ? recorder_->answer() : std::nullopt);
    return halves_;
  }
  const CapturedAnswer* operator->() { return &get(); }
  std::shared_ptr<AnswerRecorder> fresh() { return recorder_ = std::make_shared<AnswerRecorder>(); }

 private:
  std::shared_ptr<AnswerRecorder> recorder_;
  CapturedAnswer halves_;
};

inline ipc::Call make_call(std::string command, utils::Json args, std::string label, PluginAnswer& answer) {
  return make_call(std::move(command), std::move(args), std::move(label), answer.fresh());
}

//! root/{config,data,cache}/tessaline, removed at the end.
struct TempAppDirs {
  TempAppDirs() {
    char pattern[] = "/tmp/tessaline-dirs-XXXXXX";
    root = std::filesystem::canonical(mkdtemp(pattern));
    dirs.config = root / "config/tessaline";
    dirs.data = root / "data/tessaline";
    dirs.cache = root / "cache/tessaline";
    dirs.local_data = dirs.cache;
    dirs.log = dirs.data / "logs";
    for (const auto* dir : {&dirs.config, &dirs.data, &dirs.cache, &dirs.log})
      std::filesystem::create_directories(*dir);
  }
  ~TempAppDirs() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::filesystem::path file(const std::filesystem::path& relative) const {
    auto path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::FILE* handle = std::fopen(path.c_str(), "w");
    if (handle != nullptr) std::fclose(handle);
    return path;
  }
  std::filesystem::path root;
  shell::AppDirs dirs;
};

}  // namespace tessaline::testing
