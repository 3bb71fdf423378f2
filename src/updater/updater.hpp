#pragma once
// The updater: the release-feed check, the updater settings file, the package download, the
// installation (refused on Linux, where no installer kind can run) and the release-notes files.
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/shell_handle.hpp"
#include "utils/error.hpp"
#include "utils/json_fwd.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::utils {
class HttpClient;
}

namespace tessaline::updater {

inline constexpr std::string_view LOG_TARGET = "Tessaline::updater";
inline constexpr std::string_view USER_AGENT = "Tessaline-Updater/0.1";
inline constexpr std::string_view FEED_PATH = "/repos/marlow48/tessaline/releases";
inline constexpr std::string_view DEFAULT_FEED_HOST = "api.github.com";

struct GitHubAsset {
  std::string name;
  std::string browser_download_url;
  std::uint64_t size = 0;
  std::string content_type;
  //! "sha256:<hex>" where the feed gives one; the downloaded package must match it.
  std::optional<std::string> digest;
};
TESSALINE_RECORD(GitHubAsset);

struct GitHubRelease {
  std::string tag_name;
  std::string name;
  std::string body;
  std::string html_url;
  std::string published_at;
  bool prerelease = false;
  bool draft = false;
  std::vector<GitHubAsset> assets;
};
TESSALINE_RECORD(GitHubRelease);

struct UpdateInfo {
  bool available = false;
  std::string current_version;
  std::string latest_version;
  std::string release_notes;
  std::optional<std::string> download_url;
  std::string release_url;
  std::string published_at;
  bool is_skipped = false;
};
TESSALINE_RECORD(UpdateInfo);

struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  double percentage = 0;
  double speed = 0;
};
TESSALINE_RECORD(DownloadProgress);

struct UpdateDownloadProgress {
  std::string status;
  std::optional<DownloadProgress> progress = std::nullopt;
  std::string message;
  std::optional<std::string> error = std::nullopt;
};
TESSALINE_RECORD(UpdateDownloadProgress);

//! Where the release feed is asked: always https. TESSALINE_UPDATE_FEED_HOST (host[:port]) replaces
//! the default host. Its certificate is checked by the program's trust rule (utils/tls_trust.hpp),
//! which TESSALINE_UPDATE_CA_FILE is part of (a private feed).
struct FeedSettings {
  std::string base;  //!< "https://host/repos/.../releases"
  //! A CA file trusted for the feed beside the rule's.
  std::optional<std::string> ca_file;
};
FeedSettings feed_settings();

//! Orders two version texts by their first three numbers ("v" prefixes dropped, unreadable pieces 0).
std::strong_ordering compare_versions(std::string_view left, std::string_view right);
//! Whether "updater_settings.json" lists `tag` in "skipped_versions"; never fails.
bool is_version_skipped(std::string_view tag);
//! The download address of the first asset that is a package for this platform, if any.
std::optional<std::string> select_installer_asset(const std::vector<GitHubAsset>& assets);
utils::Result<GitHubRelease> fetch_latest_release(const utils::HttpClient& client, const FeedSettings& feed);
//! The whole check; the download addresses it finds may then be downloaded.
utils::Result<UpdateInfo> check_release_feed(const FeedSettings& feed);
//! Whether this build can install an update by itself (never on Linux).
bool is_builtin_update_supported();

utils::Result<utils::Json> get_updater_settings();
utils::Result<utils::Json> update_updater_settings(const utils::Json& settings);
utils::Status skip_version(const std::string& version);

struct DownloadOptions {
  //! Less than one byte a second for this long ends the download.
  std::chrono::seconds stall_limit{30};
  std::chrono::milliseconds connect_timeout{30'000};
  //! Only addresses that a release check of this process offered (tests of the download itself
  //! turn this off).
  bool offered_only = true;
  std::optional<std::string> ca_file;
  //! The digest the package must have ("sha256:<hex>"), for a download not offered by a check;
  //! an offered address takes the feed's.
  std::optional<std::string> digest;
};
//! The package's full path in the updates folder ($XDG_CACHE_HOME/tessaline/updates).
utils::Result<std::string> download_update_package(ipc::ShellHandle& shell, const std::string& url,
                                                   const std::string& version, const DownloadOptions& options);
void emit_update_progress(ipc::ShellHandle& shell, std::string_view event, const UpdateDownloadProgress& progress);
std::filesystem::path updates_dir();

//! The lower-case extension of a package's file name, "" when it has none.
std::string package_kind(const std::filesystem::path& file);
utils::Status install_update(ipc::ShellHandle& shell, const std::string& file_path, bool silent);
utils::Status install_update_and_exit(ipc::ShellHandle& shell, const std::string& file_path);

//! The folders release notes are read from, in order: the program's resource folder
//! ("<prefix>/share/tessaline" beside "<prefix>/bin" or the build folder) and the data folder.
std::vector<std::filesystem::path> release_notes_roots();
std::vector<std::string> list_release_notes_files(std::span<const std::filesystem::path> roots);
utils::Result<std::string> read_release_notes_file(std::span<const std::filesystem::path> roots, std::string_view path);

}  // namespace tessaline::updater
