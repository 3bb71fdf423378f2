/*
 * Loads the application configuration in one pass: create the directory, use the defaults if there
 * is no file, otherwise read, check and parse it. The outcome is either a manager holding the path
 * and the configuration, or an error that names the failed step.
 */
#include "config/config_manager.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "utils/logger.hpp"
#include "utils/quoted_path.hpp"
#include "utils/utf8.hpp"

namespace tessaline::config {

namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::config";
constexpr std::string_view CONFIG_FILE_NAME = "config.json";

// Nests three levels: a fixed outer message, the step that failed, and the underlying cause.
std::unexpected<utils::Error> failure(std::string step, utils::Error cause) {
  return std::unexpected(utils::Error("创建配置管理器失败", utils::Error(std::move(step), std::move(cause))));
}

//! A reason the system gave (strerror's text).
utils::Error os_reason(std::string text) { return utils::Error(std::move(text), utils::ErrorKind::Io); }

utils::Result<std::string> read_whole_file(const std::filesystem::path& path) {
  // Reads errno at the moment it is called, so it must run before any other call that may change
  // errno.
  auto error_text = [] { return os_reason(std::system_category().message(errno)); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(utils::Error(error_text()));
  std::string content;
  char chunk[16384];
  while (true) {
    ssize_t count = ::read(fd, chunk, sizeof(chunk));
    // A signal can interrupt the read before any data arrives; that is no failure, so the read is
    // repeated.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // The text is fetched before close, which may overwrite errno.
      auto text = error_text();
      ::close(fd);
      return std::unexpected(utils::Error(text));
    }
    // Zero means end of file; an empty file therefore succeeds with an empty string.
    if (count == 0) break;
    // A read may fill only part of the chunk and adds no terminator, so the count decides how much
    // is appended.
    content.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return content;
}

}  // namespace

utils::Result<ConfigManager> ConfigManager::create(const utils::Result<std::filesystem::path>& config_dir) {
  TESSALINE_LOG_INFO("初始化应用配置");
  if (!config_dir) return failure("获取应用配置目录失败", config_dir.error());
  std::error_code error;
  // With an error code this overload reports failures without throwing, and a directory that
  // already exists is not an error.
  std::filesystem::create_directories(*config_dir, error);
  if (error) return failure("创建配置目录失败", os_reason(error.message()));

  auto path = *config_dir / CONFIG_FILE_NAME;
  TESSALINE_LOG_DEBUG("配置文件路径: {}", utils::quoted_path(path));
  AppConfig config;
  // A file whose state cannot be queried counts as absent.
  if (!std::filesystem::exists(path, error)) {
    TESSALINE_LOG_INFO("配置文件不存在，使用默认配置");
    // Defaults apply only to an absent file and are not written to disk. A file that exists but
    // cannot be read or parsed fails the creation instead of being replaced by defaults.
    config = default_app_config();
  } else {
    TESSALINE_LOG_DEBUG("加载配置文件: {}", utils::quoted_path(path));
    auto text = read_whole_file(path);
    if (!text) return failure("读取配置文件失败", std::move(text).error());
    // The file is read as text: bytes that are not UTF-8 fail the read, not the parse.
    if (!utils::describe_invalid_utf8(*text).empty())
      return failure("读取配置文件失败", os_reason("stream did not contain valid UTF-8"));
    auto parsed = parse_app_config(*text);
    if (!parsed) return failure("解析配置文件失败", std::move(parsed).error());
    TESSALINE_LOG_INFO("配置文件加载成功");
    config = std::move(*parsed);
  }
  TESSALINE_LOG_INFO("应用配置初始化成功");
  return ConfigManager(std::move(path), std::move(config));
}

}  // namespace tessaline::config
