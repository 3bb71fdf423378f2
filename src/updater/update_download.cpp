// The package download: streamed into "<name>.part" in the user's own updates folder, renamed over
// an earlier package only once the whole announced body is on disk.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "updater/update_state.hpp"
#include "updater/updater.hpp"
#include "utils/file_ops.hpp"
#include "utils/http_client.hpp"
#include "utils/logger.hpp"
#include "utils/paths.hpp"
#include "utils/record_fields.hpp"
#include "utils/unicode_text.hpp"
#include "utils/utf8.hpp"

namespace tessaline::updater {

using utils::Error;
using utils::field;
using utils::RecordCodec;

TESSALINE_RECORD(DownloadProgress) {
  using R = DownloadProgress;
  static const RecordCodec codec{
      "DownloadProgress",        field<&R::downloaded>("downloaded"),
      field<&R::total>("total"), field<&R::percentage>("percentage"),
      field<&R::speed>("speed"),
  };
  return codec;
}

TESSALINE_RECORD(UpdateDownloadProgress) {
  using R = UpdateDownloadProgress;
  static const RecordCodec codec{
      "UpdateDownloadProgress",      field<&R::status>("status"), field<&R::progress>("progress"),
      field<&R::message>("message"), field<&R::error>("error"),
  };
  return codec;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(500);
// A package is large and may come over a slow line; stalls end it sooner (`stall_limit`).
constexpr auto WHOLE_DOWNLOAD_LIMIT = std::chrono::hours(6);

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

//! The address without its query and fragment, which may carry a token and are never file names.
std::string_view without_query(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

//! The decoded last segment of the address's path, or nullopt when it names no plain file.
std::optional<std::string> package_name(std::string_view url) {
  url = without_query(url);
  auto scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    auto path = url.find('/');
    url = path == std::string_view::npos ? std::string_view() : url.substr(path);
  }
  auto slash = url.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? url : url.substr(slash + 1);
  std::string name;
  for (std::size_t index = 0; index < segment.size(); ++index) {
    char letter = segment[index];
    if (letter == '%' && index + 2 < segment.size()) {
      int high = hex_value(segment[index + 1]);
      int low = hex_value(segment[index + 2]);
      if (high >= 0 && low >= 0) {
        name.push_back(static_cast<char>(high * 16 + low));
        index += 2;
        continue;
      }
    }
    name.push_back(letter);
  }
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
    return std::nullopt;
  if (utils::valid_utf8_prefix(name) != name.size()) return std::nullopt;
  return name;
}

//! The updates folder, created 0700; refused when it is a link or belongs to someone else.
utils::Result<std::filesystem::path> prepared_updates_dir() {
  auto dir = updates_dir();
  if (dir.empty())
    return std::unexpected(
        Error("创建下载目录失败: 无法获取系统缓存目录", utils::ErrorKind::Io).with_key("update_dir_unknown"));
  if (auto made = utils::ensure_private_dir(dir); !made)
    return std::unexpected(Error("创建下载目录失败", std::move(made).error()).with_key("update_dir_failed"));
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0)
    return std::unexpected(Error("创建下载目录失败", utils::os_error(errno)).with_key("update_dir_failed"));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    return std::unexpected(
        Error(fmt::format("创建下载目录失败: {} 不是当前用户自己的目录", dir.string()), utils::ErrorKind::Refused)
            .with_key("update_dir_not_own", {dir.string()}));
  if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(Error("创建下载目录失败", utils::os_error(errno)).with_key("update_dir_failed"));
  return dir;
}

//! The SHA-256 of what was written, as it is written.
class PackageDigest {
 public:
  PackageDigest() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) context_.reset();
  }
  void add(std::string_view bytes) {
    if (context_ && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) context_.reset();
  }
  //! Lower-case hex; empty when the digest could not be computed.
  std::string hex() {
    unsigned char raw[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context_ || EVP_DigestFinal_ex(context_.get(), raw, &length) != 1) return {};
    std::string text;
    for (unsigned int index = 0; index < length; ++index) text += fmt::format("{:02x}", raw[index]);
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

//! The hex of a "sha256:<hex>" digest in lower case; "" for a digest of another kind, which is not
//! checked. A sha256 digest that is not 64 hex digits stays as given and matches nothing.
std::string expected_sha256(const std::optional<std::string>& digest) {
  if (!digest) return {};
  auto lower = utils::to_lower_text(*digest);
  if (!lower.starts_with("sha256:")) {
    TESSALINE_LOG_WARN("发布源给出的校验值不是 SHA-256，未校验: {}", *digest);
    return {};
  }
  return lower.substr(7);
}

struct Transfer {
  ipc::ShellHandle& shell;
  PackageDigest digest;
  int fd = -1;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  bool head_seen = false;
  Clock::time_point started{};
  Clock::time_point last_progress{};
  std::optional<Error> write_error = std::nullopt;

  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  DownloadProgress counters() const {
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    return DownloadProgress{
        .downloaded = downloaded,
        .total = total,
        .percentage = total > 0 ? static_cast<double>(downloaded) / static_cast<double>(total) * 100.0 : 0.0,
        .speed = elapsed > 0 ? static_cast<double>(downloaded) / elapsed : 0.0,
    };
  }

  utils::Status take(std::string_view piece) {
    while (!piece.empty()) {
      ssize_t written = ::write(fd, piece.data(), piece.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        write_error = Error("写入文件失败", utils::os_error(errno)).with_key("write_file_failed");
        return std::unexpected(*write_error);
      }
      digest.add(piece.substr(0, static_cast<std::size_t>(written)));
      piece.remove_prefix(static_cast<std::size_t>(written));
      downloaded += static_cast<std::uint64_t>(written);
    }
    auto now = Clock::now();
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - last_progress) >= PROGRESS_INTERVAL) {
      auto progress = counters();
      emit_update_progress(shell, "update-download-progress",
                           UpdateDownloadProgress{.status = "downloading",
                                                  .progress = progress,
                                                  .message = fmt::format("下载中... {:.1f}%", progress.percentage)});
      last_progress = Clock::now();
    }
    return {};
  }
};

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

//! What the feed offered for `url`, else the caller's certificate and digest; refused for anything
//! but https, and for a download the feed did not offer when only those are taken.
utils::Result<Offer> offer_of(const std::string& url, const DownloadOptions& options) {
  if (url.empty()) return std::unexpected(Error::invalid_input("下载URL不能为空").with_key("download_url_empty"));
  // The package is code the user will run: only https, only from the feed.
  if (!url.starts_with("https://"))
    return std::unexpected(
        Error("下载请求失败: 只接受 https 下载地址", utils::ErrorKind::Refused).with_key("download_https_only"));
  if (auto from_feed = offered(url)) return std::move(*from_feed);
  if (options.offered_only)
    return std::unexpected(Error("下载请求失败: 该地址不是检查更新时发布源给出的下载地址", utils::ErrorKind::Refused)
                               .with_key("download_not_offered"));
  return Offer{.ca_file = options.ca_file, .digest = options.digest};
}

//! Why the transfer's answer is not the whole package, if it is not.
std::optional<Error> answer_failure(const utils::Result<utils::HttpResponse>& answer, Transfer& transfer,
                                    const DownloadOptions& options) {
  if (!answer) {
    const auto& error = answer.error();
    const std::string text = transfer.head_seen ? "下载数据失败" : "下载请求失败";
    if (utils::http_failure(error) == utils::HttpFailure::TimedOut && transfer.head_seen)
      return Error(fmt::format("{}: 下载停滞超过 {} 秒", text, options.stall_limit.count()), error)
          .quiet_causes()
          .with_key("download_stalled", {std::to_string(options.stall_limit.count())});
    if (transfer.head_seen) return Error::wrap(text, error).with_key("download_data_failed");
    return Error::wrap(text, error).with_key("download_request_failed");
  }
  if (!answer->is_success())
    return Error(fmt::format("下载失败，HTTP状态码: {}", answer->status_text()))
        .with_key("download_http_status", {answer->status_text()})
        .with_peer({.http_status = static_cast<int>(answer->status)});
  if (!transfer.head_seen) {
    // An empty body calls no sink: the headers come with the answer.
    if (auto length = answer->header("Content-Length"))
      transfer.total = std::strtoull(std::string(*length).c_str(), nullptr, 10);
  }
  if (transfer.total > 0 && transfer.downloaded != transfer.total)
    return Error(fmt::format("下载数据失败: 收到 {} 字节，应为 {} 字节", transfer.downloaded, transfer.total),
                 utils::ErrorKind::Network)
        .with_key("download_size_mismatch", {std::to_string(transfer.downloaded), std::to_string(transfer.total)});
  return std::nullopt;
}

//! What does not match the feed's digest is not the package it offered: it is not kept.
std::optional<Error> digest_failure(Transfer& transfer, const std::string& sha256,
                                    const std::filesystem::path& package) {
  if (sha256.empty()) return std::nullopt;
  auto actual = transfer.digest.hex();
  if (actual == sha256) return std::nullopt;
  TESSALINE_LOG_ERROR("更新包校验失败: {}", package.string());
  auto text = fmt::format("更新包校验失败: SHA-256 为 {}，发布源给出的是 {}，已删除下载的文件",
                          actual.empty() ? "无法计算" : actual, sha256);
  if (actual.empty())
    return Error(std::move(text), utils::ErrorKind::Refused).with_key("update_digest_unknown", {sha256});
  return Error(std::move(text), utils::ErrorKind::Refused).with_key("update_digest_mismatch", {actual, sha256});
}

}  // namespace

std::filesystem::path updates_dir() {
  auto cache = utils::cache_dir();
  return cache ? *cache / "updates" : std::filesystem::path();
}

void emit_update_progress(ipc::ShellHandle& shell, std::string_view event, const UpdateDownloadProgress& progress) {
  shell.emit(event, utils::to_json_value(progress));
}

utils::Result<std::string> download_update_package(ipc::ShellHandle& shell, const std::string& url,
                                                   const std::string& version, const DownloadOptions& options) {
  TESSALINE_ASSIGN_OR_RETURN(const Offer offer, offer_of(url, options));
  const std::optional<std::string>& ca_file = offer.ca_file;
  const std::string sha256 = expected_sha256(offer.digest);
  TESSALINE_ASSIGN_OR_RETURN(auto dir, prepared_updates_dir());
  auto name = package_name(url);
  if (!name)
    return std::unexpected(
        Error::invalid_input("创建文件失败: 下载地址不以普通文件名结尾").with_key("download_no_file_name"));
  const auto package = dir / *name;
  const auto partial = dir / (*name + ".part");
  TESSALINE_LOG_INFO("开始下载更新包: {} -> {}", without_query(url), package.string());
  emit_update_progress(shell, "update-download-started",
                       UpdateDownloadProgress{.status = "downloading", .message = "开始下载更新包..."});

  auto client = utils::HttpClient::build(utils::HttpClientSettings{
      .timeout = WHOLE_DOWNLOAD_LIMIT, .connect_timeout = options.connect_timeout, .ca_file = ca_file});
  if (!client)
    return std::unexpected(Error("下载请求失败: Failed to create HTTP client").with_key("download_client_failed"));

  Transfer transfer{.shell = shell};
  remove_quietly(partial);
  transfer.fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (transfer.fd < 0)
    return std::unexpected(Error("创建文件失败", utils::os_error(errno)).with_key("create_file_failed"));

  utils::HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", std::string(USER_AGENT)}};
  request.follow_redirects = true;
  request.https_only = true;
  request.stall_limit = options.stall_limit;
  request.sink_success_only = true;
  request.max_response_bytes = std::uint64_t{16} << 30;
  request.on_head = [&](long, const utils::HttpHeaders& headers) {
    transfer.head_seen = true;
    for (const auto& [key, value] : headers) {
      if (utils::to_lower_text(key) != "content-length") continue;
      transfer.total = std::strtoull(value.c_str(), nullptr, 10);
    }
    TESSALINE_LOG_INFO("文件大小: {} bytes", transfer.total);
  };
  request.sink = [&](std::string_view piece) { return transfer.take(piece); };
  transfer.started = Clock::now();
  transfer.last_progress = transfer.started;

  auto answer = client->send(request);
  auto fail = [&](Error error) {
    remove_quietly(partial);
    return std::unexpected(std::move(error));
  };
  if (transfer.write_error) return fail(*transfer.write_error);
  if (auto failure = answer_failure(answer, transfer, options)) return fail(std::move(*failure));
  if (::fsync(transfer.fd) != 0)
    return fail(Error("写入文件失败", utils::os_error(errno)).with_key("write_file_failed"));
  if (auto failure = digest_failure(transfer, sha256, package)) return fail(std::move(*failure));
  ::close(transfer.fd);
  transfer.fd = -1;
  if (::rename(partial.c_str(), package.c_str()) != 0)
    return fail(Error("写入文件失败", utils::os_error(errno)).with_key("write_file_failed"));
  remember_package(package);
  TESSALINE_LOG_INFO("下载完成: {}, 大小: {} bytes", package.string(), transfer.downloaded);
  emit_update_progress(
      shell, "update-download-completed",
      UpdateDownloadProgress{
          .status = "completed",
          .progress =
              DownloadProgress{
                  .downloaded = transfer.downloaded, .total = transfer.total, .percentage = 100.0, .speed = 0.0},
          .message = "下载完成",
      });
  (void)version;
  return utils::sanitize_utf8(package.string());
}

std::string package_kind(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return "";
  std::string kind = name.substr(dot + 1);
  if (utils::valid_utf8_prefix(kind) != kind.size()) return "";
  return utils::to_lower_text(kind);
}

namespace {

//! Why this build refuses to install `kind`: nothing here can run an installer.
Error refusal(const std::string& kind, bool exiting) {
  constexpr auto UNSUPPORTED = utils::ErrorKind::Unsupported;
  if (kind == "pkg") return Error("PKG 格式仅支持 macOS 平台", UNSUPPORTED).with_key("installer_pkg_macos");
  if (kind == "dmg")
    return Error(exiting ? "DMG 格式需要手动挂载和复制，建议使用 PKG 格式"
                         : "DMG 格式需要手动挂载和复制，建议使用 PKG 格式进行自动更新",
                 UNSUPPORTED)
        .with_key("installer_dmg_manual");
  if (kind == "appimage")
    return Error(exiting ? "AppImage 更新需要特殊处理，暂不支持"
                         : "AppImage 更新需要特殊处理（替换可执行文件），暂不支持",
                 UNSUPPORTED)
        .with_key("installer_appimage");
  return Error(fmt::format("不支持的安装文件类型: {}", kind), UNSUPPORTED)
      .with_key("installer_kind_unsupported", {kind});
}

bool installer_kind(const std::string& kind) {
  return kind == "msi" || kind == "exe" || kind == "deb" || kind == "rpm";
}

utils::Status refuse_installation(const std::string& file_path, bool exiting) {
  std::error_code error;
  if (!std::filesystem::exists(file_path, error))
    return std::unexpected(Error::not_found("安装文件不存在").with_key("installer_missing"));
  std::string kind = package_kind(file_path);
  if (exiting) {
    TESSALINE_LOG_INFO("准备安装更新并退出应用: {}", file_path);
  } else {
    TESSALINE_LOG_INFO("开始安装更新: {}, 文件类型: {}", file_path, kind);
  }
  if (!installer_kind(kind)) return std::unexpected(refusal(kind, exiting));
  // Only a package this process downloaded is ever considered, never a file the page names.
  if (!is_own_package(file_path))
    return std::unexpected(
        Error("启动安装程序失败: 只能安装本次下载的更新包", utils::ErrorKind::Refused).with_key("installer_not_own"));
  return std::unexpected(
      Error("启动安装程序失败: 此版本不能自动安装更新，请打开发布页面下载并安装新版本", utils::ErrorKind::Unsupported)
          .with_key("installer_manual"));
}

}  // namespace

utils::Status install_update(ipc::ShellHandle&, const std::string& file_path, bool) {
  return refuse_installation(file_path, false);
}

utils::Status install_update_and_exit(ipc::ShellHandle&, const std::string& file_path) {
  return refuse_installation(file_path, true);
}

}  // namespace tessaline::updater
