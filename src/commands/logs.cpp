// The log files of the logs folder: listing, reading and clearing the back-end log, deleting and
// pruning. The live "backend.log" is emptied in place, never removed: the logger keeps writing
// to it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "commands/file_manager.hpp"
#include "commands/register.hpp"
#include "ipc/command.hpp"
#include "utils/error.hpp"
#include "utils/file_ops.hpp"
#include "utils/logger.hpp"
#include "utils/logger_init.hpp"
#include "utils/paths.hpp"
#include "utils/utf8.hpp"

namespace tessaline::commands {

namespace {

namespace fs = std::filesystem;
using utils::Json;

// Compared with names exactly as the file system gives them, so it decides both which file
// remove_log_entry empties and which one cleanup_old_log_files passes over.
constexpr std::string_view BACKEND_LOG = "backend.log";

// One entry of the listing. raw_name is what deletion and the live-log test go by, while name and
// path are text for the page and may differ from the bytes on disk.
struct LogFile {
  std::string raw_name;  //!< the name as the file system has it
  std::string name;
  std::string path;
  utils::FileStat stat;
};

// The missing-key recorder belongs to the page's development server; a built program has none.
utils::Error development_only() {
  return utils::Error("此功能仅在开发环境下可用", utils::ErrorKind::Unsupported).with_key("development_only");
}

// Wraps the failure to find the folder in one keyed error, so the commands below can either return
// it as it is or wrap it again with their own text.
utils::Result<fs::path> logs_dir_text() {
  auto dir = utils::logs_dir();
  if (!dir)
    return std::unexpected(
        utils::Error("获取应用数据目录失败", std::move(dir).error()).with_key("data_folder_unknown"));
  return *dir;
}

//! The part after the last "." of the last component, when that "." is not its first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  // ".." needs its own test: its last dot is at index 1, so it would otherwise pass as a name with
  // an empty extension.
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".log" gives nothing, "a.log" gives
  // "log", "a.b.log" also gives "log", and "a." gives an empty extension rather than none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// A path without "/" comes back whole, and one that ends in "/" gives an empty name, which
// extension_of then answers with nothing. The view points into the caller's string, which must
// outlive it.
std::string_view last_component(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// stat follows symbolic links, so a link to a folder counts as a folder. A failed call counts as
// no folder.
bool is_dir_entry(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

//! A failed system call, the system's words in the text and as the key's value.
utils::Error fail(fmt::format_string<std::string&> text, std::string_view key, int error_number) {
  // The error number comes in as an argument because errno may be changed by a later library call;
  // callers read it right after the call that failed.
  auto cause = utils::os_cause(error_number);
  return utils::Error(fmt::format(text, cause), utils::ErrorKind::Io).with_key(std::string(key), {cause});
}

utils::Error log_missing(std::string_view shown) {
  return utils::Error::not_found(fmt::format("文件不存在: {}", shown)).with_key("log_missing", {std::string(shown)});
}

utils::Error not_a_log(std::string_view shown) {
  return utils::Error(fmt::format("只能删除日志目录中的日志文件: {}", shown), utils::ErrorKind::Refused)
      .with_key("log_outside_folder", {std::string(shown)});
}

// Collects the regular files with the extension "log", those with the largest modified value
// first. cleanup_old_log_files relies on that order to choose what goes. One file whose figures
// cannot be read fails the whole listing.
utils::Result<std::vector<LogFile>> list_log_files_in_dir() {
  TESSALINE_LOG_DEBUG("列出日志文件");
  TESSALINE_ASSIGN_OR_RETURN(auto dir, logs_dir_text());
  struct stat dir_info {};
  // A folder that cannot be found is not an error here: it gives an empty list, so the page shows
  // no files and a cleanup deletes nothing.
  if (::stat(dir.c_str(), &dir_info) != 0) {
    TESSALINE_LOG_DEBUG("日志目录不存在: {}", dir.native());
    return std::vector<LogFile>{};
  }
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return std::unexpected(fail("读取日志目录失败: {}", "logs_dir_unreadable", errno));
  std::vector<LogFile> files;
  for (;;) {
    // readdir returns null both at the end of the folder and on failure, and sets errno only on
    // failure. Clearing it before each call is what lets the two be told apart below.
    errno = 0;
    dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      // Kept before closedir, which may overwrite errno.
      int error_number = errno;
      ::closedir(stream);
      if (error_number != 0) return std::unexpected(fail("读取目录项失败: {}", "logs_entry_unreadable", error_number));
      break;
    }
    std::string raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    auto path = dir / raw;
    struct stat info {};
    // An entry that vanished since readdir, or that is not a regular file once links are followed,
    // is left out without an error.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // The comparison is exact: "a.LOG" is left out, and so is a name without an extension, since
    // an empty optional never equals a value.
    if (extension_of(raw) != std::string_view("log")) continue;
    auto stat = utils::stat_file(path);
    if (!stat) {
      ::closedir(stream);
      return std::unexpected(utils::Error("获取文件元数据失败", std::move(stat).error()).with_key("log_stat_failed"));
    }
    // A name that is valid UTF-8 only in part is shown as "unknown". Its exact bytes stay in
    // raw_name, so cleanup can still find the file.
    bool valid = utils::valid_utf8_prefix(raw) == raw.size();
    files.push_back({raw, valid ? raw : "unknown", utils::path_text(path), *stat});
  }
  // Files with equal times keep the order in which the folder gave them.
  std::stable_sort(files.begin(), files.end(),
                   [](const LogFile& a, const LogFile& b) { return a.stat.modified > b.stat.modified; });
  TESSALINE_LOG_INFO("找到 {} 个日志文件", files.size());
  return files;
}

// Builds the JSON array by hand, which fixes the order of the fields. Strings go through dump() to
// be quoted and escaped, and the doubled braces are fmt's way of writing a literal one. No files
// give "[]".
std::string listing_text(const std::vector<LogFile>& files) {
  std::string text = "[";
  for (const auto& file : files) {
    // The text is longer than "[" once the first file is written, so the comma falls between files
    // only.
    if (text.size() > 1) text += ',';
    text += fmt::format(R"({{"name":{},"path":{},"size":{},"modified":{},"created":{}}})", Json(file.name).dump(),
                        Json(file.path).dump(), file.stat.size, Json(file.stat.modified).dump(),
                        Json(file.stat.created).dump());
  }
  return text + "]";
}

//! Removes one entry of the logs folder by its name; the live back-end log is emptied instead.
utils::Status remove_log_entry(const fs::path& dir, const std::string& raw_name, std::string_view shown) {
  auto path = dir / raw_name;
  struct stat info {};
  // lstat looks at the entry itself and does not follow it, so a symbolic link is refused by the
  // next test, even one that the listing shows.
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(log_missing(shown));
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_a_log(shown));
  // The live log counts as removed once it is emptied, so the caller sees success although the
  // file is still there.
  if (raw_name == BACKEND_LOG) {
    if (auto cleared = utils::clear_backend_log(dir); !cleared)
      return std::unexpected(utils::Error("删除文件失败", std::move(cleared).error()).with_key("log_delete_failed"));
    return {};
  }
  if (::unlink(path.c_str()) != 0) {
    // Turned into text before the logging call, which could change errno.
    auto cause = utils::os_cause(errno);
    TESSALINE_LOG_ERROR("删除日志文件失败: {}: {}", shown, cause);
    return std::unexpected(utils::Error(fmt::format("删除文件失败: {}", cause), utils::ErrorKind::Io)
                               .with_key("log_delete_failed_because", {cause}));
  }
  return {};
}

//! The page names a file by the path the listing gave; only a file directly in the logs folder,
//! found by its (possibly lossily shown) name, is deleted, and only when that name is unambiguous.
utils::Status delete_log_file_checked(const std::string& path) {
  TESSALINE_LOG_DEBUG("删除日志文件: {}", path);
  // The name is checked before the folder is touched, so a wrong extension is reported as invalid
  // input whether or not the file exists.
  auto name = last_component(path);
  auto extension = extension_of(name);
  if (!extension)
    return std::unexpected(utils::Error::invalid_input("文件没有扩展名").with_key("log_without_extension"));
  if (*extension != "log")
    return std::unexpected(utils::Error::invalid_input("只能删除 .log 文件").with_key("log_extension_only"));
  TESSALINE_ASSIGN_OR_RETURN(auto dir, logs_dir_text());
  // Normalising resolves "." and ".." in the text alone, without asking the file system.
  // "<logs>/sub/../a.log" therefore passes, while "<logs>/sub/a.log" and "<logs>/../a.log" have
  // another parent and are refused.
  auto given = fs::path(path).lexically_normal();
  if (given.parent_path() != dir.lexically_normal()) return std::unexpected(not_a_log(path));
  std::vector<std::string> matches;
  // The folder's names are sanitised in the same way as the shown path and then compared, which
  // finds the real bytes behind a name with invalid UTF-8. A folder that cannot be opened leaves
  // no matches.
  if (DIR* stream = ::opendir(dir.c_str()); stream != nullptr) {
    while (dirent* entry = ::readdir(stream))
      if (utils::sanitize_utf8(entry->d_name) == name) matches.emplace_back(entry->d_name);
    ::closedir(stream);
  }
  if (matches.empty()) return std::unexpected(log_missing(path));
  // Two names that differ only in invalid bytes can look the same once sanitised. Nothing is
  // deleted then, as the path does not tell which was meant.
  if (matches.size() > 1)
    return std::unexpected(
        utils::Error::invalid_input(fmt::format("日志文件名不唯一: {}", path)).with_key("log_name_ambiguous", {path}));
  TESSALINE_RETURN_IF_ERROR(remove_log_entry(dir, matches.front(), path));
  TESSALINE_LOG_INFO("成功删除日志文件: {}", path);
  return {};
}

// Returns how many files were deleted, which can be fewer than the surplus: the live log is passed
// over and a failed deletion is logged and not counted.
utils::Result<std::uint64_t> cleanup_old_log_files(std::uint64_t keep_count) {
  TESSALINE_LOG_DEBUG("清理旧日志文件，保留最新 {} 个", keep_count);
  TESSALINE_ASSIGN_OR_RETURN(auto files, list_log_files_in_dir());
  // Also ensures that keep_count is a valid start index for the loop below.
  if (files.size() <= keep_count) {
    TESSALINE_LOG_DEBUG("日志文件数量 {} 未超过限制 {}", files.size(), keep_count);
    return 0;
  }
  TESSALINE_ASSIGN_OR_RETURN(auto dir, logs_dir_text());
  std::uint64_t deleted = 0;
  // The list starts with the newest, so the surplus begins at keep_count. With 5 files and a count
  // of 2, indexes 2, 3 and 4 are considered; if the live log is at 3, two files are deleted.
  for (std::size_t index = keep_count; index < files.size(); ++index) {
    const auto& file = files[index];
    // Skipped here because remove_log_entry would empty it. It still takes up a place in the count
    // when it is among the newest.
    if (file.raw_name == BACKEND_LOG) continue;  // the live log stays
    TESSALINE_LOG_DEBUG("删除日志文件: {}", file.path);
    if (auto removed = remove_log_entry(dir, file.raw_name, file.path); !removed) {
      TESSALINE_LOG_ERROR("删除日志文件失败: {}", removed.error());
      continue;
    }
    TESSALINE_LOG_INFO("成功删除日志文件: {}", file.path);
    ++deleted;
  }
  TESSALINE_LOG_INFO("成功清理 {} 个旧日志文件", deleted);
  return deleted;
}

// Makes the folder and its missing parents, and does nothing when it is already there.
utils::Status create_missing(const fs::path& dir) {
  if (is_dir_entry(dir)) return {};
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return std::unexpected(utils::Error(utils::os_cause(error.value()), utils::ErrorKind::Io));
  return {};
}

}  // namespace

void register_logs_commands(ipc::CommandTable& table) {
  table.add_async("get_log_dir_path", []() -> utils::Result<std::string> {
    TESSALINE_LOG_DEBUG("获取日志目录路径");
    TESSALINE_ASSIGN_OR_RETURN(auto dir, logs_dir_text());
    auto text = utils::path_text(dir);
    TESSALINE_LOG_INFO("日志目录路径: {}", text);
    return text;
  });

  table.add_async("open_log_folder", []() -> utils::Status {
    TESSALINE_LOG_DEBUG("打开日志文件夹");
    TESSALINE_ASSIGN_OR_RETURN(auto dir, logs_dir_text());
    // The folder may not exist before the first log is written, and the file manager needs one to
    // open.
    if (auto made = create_missing(dir); !made)
      return std::unexpected(
          utils::Error("创建日志目录失败", std::move(made).error()).with_key("logs_dir_create_failed"));
    if (auto opened = open_in_file_manager(dir); !opened)
      return std::unexpected(utils::Error("打开文件夹失败", std::move(opened).error()).with_key("folder_open_failed"));
    TESSALINE_LOG_INFO("成功打开日志文件夹: {}", dir.native());
    return {};
  });

  table.add_async("get_backend_log_path", []() -> utils::Result<std::string> {
    auto dir = logs_dir_text();
    if (!dir)
      return std::unexpected(
          utils::Error("获取后端日志路径失败", std::move(dir).error()).with_key("backend_log_path_failed"));
    // Only the path is built; whether the file exists is not checked.
    return utils::path_text(*dir / BACKEND_LOG);
  });

  table.add_async("read_backend_logs", []() -> utils::Result<std::string> {
    auto dir = logs_dir_text();
    if (!dir)
      return std::unexpected(
          utils::Error("读取后端日志失败", std::move(dir).error()).with_key("backend_log_read_failed"));
    auto path = *dir / BACKEND_LOG;
    struct stat info {};
    // A log that is not there reads as empty text, while one that exists but cannot be read is an
    // error.
    if (::stat(path.c_str(), &info) != 0) return std::string();
    auto text = utils::read_text_file(path);
    if (!text)
      return std::unexpected(
          utils::Error("读取后端日志失败", std::move(text).error()).with_key("backend_log_read_failed"));
    return text;
  });

  table.add_async("clear_backend_logs", []() -> utils::Status {
    auto dir = logs_dir_text();
    if (!dir)
      return std::unexpected(
          utils::Error("清空后端日志失败", std::move(dir).error()).with_key("backend_log_clear_failed"));
    if (auto cleared = utils::clear_backend_log(*dir); !cleared)
      return std::unexpected(
          utils::Error("清空后端日志失败", std::move(cleared).error()).with_key("backend_log_clear_failed"));
    return {};
  });

  table.add_async("list_log_files", []() -> utils::Result<ipc::JsonText> {
    TESSALINE_ASSIGN_OR_RETURN(auto files, list_log_files_in_dir());
    return ipc::JsonText{listing_text(files)};
  });

  table.add_async("delete_log_file", {"path"},
                  [](std::string path) -> utils::Status { return delete_log_file_checked(path); });

  table.add_async("cleanup_old_log_files", {"keepCount"}, [](std::uint64_t keep_count) -> utils::Result<Json> {
    TESSALINE_ASSIGN_OR_RETURN(auto deleted, cleanup_old_log_files(keep_count));
    return Json(deleted);
  });

  // These three names are registered so that the page gets a keyed answer when it calls them; each
  // one fails in the same way and does no work.
  table.add_async("clear_missing_i18n_keys", []() -> utils::Status { return std::unexpected(development_only()); });
  table.add_async("read_missing_i18n_keys", []() -> utils::Status { return std::unexpected(development_only()); });
  table.add_async("save_missing_i18n_keys", {"missingKeys"},
                  [](std::vector<std::string>) -> utils::Status { return std::unexpected(development_only()); });
}

}  // namespace tessaline::commands
