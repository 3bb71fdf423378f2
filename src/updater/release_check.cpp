// The release check: the feed's newest stable release against the running version.
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_context/platform.hpp"
#include "updater/update_state.hpp"
#include "updater/updater.hpp"
#include "utils/http_client.hpp"
#include "utils/logger.hpp"
#include "utils/paths.hpp"
#include "utils/record_fields.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::updater {

using utils::Error;
using utils::field;
using utils::RecordCodec;

TESSALINE_RECORD(GitHubAsset) {
  using R = GitHubAsset;
  static const RecordCodec codec{
      "GitHubAsset",
      field<&R::name>("name"),
      field<&R::browser_download_url>("browser_download_url"),
      field<&R::size>("size"),
      field<&R::content_type>("content_type"),
      field<&R::digest>("digest"),
  };
  return codec;
}

TESSALINE_RECORD(GitHubRelease) {
  using R = GitHubRelease;
  static const RecordCodec codec{
      "GitHubRelease",
      field<&R::tag_name>("tag_name"),
      field<&R::name>("name"),
      field<&R::body>("body"),
      field<&R::html_url>("html_url"),
      field<&R::published_at>("published_at"),
      field<&R::prerelease>("prerelease"),
      field<&R::draft>("draft"),
      field<&R::assets>("assets"),
  };
  return codec;
}

TESSALINE_RECORD(UpdateInfo) {
  using R = UpdateInfo;
  static const RecordCodec codec{
      "UpdateInfo",
      field<&R::available>("available"),
      field<&R::current_version>("current_version"),
      field<&R::latest_version>("latest_version"),
      field<&R::release_notes>("release_notes"),
      field<&R::download_url>("download_url"),
      field<&R::release_url>("release_url"),
      field<&R::published_at>("published_at"),
      field<&R::is_skipped>("is_skipped"),
  };
  return codec;
}

namespace {

constexpr std::string_view PLATFORM = "linux";
constexpr std::string_view ARCHITECTURE = "x86_64";
// Packages of this platform and architecture, best first. Only package kinds: an archive of
// notes or sources is never offered as the update.
constexpr std::string_view INSTALLER_PATTERNS[] = {
    "_amd64.deb", "x86_64.rpm", "_x86_64.appimage", "x86_64.appimage", "linux-x86_64", "linux-x64",
    ".deb",       ".rpm",       ".appimage",
};

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

//! An unsigned 32-bit decimal number with an optional leading "+"; anything else counts as 0.
std::uint32_t version_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint32_t number = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
  if (error != std::errc() || end != piece.data() + piece.size()) return 0;
  return number;
}

std::vector<std::uint32_t> version_numbers(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  std::vector<std::uint32_t> numbers;
  while (numbers.size() < 3) {
    auto dot = text.find('.');
    numbers.push_back(version_number(text.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  numbers.resize(3, 0);
  return numbers;
}

//! The four classes of a request that failed before a status arrived; the request's failure is
//! the cause (rendered after the text where the text names no class of its own).
Error transport_failure(Error error) {
  switch (utils::http_failure(error)) {
    case utils::HttpFailure::TimedOut:
      return Error("请求超时，请检查网络连接", std::move(error)).quiet_causes().with_key("update_feed_timeout");
    case utils::HttpFailure::Other:
      return Error("无法连接到 GitHub，请检查网络或代理设置", std::move(error))
          .quiet_causes()
          .with_key("update_feed_offline");
    case utils::HttpFailure::NotHttp:
    case utils::HttpFailure::TlsHandshake:
    case utils::HttpFailure::TlsUntrusted:
      return Error::wrap("请求错误", std::move(error)).with_key("update_feed_insecure");
    default:
      return Error::wrap("网络错误", std::move(error)).with_key("update_feed_network");
  }
}

utils::HttpRequest feed_request(std::string url) {
  utils::HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"User-Agent", std::string(USER_AGENT)}, {"Accept", "application/vnd.github.v3+json"}};
  request.https_only = true;
  request.max_response_bytes = 16 * 1024 * 1024;
  return request;
}

Error logged_failure(std::string text, std::string key, std::vector<std::string> args = {}) {
  TESSALINE_LOG_ERROR("{}", text);
  return Error(std::move(text)).with_key(std::move(key), std::move(args));
}

//! The feed's answer of `status` that was no release, with its status.
Error refused_answer(std::string text, const utils::HttpResponse& answer, std::string key,
                     std::vector<std::string> args = {}) {
  return logged_failure(std::move(text), std::move(key), std::move(args))
      .with_peer(utils::PeerDetail{.http_status = static_cast<int>(answer.status)});
}

utils::Result<GitHubRelease> newest_stable_release(const utils::HttpClient& client, const FeedSettings& feed) {
  auto answer = client.send(feed_request(feed.base));
  if (!answer)
    return std::unexpected(Error("Failed to fetch all releases", std::move(answer).error())
                               .quiet_causes()
                               .with_key("update_releases_failed"));
  if (answer->is_success()) {
    auto parsed = utils::json_from_text(answer->body);
    if (!parsed || !parsed->is_array())
      return std::unexpected(Error("Failed to parse releases JSON").with_key("update_releases_unreadable"));
    std::vector<GitHubRelease> releases;
    for (const auto& entry : *parsed) {
      auto release = utils::from_json_value<GitHubRelease>(entry);
      if (!release)
        return std::unexpected(Error("Failed to parse releases JSON").with_key("update_releases_unreadable"));
      releases.push_back(std::move(*release));
    }
    if (releases.empty()) {
      TESSALINE_LOG_WARN("仓库尚未发布任何版本");
      return std::unexpected(Error("当前仓库尚未发布任何版本").with_key("update_no_release"));
    }
    const GitHubRelease* newest = nullptr;
    for (const auto& release : releases) {
      if (release.prerelease || release.draft) continue;
      if (newest == nullptr || release.published_at >= newest->published_at) newest = &release;
    }
    if (newest == nullptr)
      return std::unexpected(
          Error("没有找到稳定版本（所有版本均为预发布或草稿）").with_key("update_no_stable_release"));
    TESSALINE_LOG_INFO("从所有 releases 中找到最新稳定版本: {}", newest->tag_name);
    return *newest;
  }
  switch (answer->status) {
    case 403:
      return std::unexpected(refused_answer("GitHub API 访问被限制，请稍后再试", *answer, "update_rate_limited"));
    case 404:
      return std::unexpected(refused_answer("GitHub 仓库不存在或未发布任何版本", *answer, "update_no_release"));
    default:
      return std::unexpected(refused_answer(fmt::format("GitHub API 请求失败: HTTP {}", answer->status_text()), *answer,
                                            "update_http_status", {answer->status_text()}));
  }
}

}  // namespace

FeedSettings feed_settings() {
  std::string host = env_text("TESSALINE_UPDATE_FEED_HOST");
  if (host.empty()) host = DEFAULT_FEED_HOST;
  FeedSettings settings{.base = fmt::format("https://{}{}", host, FEED_PATH)};
  return settings;
}

std::strong_ordering compare_versions(std::string_view left, std::string_view right) {
  return version_numbers(left) <=> version_numbers(right);
}

bool is_version_skipped(std::string_view tag) {
  auto dir = utils::config_dir();
  if (!dir) {
    TESSALINE_LOG_WARN("Failed to get config directory: {}", dir.error().render());
    return false;
  }
  std::ifstream file(*dir / "updater_settings.json", std::ios::binary);
  if (!file) return false;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto parsed = utils::json_from_text(text);
  if (!parsed || !parsed->is_object()) return false;
  auto skipped = parsed->find("skipped_versions");
  if (skipped == parsed->end() || !skipped->is_array()) return false;
  for (const auto& entry : *skipped)
    if (entry.is_string() && entry.get_ref<const std::string&>() == tag) return true;
  return false;
}

std::optional<std::string> select_installer_asset(const std::vector<GitHubAsset>& assets) {
  if (assets.empty()) {
    TESSALINE_LOG_ERROR("No assets found in release");
    return std::nullopt;
  }
  for (std::string_view pattern : INSTALLER_PATTERNS) {
    for (const auto& asset : assets) {
      std::string name = utils::to_lower_text(asset.name);
      bool matches = pattern.starts_with('.') ? std::string_view(name).ends_with(pattern)
                                              : name.find(pattern) != std::string::npos;
      if (!matches) continue;
      TESSALINE_LOG_INFO("Found matching asset for platform {}: {} -> {}", PLATFORM, pattern, asset.name);
      return asset.browser_download_url;
    }
  }
  TESSALINE_LOG_WARN("No platform-specific asset found for {} {}", PLATFORM, ARCHITECTURE);
  return std::nullopt;
}

utils::Result<GitHubRelease> fetch_latest_release(const utils::HttpClient& client, const FeedSettings& feed) {
  TESSALINE_LOG_INFO("正在检查更新，请求 GitHub API: {}/latest", feed.base);
  auto answer = client.send(feed_request(feed.base + "/latest"));
  if (!answer) {
    auto failure = transport_failure(std::move(answer).error());
    TESSALINE_LOG_ERROR("GitHub API 请求失败: {}", failure.render());
    return std::unexpected(std::move(failure));
  }
  TESSALINE_LOG_DEBUG("GitHub API 响应状态: {}", answer->status_text());
  if (answer->is_success()) {
    auto release = utils::from_json_text<GitHubRelease>(answer->body);
    if (!release)
      return std::unexpected(Error("Failed to parse latest release JSON").with_key("update_release_unreadable"));

    TESSALINE_LOG_INFO("获取到最新版本: {}", release->tag_name);
    return std::move(*release);
  }
  switch (answer->status) {
    case 404:
      TESSALINE_LOG_INFO("latest release 不存在，尝试获取所有 releases");
      return newest_stable_release(client, feed);
    case 401:
      return std::unexpected(refused_answer("GitHub API 认证失败", *answer, "update_refused"));
    case 403:
      return std::unexpected(refused_answer("GitHub API 访问频率超限，请稍后再试", *answer, "update_rate_limited"));
    default:
      return std::unexpected(refused_answer(fmt::format("GitHub API 请求失败: HTTP {}", answer->status_text()), *answer,
                                            "update_http_status", {answer->status_text()}));
  }
}

utils::Result<UpdateInfo> check_release_feed(const FeedSettings& feed) {
  const std::string running(app_context::PRODUCT_VERSION);
  TESSALINE_LOG_INFO("开始检查更新，当前版本: {}", running);
  auto failed = [](Error error) {
    TESSALINE_LOG_ERROR("检查更新失败: {}", error.render());
    return std::unexpected(std::move(error));
  };
  auto client = utils::HttpClient::build(utils::HttpClientSettings{
      .timeout = std::chrono::seconds(30), .connect_timeout = std::chrono::seconds(10), .ca_file = feed.ca_file});
  if (!client)
    return failed(Error("Failed to create HTTP client", std::move(client).error())
                      .quiet_causes()
                      .with_key("update_client_failed"));
  auto release = fetch_latest_release(*client, feed);
  if (!release) return failed(std::move(release).error());

  UpdateInfo info{
      .current_version = running,
      .latest_version = release->tag_name,
      .release_url = release->html_url,
      .published_at = release->published_at,
  };
  if (release->prerelease || release->draft) return info;
  info.release_notes = release->body;
  info.available = compare_versions(release->tag_name, running) == std::strong_ordering::greater;
  if (info.available) {
    info.is_skipped = is_version_skipped(release->tag_name);
    info.download_url = select_installer_asset(release->assets);
    if (info.download_url) {
      Offer offer{.ca_file = feed.ca_file};
      for (const auto& asset : release->assets)
        if (asset.browser_download_url == *info.download_url && asset.digest) offer.digest = asset.digest;
      offer_download(*info.download_url, std::move(offer));
    }
  }
  return info;
}

bool is_builtin_update_supported() { return false; }

}  // namespace tessaline::updater
