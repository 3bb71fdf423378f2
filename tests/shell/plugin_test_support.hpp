#pragma once
// Shared by the plugin tests: a responder that keeps the answer, and a temporary directory tree
// standing in for the application directories.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_dirs.hpp"
#include "ipc/command.hpp"

namespace tessaline::testing {

struct CapturedAnswer {
  std::optional<std::string> value;  //!< JSON text
  std::optional<std::string> error;
};

class CapturingResponder final : public ipc::Responder {
 public:
  explicit CapturingResponder(std::shared_ptr<CapturedAnswer> answer) : answer_(std::move(answer)) {}
  void resolve(std::string json_text) override { answer_->value = std::move(json_text); }
  void reject(std::string error_text) override { answer_->error = std::move(error_text); }

 private:
  std::shared_ptr<CapturedAnswer> answer_;
};

inline ipc::Call make_call(std::string command, utils::Json args, std::string label,
                           std::shared_ptr<CapturedAnswer>& answer) {
  answer = std::make_shared<CapturedAnswer>();
  ipc::Call call;
  call.command = std::move(command);
  call.args = std::move(args);
  call.window_label = std::move(label);
  call.responder = std::make_shared<CapturingResponder>(answer);
  return call;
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
