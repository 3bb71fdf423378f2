#pragma once
// The program's log facade. Every record carries a level, a target (the module it comes from),
// the source file and line, and a message formatted from a template:
//
//   TESSALINE_LOG_WARN("设置窗口大小失败: {}", error);
//
// The target follows from the file: src/services/port_manager.cpp logs as
// `Tessaline::services::port_manager`, and everything under src/app/ (and src/main.cpp) as the
// root `Tessaline`. A file whose records belong to another module declares, inside its own
// namespace, `constexpr std::string_view LOG_TARGET = "Tessaline::config";`.
//
// A call below the level gate costs one relaxed atomic load and a comparison: its arguments are
// not evaluated and nothing is formatted. Nothing secret may be passed to a log call.
#include <atomic>
#include <cstddef>
#include <string_view>

#include <fmt/core.h>

namespace tessaline::utils {

enum class LogLevel : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

namespace log_detail {

//! The most verbose level that the installed filter can pass. Until the logger is installed,
//! warnings and errors pass: they are held and written once it is (start-up reads the state files
//! before the log file exists, and their failures must reach it).
inline std::atomic<int> level_gate{static_cast<int>(LogLevel::Warn)};

//! A target text with static storage, built at compile time.
struct Target {
  char text[112] = {};
  std::size_t size = 0;
  constexpr void append(std::string_view part) {
    for (char character : part) text[size++] = character;  // overflow is a compile error
  }
  constexpr std::string_view view() const { return {text, size}; }
};

//! Marker for "the target follows from the source file".
struct FileTarget {};

//! "src/<folder>/.../<stem>.<ext>" -> "Tessaline::<folder>::...::<stem>"; src/app/ and main are the root.
consteval Target target_from_file(std::string_view file) {
  for (std::size_t at = file.size(); at-- > 0;) {
    if (file.substr(at, 4) == "src/" && (at == 0 || file[at - 1] == '/')) {
      file.remove_prefix(at + 4);
      break;
    }
  }
  auto slash = file.rfind('/');
  auto dot = file.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) file = file.substr(0, dot);
  Target target;
  target.append("Tessaline");
  if (file == "main" || file.starts_with("app/")) return target;
  target.append("::");
  for (char character : file) {
    if (character == '/')
      target.append("::");
    else
      target.append(std::string_view(&character, 1));
  }
  return target;
}

consteval Target target_of(FileTarget, std::string_view file) { return target_from_file(file); }
consteval Target target_of(std::string_view named, std::string_view) {
  Target target;
  target.append(named);
  return target;
}

//! One per call site, constant-initialised.
struct Site {
  Target target;
  const char* file;
  int line;
};

//! Formats and writes one record if the installed filter passes it. Never throws.
void write(LogLevel level, const Site& site, fmt::string_view format, fmt::format_args args) noexcept;

template <class... Args>
void emit(LogLevel level, const Site& site, fmt::format_string<Args...> format, Args&&... args) noexcept {
  write(level, site, format, fmt::make_format_args(args...));
}

}  // namespace log_detail

inline bool log_enabled(LogLevel level) {
  return static_cast<int>(level) >= log_detail::level_gate.load(std::memory_order_relaxed);
}

}  // namespace tessaline::utils

namespace tessaline {
//! The default for every file; a namespace may declare its own LOG_TARGET text.
inline constexpr utils::log_detail::FileTarget LOG_TARGET{};
}  // namespace tessaline

#define TESSALINE_LOG(level, ...)                                                               \
  do {                                                                                          \
    if (::tessaline::utils::log_enabled(level)) {                                               \
      static constexpr ::tessaline::utils::log_detail::Site tessaline_log_site{                 \
          ::tessaline::utils::log_detail::target_of(LOG_TARGET, __FILE__), __FILE__, __LINE__}; \
      ::tessaline::utils::log_detail::emit(level, tessaline_log_site, __VA_ARGS__);             \
    }                                                                                           \
  } while (false)

#define TESSALINE_LOG_ERROR(...) TESSALINE_LOG(::tessaline::utils::LogLevel::Error, __VA_ARGS__)
#define TESSALINE_LOG_WARN(...) TESSALINE_LOG(::tessaline::utils::LogLevel::Warn, __VA_ARGS__)
#define TESSALINE_LOG_INFO(...) TESSALINE_LOG(::tessaline::utils::LogLevel::Info, __VA_ARGS__)
#define TESSALINE_LOG_DEBUG(...) TESSALINE_LOG(::tessaline::utils::LogLevel::Debug, __VA_ARGS__)
#define TESSALINE_LOG_TRACE(...) TESSALINE_LOG(::tessaline::utils::LogLevel::Trace, __VA_ARGS__)
