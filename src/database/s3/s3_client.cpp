#include "database/s3/s3_client.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/model/listing_pages.hpp"
#include "database/s3/multipart_upload.hpp"
#include "utils/file_ops.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"
#include "utils/rfc3339.hpp"
#include "utils/unicode_text.hpp"
#include "utils/uuid.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::database::s3 {

using ::tessaline::database::ListingPages;
using utils::Error;
using utils::field;
using utils::RecordCodec;

TESSALINE_RECORD(S3ClientConfig) {
  using R = S3ClientConfig;
  static const RecordCodec codec{
      "S3ConnectionConfig",
      field<&R::endpoint>("endpoint"),
      field<&R::region>("region"),
      field<&R::access_key>("access_key"),
      field<&R::secret_key>("secret_key"),
      field<&R::use_ssl>("use_ssl"),
      field<&R::path_style>("path_style"),
      field<&R::session_token>("session_token"),
      field<&R::custom_domain>("custom_domain"),
  };
  return codec;
}

TESSALINE_RECORD(S3BucketInfo) {
  using R = S3BucketInfo;
  static const RecordCodec codec{
      "S3BucketInfo",
      field<&R::name>("name"),
      field<&R::creation_date>("creation_date"),
      field<&R::region>("region"),
  };
  return codec;
}

TESSALINE_RECORD(S3ObjectInfo) {
  using R = S3ObjectInfo;
  static const RecordCodec codec{
      "S3ObjectInfo",
      field<&R::key>("key"),
      field<&R::name>("name"),
      field<&R::size>("size"),
      field<&R::last_modified>("last_modified"),
      field<&R::etag>("etag"),
      field<&R::storage_class>("storage_class"),
      field<&R::is_directory>("is_directory"),
      field<&R::content_type>("content_type"),
  };
  return codec;
}

TESSALINE_RECORD(S3ListObjectsResult) {
  using R = S3ListObjectsResult;
  static const RecordCodec codec{
      "S3ListObjectsResult",
      field<&R::objects>("objects"),
      field<&R::common_prefixes>("commonPrefixes"),
      field<&R::is_truncated>("isTruncated"),
      field<&R::next_continuation_token>("nextContinuationToken"),
      field<&R::key_count>("keyCount"),
  };
  return codec;
}

TESSALINE_RECORD(S3BucketStats) {
  using R = S3BucketStats;
  static const RecordCodec codec{
      "S3BucketStats",
      field<&R::bucket_name>("bucket_name"),
      field<&R::total_count>("total_count"),
      field<&R::total_size>("total_size"),
  };
  return codec;
}

TESSALINE_RECORD(S3AclGrant) {
  using R = S3AclGrant;
  static const RecordCodec codec{
      "S3AclGrant",        field<&R::grantee_type>("grantee_type"), field<&R::uri>("uri"),
      field<&R::id>("id"), field<&R::display_name>("display_name"), field<&R::permission>("permission"),
  };
  return codec;
}

TESSALINE_RECORD(S3AclReading) {
  using R = S3AclReading;
  static const RecordCodec codec{
      "S3AclReading",
      field<&R::acl>("acl"),
      field<&R::custom>("custom"),
      field<&R::grants>("grants"),
  };
  return codec;
}

TESSALINE_RECORD(S3PresignedUrl) {
  using R = S3PresignedUrl;
  static const RecordCodec codec{
      "S3PresignedUrl",
      field<&R::url>("url"),
      field<&R::expires_at>("expires_at"),
  };
  return codec;
}

TESSALINE_RECORD(S3MultipartUpload) {
  using R = S3MultipartUpload;
  static const RecordCodec codec{
      "S3MultipartUpload",
      field<&R::upload_id>("upload_id"),
      field<&R::part_size>("part_size"),
  };
  return codec;
}

TESSALINE_RECORD(S3UploadedPart) {
  using R = S3UploadedPart;
  static const RecordCodec codec{
      "S3UploadedPart",
      field<&R::part_number>("part_number"),
      field<&R::etag>("etag"),
      field<&R::checksum_crc32>("checksum_crc32"),
  };
  return codec;
}

namespace {

constexpr int PAGE_SIZE = 1000;
constexpr std::string_view POLICY_SID = "TessalinePublicAccess";

std::string now_whole_seconds() {
  return utils::format_rfc3339(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

S3ObjectInfo object_info(const ObjectEntry& entry) {
  S3ObjectInfo info;
  info.key = entry.key.value_or("");
  info.name = object_name(info.key);
  info.size = entry.size.value_or(0);
  info.last_modified = entry.last_modified ? whole_seconds_timestamp(*entry.last_modified).value_or(now_whole_seconds())
                                           : now_whole_seconds();
  info.etag = entry.etag;
  info.storage_class = entry.storage_class;
  info.is_directory = info.key.ends_with('/');
  return info;
}

Error context_error(std::string_view context, const Error& cause) {
  // Stores differ in what they implement: their own code and message tell "not supported" from
  // "refused", so they follow the context.
  Error reason(store_reason(cause), cause.kind());
  if (const auto* peer = cause.peer_in_chain()) reason = Error(reason).with_peer(*peer);
  return Error(std::string(context), std::move(reason)).with_detail(failure_description(cause));
}

// Whether the failure is one of a request to the store (its refusal, or one that never reached it),
// rather than of a local file or of the program's own checks.
bool request_failure(const Error& error) {
  auto text = error.message();
  return text == SERVICE_FAILURE || text == TIMEOUT_FAILURE || text == DISPATCH_FAILURE || text == RESPONSE_FAILURE ||
         text == CONSTRUCTION_FAILURE || text == STREAMING_FAILURE;
}

// A failed request names its operation and keeps the store's code, message and status, so that a
// refused listing or transfer reads as what the store said, not as a bare "service error".
template <class T>
utils::Result<T> named(std::string_view context, utils::Result<T> result) {
  if (!result && request_failure(result.error())) return std::unexpected(context_error(context, result.error()));
  return result;
}

// The classification of a failed connection test, with the page's key of its text; none when it
// matches no rule.
struct TestRefusal {
  std::string text;
  std::string key;
};
std::optional<TestRefusal> classify(std::string_view description) {
  auto has = [&](std::string_view text) { return description.find(text) != std::string_view::npos; };
  if (has("InvalidAccessKeyId") || has("SignatureDoesNotMatch"))
    return TestRefusal{"认证失败: Access Key 或 Secret Key 错误", "auth_bad_keys"};
  if (has("AccessDenied") || has("403")) return TestRefusal{"认证失败: 没有权限访问", "auth_no_access"};
  if (has("credential") || has("Credential")) return TestRefusal{"认证失败: 凭证配置错误", "auth_bad_credentials"};
  return std::nullopt;
}

// What the classification reads: the store's code, message and status for its error answers; the
// display text alone otherwise, since a library's text names ports and addresses ("port 40333"
// would read as a 403).
std::string classified_description(const Error& error) {
  if (error.message() == SERVICE_FAILURE) return failure_description(error);
  return error.message();
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& character : out) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  return out;
}

// Lower-cases through ICU only when the text is not plain ASCII.
std::string search_lower(std::string_view text) {
  bool ascii = std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? ascii_lower(text) : utils::to_lower_text(text);
}

struct MediaType {
  std::string_view extension;
  std::string_view type;
};

// The rows the page relies on, then common others.
constexpr std::array MEDIA_TYPES = {
    MediaType{"txt", "text/plain"},
    MediaType{"log", "text/plain"},
    MediaType{"csv", "text/csv"},
    MediaType{"tsv", "text/tab-separated-values"},
    MediaType{"json", "application/json"},
    MediaType{"xml", "text/xml"},
    MediaType{"html", "text/html"},
    MediaType{"htm", "text/html"},
    MediaType{"css", "text/css"},
    MediaType{"md", "text/markdown"},
    MediaType{"yaml", "text/x-yaml"},
    MediaType{"yml", "text/x-yaml"},
    MediaType{"toml", "text/x-toml"},
    MediaType{"sql", "application/x-sql"},
    MediaType{"png", "image/png"},
    MediaType{"jpg", "image/jpeg"},
    MediaType{"jpeg", "image/jpeg"},
    MediaType{"gif", "image/gif"},
    MediaType{"svg", "image/svg+xml"},
    MediaType{"webp", "image/webp"},
    MediaType{"ico", "image/x-icon"},
    MediaType{"pdf", "application/pdf"},
    MediaType{"zip", "application/zip"},
    MediaType{"gz", "application/gzip"},
    MediaType{"tar", "application/x-tar"},
    MediaType{"7z", "application/x-7z-compressed"},
    MediaType{"mp3", "audio/mpeg"},
    MediaType{"wav", "audio/wav"},
    MediaType{"mp4", "video/mp4"},
    MediaType{"wasm", "application/wasm"},
    MediaType{"parquet", "application/vnd.apache.parquet"},
    MediaType{"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    MediaType{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    MediaType{"bin", "application/octet-stream"},
    MediaType{"exe", "application/octet-stream"},
    MediaType{"js", "text/javascript"},
    MediaType{"mjs", "text/javascript"},
    MediaType{"bmp", "image/bmp"},
    MediaType{"tif", "image/tiff"},
    MediaType{"tiff", "image/tiff"},
    MediaType{"avif", "image/avif"},
    MediaType{"mov", "video/quicktime"},
    MediaType{"webm", "video/webm"},
    MediaType{"avi", "video/x-msvideo"},
    MediaType{"mkv", "video/x-matroska"},
    MediaType{"ogg", "audio/ogg"},
    MediaType{"flac", "audio/flac"},
    MediaType{"aac", "audio/aac"},
    MediaType{"m4a", "audio/mp4"},
    MediaType{"otf", "font/otf"},
    MediaType{"ttf", "font/ttf"},
    MediaType{"woff", "font/woff"},
    MediaType{"woff2", "font/woff2"},
    MediaType{"rtf", "application/rtf"},
    MediaType{"doc", "application/msword"},
    MediaType{"xls", "application/vnd.ms-excel"},
    MediaType{"xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},
    MediaType{"ppt", "application/vnd.ms-powerpoint"},
    MediaType{"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    MediaType{"bz2", "application/x-bzip2"},
    MediaType{"xz", "application/x-xz"},
    MediaType{"rar", "application/vnd.rar"},
    MediaType{"jar", "application/java-archive"},
};

bool wildcard_match(std::string_view pattern, std::string_view text, bool fold_case) {
  // Iterative glob with "*" and "?", backtracking to the last star.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  auto same = [&](char a, char b) {
    return fold_case ? std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b))
                     : a == b;
  };
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> string_list(const nlohmann::json& value) {
  std::vector<std::string> out;
  if (value.is_string()) out.push_back(value.get<std::string>());
  if (value.is_array())
    for (const auto& item : value)
      if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

bool everyone(const nlohmann::json& principal) {
  if (principal.is_string()) return principal.get<std::string>() == "*";
  if (principal.is_object()) {
    auto found = principal.find("AWS");
    if (found == principal.end()) return false;
    auto names = string_list(*found);
    return std::ranges::find(names, "*") != names.end();
  }
  return false;
}

bool covers(const nlohmann::json& statement, std::string_view action, std::string_view resource) {
  auto actions = statement.find("Action");
  auto resources = statement.find("Resource");
  if (actions == statement.end() || resources == statement.end()) return false;
  bool action_hit = std::ranges::any_of(
      string_list(*actions), [&](const std::string& pattern) { return wildcard_match(pattern, action, true); });
  bool resource_hit = std::ranges::any_of(
      string_list(*resources), [&](const std::string& pattern) { return wildcard_match(pattern, resource, false); });
  return action_hit && resource_hit;
}

std::vector<nlohmann::json> statements_of(const nlohmann::json& policy) {
  std::vector<nlohmann::json> out;
  if (!policy.is_object()) return out;
  auto found = policy.find("Statement");
  if (found == policy.end()) return out;
  if (found->is_object()) out.push_back(*found);
  if (found->is_array())
    for (const auto& item : *found)
      if (item.is_object()) out.push_back(item);
  return out;
}

// A statement's text member; empty when it is missing or not a text (a store may answer any JSON).
template <class Json>
std::string_view text_member(const Json& statement, std::string_view key) {
  auto found = statement.find(key);
  if (found == statement.end() || !found->is_string()) return {};
  return found->template get_ref<const std::string&>();
}

// Whether everyone is allowed `action` on every object of the bucket, with no Deny for everyone.
bool public_action(const std::vector<nlohmann::json>& statements, std::string_view action, std::string_view resource) {
  bool allowed = false;
  for (const auto& statement : statements) {
    auto principal = statement.find("Principal");
    if (principal == statement.end() || !everyone(*principal) || !covers(statement, action, resource)) continue;
    auto effect = text_member(statement, "Effect");
    if (effect == "Deny") return false;
    if (effect == "Allow") allowed = true;
  }
  return allowed;
}

}  // namespace

// -- pure rules -----------------------------------------------------------------------------------

std::string object_name(std::string_view key) {
  while (key.ends_with('/')) key.remove_suffix(1);
  auto slash = key.rfind('/');
  return std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

std::optional<std::string> whole_seconds_timestamp(std::string_view text) {
  auto parsed = utils::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return utils::format_rfc3339(std::chrono::floor<std::chrono::seconds>(*parsed));
}

std::optional<std::string> guess_content_type(std::string_view path) {
  std::string_view name;
  std::size_t end = path.size();
  while (end > 0) {
    auto start = path.find_last_of("/\\", end - 1);
    auto begin = start == std::string_view::npos ? 0 : start + 1;
    auto component = path.substr(begin, end - begin);
    end = start == std::string_view::npos ? 0 : start;
    if (component.empty() || component == ".") continue;
    name = component;
    break;
  }
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  auto extension = ascii_lower(name.substr(dot + 1));
  if (extension.empty()) return std::nullopt;
  for (const auto& row : MEDIA_TYPES)
    if (row.extension == extension) return ascii_lower(row.type);
  return std::nullopt;
}

std::string folder_key(std::string_view folder_path) {
  if (!folder_path.empty() && folder_path.back() == '/') return std::string(folder_path);
  return std::string(folder_path) + "/";
}

std::optional<std::string> http_date_to_rfc3339(std::string_view text) {
  std::tm parts{};
  std::string copy(text);
  const char* end = ::strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  // In seconds, not in the nanoseconds of utils::UtcTime, which end at the years 1678 and 2262.
  std::chrono::year_month_day date{std::chrono::year(parts.tm_year + 1900),
                                   std::chrono::month(static_cast<unsigned>(parts.tm_mon + 1)),
                                   std::chrono::day(static_cast<unsigned>(parts.tm_mday))};
  if (!date.ok() || date.year() < std::chrono::year(0) || date.year() > std::chrono::year(9999)) return std::nullopt;
  if (parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), parts.tm_hour,
                     parts.tm_min, parts.tm_sec);
}

bool is_canned_acl(std::string_view name) {
  return name == "private" || name == "public-read" || name == "public-read-write" || name == "authenticated-read";
}

S3AclReading reduce_acl(const std::vector<Grant>& grants, const std::optional<std::string>& owner_id) {
  auto contains = [](const std::optional<std::string>& text, std::string_view part) {
    return text && text->find(part) != std::string::npos;
  };
  bool all_read = false, all_write = false, all_full = false, authenticated_read = false;
  for (const auto& grant : grants) {
    if (!grant.has_grantee || !grant.uri || !grant.permission) continue;
    const auto& permission = *grant.permission;
    if (contains(grant.uri, "AllUsers")) {
      if (permission == "FULL_CONTROL") all_full = true;
      if (permission == "READ") all_read = true;
      if (permission == "WRITE") all_write = true;
    }
    if (contains(grant.uri, "AuthenticatedUsers") && permission == "READ") authenticated_read = true;
  }
  S3AclReading reading;
  if (all_full || (all_read && all_write))
    reading.acl = "public-read-write";
  else if (all_read)
    reading.acl = "public-read";
  else if (authenticated_read)
    reading.acl = "authenticated-read";

  // The grants the canned name stands for; every other one makes the list a custom one.
  bool owner_seen = false;
  auto canned = [&](const Grant& grant) {
    const auto& permission = *grant.permission;
    if (!grant.uri) {
      if (permission != "FULL_CONTROL" || !grant.id) return false;
      // Without the owner's id the first full-control account stands for the owner.
      if (owner_id ? *grant.id != *owner_id : owner_seen) return false;
      owner_seen = true;
      return true;
    }
    if (contains(grant.uri, "AllUsers"))
      return (reading.acl == "public-read" && permission == "READ") ||
             (reading.acl == "public-read-write" && (permission == "READ" || permission == "WRITE"));
    if (contains(grant.uri, "AuthenticatedUsers")) return reading.acl == "authenticated-read" && permission == "READ";
    return false;
  };
  for (const auto& grant : grants) {
    if (!grant.has_grantee) continue;
    if (!grant.permission || !canned(grant)) reading.custom = true;
    reading.grants.push_back({.grantee_type = grant.type,
                              .uri = grant.uri,
                              .id = grant.id,
                              .display_name = grant.display_name,
                              .permission = grant.permission});
  }
  return reading;
}

bool valid_bucket_name(std::string_view bucket) {
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  auto edge = [](char c) {
    return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
  };
  if (!edge(bucket.front()) || !edge(bucket.back())) return false;
  return std::ranges::all_of(bucket, [&](char c) { return edge(c) || c == '-' || c == '.'; });
}

std::string policy_access_level(std::string_view policy, std::string_view bucket) {
  if (policy.empty()) return "private";
  auto parsed = utils::parse_outside_json(policy);
  if (parsed.is_discarded()) return "private";
  auto statements = statements_of(parsed);
  auto resource = fmt::format("arn:aws:s3:::{}/*", bucket);
  if (!public_action(statements, "s3:GetObject", resource)) return "private";
  if (public_action(statements, "s3:PutObject", resource) || public_action(statements, "s3:DeleteObject", resource))
    return "public-read-write";
  return "public-read";
}

utils::Result<std::optional<std::string>> merge_policy(std::string_view existing, std::string_view bucket,
                                                       std::string_view level) {
  nlohmann::ordered_json policy = nlohmann::ordered_json::object();
  if (!existing.empty()) {
    if (!utils::check_json_depth(existing)) return std::unexpected(utils::json_too_deep_error());
    policy = nlohmann::ordered_json::parse(existing, nullptr, false);
    if (policy.is_discarded() || !policy.is_object())
      return std::unexpected(Error("the bucket's policy is not a JSON object"));
  }
  nlohmann::ordered_json statements = nlohmann::ordered_json::array();
  if (auto found = policy.find("Statement"); found != policy.end()) {
    if (found->is_object()) statements.push_back(*found);
    if (found->is_array()) statements = *found;
  }
  // Every grant to anyone goes, ours or not, so that the bucket is as public as the level says and
  // no more; what the policy grants to named principals, and what it denies, stays.
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  for (auto& statement : statements) {
    if (!statement.is_object()) {
      kept.push_back(statement);
      continue;
    }
    if (text_member(statement, "Sid") == POLICY_SID) continue;
    if (!statement.contains("Effect") || statement["Effect"] != "Allow") {
      kept.push_back(statement);
      continue;
    }
    if (statement.contains("NotPrincipal")) continue;  // everyone but the ones named
    auto principal = statement.find("Principal");
    if (principal == statement.end()) {
      kept.push_back(statement);
      continue;
    }
    if (principal->is_string()) {
      if (*principal != "*") kept.push_back(statement);
      continue;
    }
    if (principal->is_object()) {
      if (auto aws = principal->find("AWS"); aws != principal->end()) {
        if (aws->is_string() && *aws == "*") {
          principal->erase("AWS");
        } else if (aws->is_array()) {
          nlohmann::ordered_json named = nlohmann::ordered_json::array();
          for (auto& name : *aws)
            if (name != "*") named.push_back(name);
          if (named.empty())
            principal->erase("AWS");
          else
            *aws = std::move(named);
        }
      }
      if (principal->empty()) continue;
    }
    kept.push_back(statement);
  }
  if (level != "private") {
    nlohmann::ordered_json actions = nlohmann::ordered_json::array({"s3:GetObject"});
    if (level == "public-read-write") {
      actions.push_back("s3:PutObject");
      actions.push_back("s3:DeleteObject");
    }
    kept.push_back({
        {"Sid", POLICY_SID},
        {"Effect", "Allow"},
        {"Principal", {{"AWS", nlohmann::ordered_json::array({"*"})}}},
        {"Action", actions},
        {"Resource", nlohmann::ordered_json::array({fmt::format("arn:aws:s3:::{}/*", bucket)})},
    });
  }
  if (kept.empty()) return std::nullopt;
  if (!policy.contains("Version")) policy["Version"] = "2012-10-17";
  policy["Statement"] = kept;
  return policy.dump(2);
}

S3ApiSettings api_settings(const S3ClientConfig& config) {
  S3ApiSettings settings;
  settings.credentials = Credentials{config.access_key, config.secret_key, config.session_token};
  settings.region = config.region.value_or("us-east-1");
  if (config.endpoint) {
    const auto& endpoint = *config.endpoint;
    if (endpoint.starts_with("http://") || endpoint.starts_with("https://")) {
      TESSALINE_LOG_DEBUG("使用已包含协议的端点: {}", endpoint);
      settings.endpoint = endpoint;
    } else {
      settings.endpoint = fmt::format("{}://{}", config.use_ssl ? "https" : "http", endpoint);
      TESSALINE_LOG_DEBUG("构建端点URL: {} (use_ssl: {})", *settings.endpoint, config.use_ssl);
    }
    TESSALINE_LOG_INFO("设置S3端点: {}", *settings.endpoint);
  }
  settings.path_style = config.path_style;
  settings.timeout = config.timeout;
  settings.connect_timeout = config.connect_timeout;
  return settings;
}

// -- registry -------------------------------------------------------------------------------------

void S3ClientManager::add_client(const std::string& connection_id, const S3ClientConfig& config) {
  auto client = std::make_shared<const S3Api>(api_settings(config));
  std::unique_lock clients(clients_mutex_);
  clients_[connection_id] = std::move(client);
  std::unique_lock configs(configs_mutex_);
  configs_[connection_id] = config;
}

void S3ClientManager::remove_client(std::string_view connection_id) {
  std::unique_lock clients(clients_mutex_);
  clients_.erase(std::string(connection_id));
  std::unique_lock configs(configs_mutex_);
  configs_.erase(std::string(connection_id));
}

utils::Result<S3ClientManager::Client> S3ClientManager::get_client(std::string_view connection_id) const {
  std::shared_lock lock(clients_mutex_);
  auto found = clients_.find(std::string(connection_id));
  if (found == clients_.end())
    return std::unexpected(Error::not_found(fmt::format("S3 client not found: {}", connection_id)));
  return found->second;
}

utils::Result<S3ClientConfig> S3ClientManager::get_config(std::string_view connection_id) const {
  std::shared_lock lock(configs_mutex_);
  auto found = configs_.find(std::string(connection_id));
  if (found == configs_.end())
    return std::unexpected(Error::not_found(fmt::format("S3 config not found: {}", connection_id)));
  return found->second;
}

// -- connection test and listing ------------------------------------------------------------------

utils::Result<bool> S3ClientManager::test_connection(std::string_view connection_id) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  auto first = client->list_buckets(1);
  if (first) {
    TESSALINE_LOG_INFO("S3 connection test successful (with max_buckets)");
    return true;
  }
  auto description = failure_description(first.error());
  TESSALINE_LOG_DEBUG("S3 connection test with max_buckets failed: {}, trying without max_buckets", description);
  // The store's own code and words go with the classified text.
  auto refused = [](TestRefusal refusal, const Error& cause) {
    auto error = Error(std::move(refusal.text), utils::ErrorKind::Authentication).with_key(std::move(refusal.key));
    if (const auto* peer = cause.peer_in_chain()) error = Error(error).with_peer(*peer);
    return error;
  };
  if (auto text = classify(classified_description(first.error())))
    return std::unexpected(refused(std::move(*text), first.error()));
  // Leaving out MaxBuckets helps a store that refuses it, not one that does not answer: a second
  // wait as long would double the connection's time limit.
  if (first.error().message() == TIMEOUT_FAILURE)
    return std::unexpected(Error(fmt::format("连接测试失败: {}", first.error().message()), utils::ErrorKind::Timeout));
  auto second = client->list_buckets(std::nullopt);
  if (second) {
    TESSALINE_LOG_INFO("S3 connection test successful (without max_buckets)");
    return true;
  }
  TESSALINE_LOG_ERROR("S3 connection test failed: {}", second.error().message());
  if (auto text = classify(classified_description(second.error())))
    return std::unexpected(refused(std::move(*text), second.error()));
  return std::unexpected(
      Error(fmt::format("连接测试失败: {}", second.error().message()), utils::ErrorKind::Connection));
}

utils::Result<std::vector<S3BucketInfo>> S3ClientManager::list_buckets(std::string_view connection_id) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  TESSALINE_ASSIGN_OR_RETURN(auto entries, named("Failed to list buckets", client->list_buckets(std::nullopt)));
  std::vector<S3BucketInfo> buckets;
  buckets.reserve(entries.size());
  for (auto& entry : entries) {
    S3BucketInfo info{.name = entry.name.value_or("")};
    if (entry.creation_date)
      info.creation_date = whole_seconds_timestamp(*entry.creation_date).value_or(now_whole_seconds());
    buckets.push_back(std::move(info));
  }
  return buckets;
}

utils::Result<S3ListObjectsResult> S3ClientManager::list_objects(std::string_view connection_id,
                                                                 std::string_view bucket,
                                                                 const ListObjectsParams& params) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  TESSALINE_ASSIGN_OR_RETURN(auto page, named("Failed to list objects", client->list_objects(bucket, params)));
  S3ListObjectsResult result;
  result.objects.reserve(page.contents.size());
  for (const auto& entry : page.contents) result.objects.push_back(object_info(entry));
  result.common_prefixes = std::move(page.common_prefixes);
  result.is_truncated = page.is_truncated;
  result.next_continuation_token = std::move(page.next_continuation_token);
  result.key_count = page.key_count.value_or(0);
  return result;
}

utils::Result<std::vector<S3ObjectInfo>> S3ClientManager::search_objects(
    std::string_view connection_id, std::string_view bucket, std::string_view search_term,
    const std::optional<std::string>& prefix) const {
  auto term = search_lower(search_term);
  std::vector<S3ObjectInfo> matches;
  std::optional<std::string> token;
  ListingPages pages;
  while (true) {
    TESSALINE_ASSIGN_OR_RETURN(
        auto page,
        list_objects(connection_id, bucket, {.prefix = prefix, .max_keys = PAGE_SIZE, .continuation_token = token}));
    const std::size_t entries = page.objects.size() + page.common_prefixes.size();
    for (auto& object : page.objects) {
      if (search_lower(object.name).find(term) != std::string::npos ||
          search_lower(object.key).find(term) != std::string::npos)
        matches.push_back(std::move(object));
    }
    if (!page.is_truncated) break;
    TESSALINE_ASSIGN_OR_RETURN(token, pages.next(entries, page.next_continuation_token));
  }
  return matches;
}

utils::Result<S3BucketStats> S3ClientManager::bucket_stats(std::string_view connection_id,
                                                           std::string_view bucket) const {
  S3BucketStats stats{.bucket_name = std::string(bucket)};
  std::optional<std::string> token;
  ListingPages pages;
  while (true) {
    TESSALINE_ASSIGN_OR_RETURN(
        auto page, list_objects(connection_id, bucket, {.max_keys = PAGE_SIZE, .continuation_token = token}));
    // Folder markers are objects the store holds and lists: they count like any other.
    for (const auto& object : page.objects) {
      stats.total_size += object.size;
      stats.total_count += 1;
    }
    if (!page.is_truncated) break;
    TESSALINE_ASSIGN_OR_RETURN(
        token, pages.next(page.objects.size() + page.common_prefixes.size(), page.next_continuation_token));
  }
  return stats;
}

// -- transfer -------------------------------------------------------------------------------------

utils::Status S3ClientManager::upload_object(std::string_view connection_id, std::string_view bucket,
                                             std::string_view key, const UploadBody& body,
                                             std::optional<std::string> content_type) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  if (!content_type) content_type = guess_content_type(key);
  std::uint64_t size = body.size;
  if (body.file) {
    std::error_code error;
    size = std::filesystem::file_size(*body.file, error);
    if (error) return std::unexpected(Error::io("Failed to read file", error.message()));
  }
  if ((body.file || body.producer) && size >= MULTIPART_THRESHOLD)
    return named("Failed to upload object", upload_in_parts(*client, bucket, key, body, size, content_type));
  return named("Failed to upload object", client->put_object(bucket, key, body, content_type));
}

utils::Result<S3MultipartUpload> S3ClientManager::create_multipart_upload(
    std::string_view connection_id, std::string_view bucket, std::string_view key, std::int64_t size,
    std::optional<std::string> content_type) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  if (size < 0) return std::unexpected(Error::invalid_input("the upload's size is negative"));
  if (!content_type) content_type = guess_content_type(key);
  TESSALINE_ASSIGN_OR_RETURN(
      auto upload_id, named("Failed to upload object", client->create_multipart_upload(bucket, key, content_type)));
  return S3MultipartUpload{.upload_id = std::move(upload_id),
                           .part_size = static_cast<std::int64_t>(part_size_for(static_cast<std::uint64_t>(size)))};
}

utils::Result<std::vector<S3UploadedPart>> S3ClientManager::upload_parts(
    std::string_view connection_id, std::string_view bucket, std::string_view key, std::string_view upload_id,
    std::int32_t first_part, std::int64_t part_size, const UploadBody& body) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  // Each part in flight is held in memory: the page may not choose them larger.
  constexpr std::int64_t SMALLEST = std::int64_t{5} << 20;
  constexpr std::int64_t LARGEST = std::int64_t{64} << 20;
  if (part_size < SMALLEST || part_size > LARGEST)
    return std::unexpected(Error::invalid_input(fmt::format("invalid part size {}", part_size)));
  const auto count = (body.size + static_cast<std::uint64_t>(part_size) - 1) / static_cast<std::uint64_t>(part_size);
  if (first_part < 1 || body.size == 0 || static_cast<std::uint64_t>(first_part) - 1 + count > MAX_PARTS)
    return std::unexpected(Error::invalid_input(fmt::format("invalid part numbers from {}", first_part)));
  {
    std::lock_guard lock(streams_mutex_);
    ++running_streams_[std::string(upload_id)];
  }
  struct Ended {
    const S3ClientManager& manager;
    std::string id;
    ~Ended() {
      {
        std::lock_guard lock(manager.streams_mutex_);
        if (--manager.running_streams_[id] == 0) manager.running_streams_.erase(id);
      }
      manager.streams_ended_.notify_all();
    }
  } ended{*this, std::string(upload_id)};
  TESSALINE_ASSIGN_OR_RETURN(
      auto sent,
      named("Failed to upload object", s3::upload_parts(*client, bucket, key, upload_id, body, body.size, first_part,
                                                        {.part_size = static_cast<std::uint64_t>(part_size),
                                                         .parallel = PARTS_IN_FLIGHT_PER_STREAM})));
  std::vector<S3UploadedPart> parts;
  parts.reserve(sent.size());
  for (auto& part : sent)
    parts.push_back(
        {.part_number = part.number, .etag = std::move(part.etag), .checksum_crc32 = std::move(part.crc32)});
  return parts;
}

utils::Status S3ClientManager::complete_multipart_upload(std::string_view connection_id, std::string_view bucket,
                                                         std::string_view key, std::string_view upload_id,
                                                         const std::vector<S3UploadedPart>& parts) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  std::vector<UploadedPart> sorted;
  sorted.reserve(parts.size());
  for (const auto& part : parts)
    sorted.push_back({.number = part.part_number, .etag = part.etag, .crc32 = part.checksum_crc32});
  std::ranges::sort(sorted, {}, &UploadedPart::number);
  if (sorted.empty()) return std::unexpected(Error::invalid_input("an upload without parts"));
  for (std::size_t index = 0; index < sorted.size(); ++index)
    if (sorted[index].number != static_cast<int>(index) + 1)
      return std::unexpected(Error::invalid_input(fmt::format("part {} is missing", index + 1)));
  return named("Failed to upload object", client->complete_multipart_upload(bucket, key, upload_id, sorted));
}

utils::Status S3ClientManager::abort_multipart_upload(std::string_view connection_id, std::string_view bucket,
                                                      std::string_view key, std::string_view upload_id) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  {
    // A cancelled stream ends once its parts under way have been stored or refused.
    std::unique_lock lock(streams_mutex_);
    streams_ended_.wait_for(lock, std::chrono::minutes(1),
                            [&] { return !running_streams_.contains(std::string(upload_id)); });
  }
  return named("Failed to abort upload", client->abort_multipart_upload(bucket, key, upload_id));
}

utils::Status S3ClientManager::download_object(std::string_view connection_id, std::string_view bucket,
                                               std::string_view key, utils::BodySink sink) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  return named("Failed to download object", client->get_object(bucket, key, std::move(sink)));
}

utils::Status S3ClientManager::copy_object(std::string_view connection_id, std::string_view source_bucket,
                                           std::string_view source_key, std::string_view dest_bucket,
                                           std::string_view dest_key) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  return named("Failed to copy object", client->copy_object(source_bucket, source_key, dest_bucket, dest_key));
}

utils::Status S3ClientManager::delete_object(std::string_view connection_id, std::string_view bucket,
                                             std::string_view key) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  return named("Failed to delete object", client->delete_object(bucket, key));
}

utils::Status S3ClientManager::move_object(std::string_view connection_id, std::string_view source_bucket,
                                           std::string_view source_key, std::string_view dest_bucket,
                                           std::string_view dest_key) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  // The delete after the copy would remove the only copy.
  if (source_bucket == dest_bucket && source_key == dest_key)
    return std::unexpected(Error::invalid_input("源对象与目标对象相同，无法移动"));
  TESSALINE_RETURN_IF_ERROR(
      named("Failed to copy object", client->copy_object(source_bucket, source_key, dest_bucket, dest_key)));
  return named("Failed to delete object", client->delete_object(source_bucket, source_key));
}

utils::Status S3ClientManager::create_folder(std::string_view connection_id, std::string_view bucket,
                                             std::string_view folder_path) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  return named("Failed to create folder",
               client->put_object(bucket, folder_key(folder_path), UploadBody{}, std::nullopt));
}

// -- buckets, batch deletion, metadata -----------------------------------------------------------

utils::Status S3ClientManager::create_bucket(std::string_view connection_id, std::string_view bucket,
                                             const std::optional<std::string>& region) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  std::optional<std::string> constraint;
  if (region && *region != "us-east-1") constraint = region;
  return named("Failed to create bucket", client->create_bucket(bucket, constraint));
}

utils::Status S3ClientManager::delete_bucket(std::string_view connection_id, std::string_view bucket) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  std::optional<std::string> token;
  ListingPages pages;
  while (true) {
    TESSALINE_ASSIGN_OR_RETURN(
        auto page, named("Failed to delete bucket",
                         client->list_objects(bucket, {.max_keys = PAGE_SIZE, .continuation_token = token})));
    std::size_t deleted = 0;
    for (const auto& entry : page.contents) {
      if (!entry.key) continue;
      TESSALINE_RETURN_IF_ERROR(named("Failed to delete bucket", client->delete_object(bucket, *entry.key)));
      ++deleted;
    }
    if (!page.is_truncated) break;
    // Without a token the listing starts over; it must have shrunk, or it never ends.
    TESSALINE_ASSIGN_OR_RETURN(token, pages.next(deleted, page.next_continuation_token, true));
  }
  return named("Failed to delete bucket", client->delete_bucket(bucket));
}

utils::Result<std::vector<std::string>> S3ClientManager::delete_objects(std::string_view connection_id,
                                                                        std::string_view bucket,
                                                                        const std::vector<std::string>& keys) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  constexpr std::size_t CHUNK = 1000;  // the store refuses longer lists
  std::vector<std::string> deleted;
  std::size_t failures = 0;
  std::size_t start = 0;
  do {
    auto count = std::min(CHUNK, keys.size() - start);
    TESSALINE_ASSIGN_OR_RETURN(
        auto outcome, named("Failed to delete objects",
                            client->delete_objects(bucket, std::span<const std::string>(keys).subspan(start, count))));
    for (auto& key : outcome.deleted) deleted.push_back(std::move(key));
    failures += outcome.errors.size();
    for (const auto& error : outcome.errors)
      TESSALINE_LOG_WARN("DeleteObjects: '{}/{}' not deleted: {}", bucket, error.key, error.code);
    start += count;
  } while (start < keys.size());
  if (failures > 0) TESSALINE_LOG_WARN("DeleteObjects: {} of {} keys not deleted", failures, keys.size());
  return deleted;
}

utils::Result<std::map<std::string, std::string>> S3ClientManager::get_object_metadata(std::string_view connection_id,
                                                                                       std::string_view bucket,
                                                                                       std::string_view key) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  TESSALINE_ASSIGN_OR_RETURN(auto head, named("Failed to get object metadata", client->head_object(bucket, key)));
  std::map<std::string, std::string> metadata;
  if (head.content_type) metadata["ContentType"] = *head.content_type;
  if (head.content_length) metadata["ContentLength"] = std::to_string(*head.content_length);
  if (head.etag) metadata["ETag"] = *head.etag;
  if (head.last_modified)
    if (auto text = http_date_to_rfc3339(*head.last_modified)) metadata["LastModified"] = *text;
  if (head.storage_class) metadata["StorageClass"] = *head.storage_class;
  // The user's own metadata under its header's name, which no fixed entry shares.
  for (auto& [name, value] : head.user_metadata) metadata["x-amz-meta-" + name] = std::move(value);
  return metadata;
}

// -- presigned URLs -------------------------------------------------------------------------------

utils::Result<S3PresignedUrl> S3ClientManager::generate_presigned_url(std::string_view connection_id,
                                                                      std::string_view bucket, std::string_view key,
                                                                      std::string_view operation,
                                                                      std::uint64_t expires_in_seconds) const {
  TESSALINE_ASSIGN_OR_RETURN(auto config, get_config(connection_id));
  Client client;
  if (config.custom_domain && !config.custom_domain->empty()) {
    TESSALINE_LOG_INFO("使用自定义域名 {} 生成预签名URL", *config.custom_domain);
    std::string_view host = *config.custom_domain;
    while (host.starts_with("http://")) host.remove_prefix(7);
    while (host.starts_with("https://")) host.remove_prefix(8);
    while (host.ends_with('/')) host.remove_suffix(1);
    auto endpoint = fmt::format("{}://{}", config.use_ssl ? "https" : "http", host);
    TESSALINE_LOG_INFO("创建预签名临时客户端，使用自定义域名端点: {}", endpoint);
    S3ApiSettings settings;
    settings.credentials = Credentials{config.access_key, config.secret_key, config.session_token};
    settings.region = config.region.value_or("us-east-1");
    settings.endpoint = endpoint;
    settings.path_style = true;
    client = std::make_shared<const S3Api>(std::move(settings));
  } else {
    TESSALINE_ASSIGN_OR_RETURN(client, get_client(connection_id));
  }
  std::string_view method;
  if (operation == "get")
    method = "GET";
  else if (operation == "put")
    method = "PUT";
  else
    return std::unexpected(Error::invalid_input(fmt::format("Unsupported presigned URL operation: {}", operation)));
  if (expires_in_seconds > MAX_PRESIGN_SECONDS)
    return std::unexpected(
        Error::invalid_input("Failed to create presigning config: `expires_in` must be no longer than one week"));
  auto now = std::chrono::system_clock::now();
  TESSALINE_ASSIGN_OR_RETURN(auto url, client->presign(method, bucket, key, expires_in_seconds, now));
  auto expires_at = utils::UtcTime(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())) +
                    std::chrono::seconds(expires_in_seconds);
  TESSALINE_LOG_INFO("生成预签名URL: {}", std::string_view(url).substr(0, url.find('?')));
  return S3PresignedUrl{.url = std::move(url), .expires_at = utils::format_rfc3339(expires_at)};
}

// -- access control lists -------------------------------------------------------------------------

namespace {

void log_grants(const std::vector<Grant>& grants) {
  auto shown = [](const std::optional<std::string>& value) {
    return value ? fmt::format("Some(\"{}\")", *value) : std::string("None");
  };
  for (const auto& grant : grants) {
    if (!grant.has_grantee) continue;
    TESSALINE_LOG_DEBUG("Grant - Type: {}, URI: {}, ID: {}, DisplayName: {}, Permission: {}", shown(grant.type),
                        shown(grant.uri), shown(grant.id), shown(grant.display_name), shown(grant.permission));
  }
}

bool has_code(const Error& error, std::initializer_list<std::string_view> codes) {
  auto code = service_error_code(error);
  return !code.empty() && std::ranges::find(codes, code) != codes.end();
}

// The codes stores answer for a bucket without a policy, and for an object without tags.
bool no_policy(const Error& error) { return has_code(error, {"NoSuchBucketPolicy", "NoSuchPolicy"}); }
bool no_tags(const Error& error) { return has_code(error, {"NoSuchTagSet"}); }

}  // namespace

utils::Result<S3AclReading> S3ClientManager::get_object_acl(std::string_view connection_id, std::string_view bucket,
                                                            std::string_view key) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  auto acl = client->get_acl(bucket, std::string(key));
  if (!acl) return std::unexpected(context_error("Failed to get object ACL", acl.error()));
  TESSALINE_LOG_DEBUG("Object '{}/{}' ACL grants count: {}", bucket, key, acl->grants.size());
  log_grants(acl->grants);
  auto result = reduce_acl(acl->grants, acl->owner_id);
  TESSALINE_LOG_DEBUG("Object '{}/{}' ACL result: {}", bucket, key, result.acl);
  return result;
}

utils::Result<S3AclReading> S3ClientManager::get_bucket_acl(std::string_view connection_id,
                                                            std::string_view bucket) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  auto acl = client->get_acl(bucket, std::nullopt);
  if (!acl) return std::unexpected(context_error("Failed to get bucket ACL", acl.error()));
  TESSALINE_LOG_DEBUG("Bucket '{}' ACL grants count: {}", bucket, acl->grants.size());
  log_grants(acl->grants);
  auto result = reduce_acl(acl->grants, acl->owner_id);
  TESSALINE_LOG_DEBUG("Bucket '{}' ACL result: {}", bucket, result.acl);
  return result;
}

utils::Status S3ClientManager::put_object_acl(std::string_view connection_id, std::string_view bucket,
                                              std::string_view key, std::string_view acl) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  // Any other name would replace the whole ACL with "private" without a word.
  if (!is_canned_acl(acl)) return std::unexpected(Error::invalid_input(fmt::format("Unsupported canned ACL: {}", acl)));
  if (auto put = client->put_acl(bucket, std::string(key), acl); !put)
    return std::unexpected(context_error("Failed to put object ACL", put.error()));
  return {};
}

utils::Status S3ClientManager::put_bucket_acl(std::string_view connection_id, std::string_view bucket,
                                              std::string_view acl) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  if (!is_canned_acl(acl)) return std::unexpected(Error::invalid_input(fmt::format("Unsupported canned ACL: {}", acl)));
  if (auto put = client->put_acl(bucket, std::nullopt, acl); !put)
    return std::unexpected(context_error("Failed to put bucket ACL", put.error()));
  return {};
}

// -- bucket policies ------------------------------------------------------------------------------

utils::Result<std::string> S3ClientManager::get_bucket_policy(std::string_view connection_id,
                                                              std::string_view bucket) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  auto policy = client->get_bucket_policy(bucket);
  if (!policy && no_policy(policy.error())) {
    TESSALINE_LOG_DEBUG("Bucket '{}' has no policy ({})", bucket, service_error_code(policy.error()));
    return std::string("private");
  }
  if (!policy) return std::unexpected(context_error("Failed to get bucket policy", policy.error()));
  TESSALINE_LOG_DEBUG("Bucket '{}' policy: {}", bucket, *policy);
  return policy_access_level(*policy, bucket);
}

utils::Status S3ClientManager::put_bucket_policy(std::string_view connection_id, std::string_view bucket,
                                                 std::string_view level) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  if (level != "private" && level != "public-read" && level != "public-read-write")
    return std::unexpected(Error::invalid_input(fmt::format("Unsupported access level for bucket policy: {}", level)));
  // The name goes into the policy document.
  if (!valid_bucket_name(bucket))
    return std::unexpected(Error::invalid_input(fmt::format("Invalid bucket name: {}", bucket)));
  std::string existing;
  if (auto current = client->get_bucket_policy(bucket)) {
    existing = std::move(*current);
  } else if (!no_policy(current.error())) {
    return std::unexpected(context_error("Failed to get bucket policy", current.error()));
  }
  auto merged = merge_policy(existing, bucket, level);
  if (!merged) return std::unexpected(context_error("Failed to put bucket policy", merged.error()));
  if (!*merged) {
    if (existing.empty()) return {};
    if (auto removed = client->delete_bucket_policy(bucket); !removed)
      return std::unexpected(context_error("Failed to delete bucket policy", removed.error()));
    return {};
  }
  if (auto put = client->put_bucket_policy(bucket, **merged); !put)
    return std::unexpected(context_error("Failed to put bucket policy", put.error()));
  return {};
}

// -- tagging --------------------------------------------------------------------------------------

utils::Result<std::map<std::string, std::string>> S3ClientManager::get_object_tagging(std::string_view connection_id,
                                                                                      std::string_view bucket,
                                                                                      std::string_view key) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  auto tags = client->get_object_tagging(bucket, key);
  std::map<std::string, std::string> map;
  if (!tags && no_tags(tags.error())) return map;
  if (!tags) return std::unexpected(context_error("Failed to get object tagging", tags.error()));
  for (auto& [name, value] : *tags) map[name] = std::move(value);
  return map;
}

utils::Status S3ClientManager::put_object_tagging(std::string_view connection_id, std::string_view bucket,
                                                  std::string_view key,
                                                  const std::map<std::string, std::string>& tags) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  std::vector<Tag> list(tags.begin(), tags.end());
  if (auto put = client->put_object_tagging(bucket, key, list); !put)
    return std::unexpected(context_error("Failed to put object tagging", put.error()));
  return {};
}

// -- local files ----------------------------------------------------------------------------------

AtomicFileSink::AtomicFileSink(std::filesystem::path path) : path_(std::move(path)) {}

AtomicFileSink::~AtomicFileSink() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

utils::Status AtomicFileSink::open() {
  auto folder = path_.parent_path();
  if (folder.empty()) folder = ".";
  // Created with 0666 so that the kernel applies the user's umask, as for any new file; a file
  // that is replaced keeps its own mode.
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && fd_ < 0 && error == EEXIST; ++attempt) {
    auto candidate = folder / ("." + path_.filename().string() + ".part-" + utils::new_uuid_v4().substr(0, 8));
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0)
      temporary_ = std::move(candidate);
    else
      error = errno;
  }
  if (fd_ < 0) {
    failed_ = true;
    return std::unexpected(Error::io("Failed to save file", utils::os_cause(error)));
  }
  struct stat existing {};
  if (::stat(path_.c_str(), &existing) == 0) ::fchmod(fd_, existing.st_mode & 07777);
  return {};
}

utils::Status AtomicFileSink::write(std::string_view piece) {
  constexpr std::size_t BLOCK = std::size_t{1} << 20;
  if (fd_ < 0) TESSALINE_RETURN_IF_ERROR(open());
  if (pending_.capacity() < BLOCK) pending_.reserve(BLOCK);
  pending_.append(piece);
  if (pending_.size() >= BLOCK) return flush();
  return {};
}

utils::Status AtomicFileSink::flush() {
  std::string_view rest = pending_;
  while (!rest.empty()) {
    auto written = ::write(fd_, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return std::unexpected(Error::io("Failed to save file", utils::os_cause(errno)));
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  pending_.clear();
  return {};
}

utils::Status AtomicFileSink::commit() {
  if (fd_ < 0) TESSALINE_RETURN_IF_ERROR(open());
  TESSALINE_RETURN_IF_ERROR(flush());
  auto fail = [&](int error) -> utils::Status {
    failed_ = true;
    return std::unexpected(Error::io("Failed to save file", utils::os_cause(error)));
  };
  if (::fsync(fd_) != 0) return fail(errno);
  int closing = ::close(fd_);
  fd_ = -1;
  if (closing != 0) return fail(errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return fail(errno);
  temporary_.clear();
  auto folder = path_.parent_path();
  int directory = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return {};
}

namespace {

//! The reason a local path is refused, as the cause of the caller's "Failed to ..." text.
utils::Error io_reason(std::string reason) { return utils::Error(std::move(reason), utils::ErrorKind::Io); }

}  // namespace

utils::Result<std::filesystem::path> checked_local_path(std::string_view text, bool for_writing) {
  std::filesystem::path path(text);
  if (text.empty()) return std::unexpected(io_reason(utils::os_cause(ENOENT)));
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) return std::unexpected(io_reason("the path is a symbolic link"));
    if (S_ISDIR(info.st_mode)) return std::unexpected(io_reason(utils::os_cause(EISDIR)));
    if (!S_ISREG(info.st_mode)) return std::unexpected(io_reason("the path is not a regular file"));
  } else if (!for_writing || errno != ENOENT) {
    return std::unexpected(io_reason(utils::os_cause(errno)));
  }
  auto folder = path.parent_path();
  std::array<char, PATH_MAX> resolved{};
  if (::realpath(folder.empty() ? "." : folder.c_str(), resolved.data()) == nullptr)
    return std::unexpected(io_reason(utils::os_cause(errno)));
  struct stat folder_info {};
  if (::stat(resolved.data(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode))
    return std::unexpected(io_reason(utils::os_cause(ENOTDIR)));
  return std::filesystem::path(resolved.data()) / path.filename();
}

}  // namespace tessaline::database::s3
