/*
 * Carries out object browser operations on stores known by a connection id and turns the S3Api
 * client's answers into the program's own records. Two maps, one of clients and one of
 * configurations, are filled together when a connection is added; an operation copies the client's
 * shared pointer out of the first and then works without the registry's locks. Failed requests
 * pass through `named` or `context_error`, which put the operation, its page key and the store's
 * own words around them. Uploads in parts also share a count of running streams per upload id, on
 * which an abort waits. Bucket deletion, moves and policy changes take several requests, and a
 * failure midway leaves the earlier ones in effect.
 */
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
#include "database/s3/s3_client_internal.hpp"
#include "utils/file_ops.hpp"
#include "utils/local_files.hpp"
#include "utils/logger.hpp"
#include "utils/rfc3339.hpp"
#include "utils/unicode_text.hpp"
#include "utils/uuid.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::database::s3 {

using client_detail::PAGE_SIZE;
using ::tessaline::database::ListingPages;
using utils::Error;

namespace {

// Fills in for a timestamp that is missing or cannot be read, so such an object shows the time of
// the listing, and a later listing shows a later one.
std::string now_whole_seconds() {
  return utils::format_rfc3339(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// Takes the entry by value so that its strings can be moved out. The key goes first, and name and
// directory flag are then read from `info.key`, because `entry.key` has been emptied by the move.
// The key "a/b/" gives the name "b" and a directory; a missing key gives an empty key and name, a
// missing size gives 0.
S3ObjectInfo object_info(ObjectEntry entry) {
  S3ObjectInfo info;
  info.key = std::move(entry.key).value_or("");
  info.name = object_name(info.key);
  info.size = entry.size.value_or(0);
  // A time the store sent but that does not parse is treated like one it left out: both end as the
  // current time, so the field is filled in either case.
  info.last_modified = entry.last_modified ? whole_seconds_timestamp(*entry.last_modified).value_or(now_whole_seconds())
                                           : now_whole_seconds();
  info.etag = std::move(entry.etag);
  info.storage_class = std::move(entry.storage_class);
  info.is_directory = info.key.ends_with('/');
  return info;
}

// The operation's text names it as the logs read it; its key (the operation) and values (bucket,
// key) name it for the page. Stores differ in what they implement: their own code and message tell
// "not supported" from "refused", so they follow the context, with the key of how the request
// failed where it never got the store's answer.
// The store's refusal in its own words ("AccessDenied: Access Denied (HTTP 403)"); a failure that
// never got the store's answer as it is, its reason (the system's words, the fault of the answer)
// under it.
Error store_failure_reason(const Error& cause) {
  // Without an answer of the store there are no words to quote, so the cause goes on unchanged,
  // with its own chain beneath it.
  if (!service_answer(cause)) return cause;
  // The new error starts with text and kind only. Page key, arguments and the peer record (the
  // store's code and status) have to be carried over one by one, or a caller could no longer tell
  // which refusal it was.
  Error reason(store_reason(cause), cause.kind());
  if (!cause.key().empty()) reason = Error(reason).with_key(cause.key(), cause.args());
  if (const auto* peer = cause.peer_in_chain()) reason = Error(reason).with_peer(*peer);
  return reason;
}

// Builds three layers: the operation's text with its page key on top, the store's reason as the
// cause beneath, and the full failure description as detail. The description is taken from the
// untouched `cause`, not from the rewritten reason.
Error context_error(std::string_view context, std::string_view key, std::vector<std::string> args, const Error& cause) {
  return Error(std::string(context), store_failure_reason(cause))
      .with_key(std::string(key), std::move(args))
      .with_detail(failure_description(cause));
}

// Whether the failure is one of a request to the store (its refusal, or one that never reached it),
// rather than of a local file or of the program's own checks.
bool request_failure(const Error& error) {
  // The test compares the outermost message with the display texts declared in s3_api.hpp. A
  // failure whose text is not in this list passes through `named` without the operation's name, so
  // a new kind of request failure has to be added here as well.
  auto text = error.message();
  return text == SERVICE_FAILURE || text == TIMEOUT_FAILURE || text == DISPATCH_FAILURE || text == RESPONSE_FAILURE ||
         text == CONSTRUCTION_FAILURE || text == STREAMING_FAILURE;
}

// A failed request names its operation and keeps the store's code, message and status, so that a
// refused listing or transfer reads as what the store said, not as a bare "service error".
template <class T>
utils::Result<T> named(std::string_view context, std::string_view key, std::vector<std::string> args,
                       utils::Result<T> result) {
  // The request has already run when this is called, since its result is an argument; only the
  // error is rewritten. Successes and errors of other origin, such as an unreadable local file,
  // are handed back as they came.
  if (!result && request_failure(result.error()))
    return std::unexpected(context_error(context, key, std::move(args), result.error()));
  return result;
}

// The classification of a failed connection test, with the page's key of its text; none when it
// matches no rule. It goes by the store's own code and status: a failure that never reached the
// store has neither.
struct TestRefusal {
  std::string text;
  std::string key;
};
std::optional<TestRefusal> classify(const Error& error) {
  const auto* peer = error.peer_in_chain();
  if (peer == nullptr) return std::nullopt;
  auto code_is = [&](std::initializer_list<std::string_view> codes) {
    return std::ranges::find(codes, std::string_view(peer->code)) != codes.end();
  };
  // Stands ahead of the rule for status 403, because S3 answers these two codes with 403 as well;
  // in the other order a mistyped key would be reported as a missing permission.
  if (code_is({"InvalidAccessKeyId", "SignatureDoesNotMatch"}))
    return TestRefusal{"认证失败: Access Key 或 Secret Key 错误", "auth_bad_keys"};
  if (code_is({"AccessDenied"}) || peer->http_status == 403)
    return TestRefusal{"认证失败: 没有权限访问", "auth_no_access"};
  // The codes of credentials the store cannot read, or whose session token it refuses.
  if (code_is({"AuthorizationHeaderMalformed", "AuthorizationQueryParametersError", "CredentialsNotSupported",
               "InvalidToken", "ExpiredToken", "TokenRefreshRequired", "InvalidSecurity", "InvalidClientTokenId"}))
    return TestRefusal{"认证失败: 凭证配置错误", "auth_bad_credentials"};
  return std::nullopt;
}

}  // namespace

// -- pure rules -----------------------------------------------------------------------------------

std::string object_name(std::string_view key) {
  while (key.ends_with('/')) key.remove_suffix(1);
  // Trailing slashes are gone by now, so the last slash left separates the name from its folders:
  // "a/b/" became "a/b" and gives "b". A key without a slash is its own name, and one made of
  // slashes alone gives an empty name.
  auto slash = key.rfind('/');
  return std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

// Drops the fraction of a second: 10:00:00.750 becomes 10:00:00. Rounding is downward, for times
// before 1970 too. Text that is not RFC 3339 gives none, and the callers choose what to show
// instead.
std::optional<std::string> whole_seconds_timestamp(std::string_view text) {
  auto parsed = utils::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return utils::format_rfc3339(std::chrono::floor<std::chrono::seconds>(*parsed));
}

// Ends the key with a slash, the mark by which `object_info` recognises a directory. "docs"
// becomes "docs/", "docs/" stays as it is, and an empty path becomes "/".
std::string folder_key(std::string_view folder_path) {
  if (!folder_path.empty() && folder_path.back() == '/') return std::string(folder_path);
  return std::string(folder_path) + "/";
}

// Needed because a HEAD answer carries its date as header text ("Wed, 01 May ... GMT") while
// listings carry RFC 3339. The result is put together from the parsed fields, without passing
// through a time point.
std::optional<std::string> http_date_to_rfc3339(std::string_view text) {
  std::tm parts{};
  std::string copy(text);
  const char* end = ::strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  // strptime stops after what its pattern matched and does not mind what follows, so the end of
  // the text is checked as well; a date with trailing characters is refused.
  if (end == nullptr || *end != '\0') return std::nullopt;
  // In seconds, not in the nanoseconds of utils::UtcTime, which end at the years 1678 and 2262.
  std::chrono::year_month_day date{std::chrono::year(parts.tm_year + 1900),
                                   std::chrono::month(static_cast<unsigned>(parts.tm_mon + 1)),
                                   std::chrono::day(static_cast<unsigned>(parts.tm_mday))};
  // strptime checks the day only against 1 to 31, so a 31st of February gets this far and is
  // refused by `ok()`. The year must fit the four digits of the output format.
  if (!date.ok() || date.year() < std::chrono::year(0) || date.year() > std::chrono::year(9999)) return std::nullopt;
  // Second 60 is let through for a leap second and is written out as 60, not carried into the next
  // minute.
  if (parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), parts.tm_hour,
                     parts.tm_min, parts.tm_sec);
}

// Accepts 3 to 63 characters from lower-case letters, digits, '-' and '.', with a letter or digit
// at both ends: "my-bucket" passes, "-bucket" and "My-bucket" do not. `put_bucket_policy` relies
// on this before the name is written into a JSON document, since no quote or backslash can get
// through.
bool valid_bucket_name(std::string_view bucket) {
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  auto edge = [](char c) {
    // The casts are required: the ctype functions are undefined for negative values, which a plain
    // char holding a byte of non-ASCII text can have.
    return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
  };
  if (!edge(bucket.front()) || !edge(bucket.back())) return false;
  return std::ranges::all_of(bucket, [&](char c) { return edge(c) || c == '-' || c == '.'; });
}

// Translates the stored configuration for S3Api. Without an endpoint the setting stays empty,
// which means the region's store on AWS. `transfer_timeout` is not set here and keeps the default
// of 24 hours.
S3ApiSettings api_settings(const S3ClientConfig& config) {
  S3ApiSettings settings;
  settings.credentials = Credentials{config.access_key, config.secret_key, config.session_token};
  settings.region = config.region.value_or("us-east-1");
  if (config.endpoint) {
    const auto& endpoint = *config.endpoint;
    // An endpoint that names its scheme keeps it, whatever `use_ssl` says; the flag decides only
    // for a bare host.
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
  // A transfer's head, and any stall of its body, wait as long as any other request.
  settings.head_timeout = config.timeout;
  return settings;
}

// -- registry -------------------------------------------------------------------------------------

void S3ClientManager::add_client(const std::string& connection_id, const S3ClientConfig& config) {
  // The client is built before any lock is taken, so lookups of other connections do not wait for
  // it. An id already present gets the new client and configuration; operations still running keep
  // the old client through their own pointer.
  auto client = std::make_shared<const S3Api>(api_settings(config));
  std::unique_lock clients(clients_mutex_);
  clients_[connection_id] = std::move(client);
  // Taken while the clients' lock is still held, so that both maps change as one step for other
  // writers. `remove_client` locks in the same order; the reverse order in either of them could
  // deadlock the two.
  std::unique_lock configs(configs_mutex_);
  configs_[connection_id] = config;
}

// An unknown id is no error. Operations that already fetched the client finish on it, because the
// map held only one of the shared pointers.
void S3ClientManager::remove_client(std::string_view connection_id) {
  std::unique_lock clients(clients_mutex_);
  clients_.erase(std::string(connection_id));
  std::unique_lock configs(configs_mutex_);
  configs_.erase(std::string(connection_id));
}

// Copies the shared pointer out, so the lock lasts for the lookup and not for the request that
// follows, and the client outlives a removal during that request.
utils::Result<S3ClientManager::Client> S3ClientManager::get_client(std::string_view connection_id) const {
  std::shared_lock lock(clients_mutex_);
  auto found = clients_.find(std::string(connection_id));
  if (found == clients_.end())
    return std::unexpected(Error::not_found(fmt::format("S3 client not found: {}", connection_id))
                               .with_key("store_client_missing", {std::string(connection_id)}));
  return found->second;
}

// Returns a copy of the configuration, credentials included, which later changes to the registry
// do not touch. `generate_presigned_url` keeps views into its copy.
utils::Result<S3ClientConfig> S3ClientManager::get_config(std::string_view connection_id) const {
  std::shared_lock lock(configs_mutex_);
  auto found = configs_.find(std::string(connection_id));
  if (found == configs_.end())
    return std::unexpected(Error::not_found(fmt::format("S3 config not found: {}", connection_id))
                               .with_key("store_config_missing", {std::string(connection_id)}));
  return found->second;
}

// -- connection test and listing ------------------------------------------------------------------

utils::Result<bool> S3ClientManager::test_connection(std::string_view connection_id) const {
  // Lists buckets up to twice, first limited to one bucket and then without the limit. Success is
  // `true`; a failed test comes back as an error, so callers have no `false` to handle.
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
  // A refusal for bad keys, missing permission or bad credentials ends the test here, since
  // leaving out the limit would not change it.
  if (auto text = classify(first.error())) return std::unexpected(refused(std::move(*text), first.error()));
  // Leaving out MaxBuckets helps a store that refuses it, not one that does not answer: a second
  // wait as long would double the connection's time limit.
  if (first.error().kind() == utils::ErrorKind::Timeout)
    return std::unexpected(
        Error::wrap_as(utils::ErrorKind::Timeout, "连接测试失败", store_failure_reason(first.error()))
            .with_key("connection_test_failed"));
  // Reached when the first failure was neither classified nor a timeout, for instance when the
  // store does not know the MaxBuckets parameter.
  auto second = client->list_buckets(std::nullopt);
  if (second) {
    TESSALINE_LOG_INFO("S3 connection test successful (without max_buckets)");
    return true;
  }
  TESSALINE_LOG_ERROR("S3 connection test failed: {}", second.error().message());
  if (auto text = classify(second.error())) return std::unexpected(refused(std::move(*text), second.error()));
  // Whatever is left, a timeout of this second attempt included, is reported with the kind
  // Connection; the first attempt's timeout above keeps its own kind.
  return std::unexpected(
      Error::wrap_as(utils::ErrorKind::Connection, "连接测试失败", store_failure_reason(second.error()))
          .with_key("connection_test_failed"));
}

utils::Result<std::vector<S3BucketInfo>> S3ClientManager::list_buckets(std::string_view connection_id) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  TESSALINE_ASSIGN_OR_RETURN(
      auto entries, named("Failed to list buckets", "store_list_buckets", {}, client->list_buckets(std::nullopt)));
  std::vector<S3BucketInfo> buckets;
  buckets.reserve(entries.size());
  for (auto& entry : entries) {
    S3BucketInfo info{.name = entry.name.value_or("")};
    // A missing creation date stays empty, unlike an object's modification time, which
    // `object_info` fills in; a date that is present but unreadable becomes the current time.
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
  TESSALINE_ASSIGN_OR_RETURN(auto page, named("Failed to list objects", "store_list_objects", {std::string(bucket)},
                                              client->list_objects(bucket, params)));
  // Holds a single page. The caller gets the rest by passing `next_continuation_token` back in the
  // parameters for as long as `is_truncated` is set.
  S3ListObjectsResult result;
  result.objects.reserve(page.contents.size());
  for (auto& entry : page.contents) result.objects.push_back(object_info(std::move(entry)));
  page.contents = {};
  result.common_prefixes = std::move(page.common_prefixes);
  result.is_truncated = page.is_truncated;
  result.next_continuation_token = std::move(page.next_continuation_token);
  // A store that leaves out the count yields 0 even for a page with objects, so 0 does not prove
  // that the page is empty; `objects` and `common_prefixes` do.
  result.key_count = page.key_count.value_or(0);
  return result;
}

// -- transfer -------------------------------------------------------------------------------------

utils::Status S3ClientManager::upload_object(std::string_view connection_id, std::string_view bucket,
                                             std::string_view key, const UploadBody& body,
                                             std::optional<std::string> content_type) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  if (!content_type) content_type = guess_content_type(key);
  std::uint64_t size = body.size;
  // For a file the size on disk decides and `body.size` is not looked at; a file that cannot be
  // measured fails before a request is made.
  if (body.file) {
    std::error_code error;
    size = std::filesystem::file_size(*body.file, error);
    if (error) return std::unexpected(Error::io("Failed to read file", error.message()).with_key("file_read_failed"));
  }
  // Only a file or a producer goes up in parts, from the threshold itself upward. A body that has
  // neither is sent in one PUT whatever its size.
  if ((body.file || body.producer) && size >= MULTIPART_THRESHOLD)
    return named("Failed to upload object", "store_upload_object", {std::string(bucket), std::string(key)},
                 upload_in_parts(*client, bucket, key, body, size, content_type));
  return named("Failed to upload object", "store_upload_object", {std::string(bucket), std::string(key)},
               client->put_object(bucket, key, body, content_type));
}

utils::Result<S3MultipartUpload> S3ClientManager::create_multipart_upload(
    std::string_view connection_id, std::string_view bucket, std::string_view key, std::int64_t size,
    std::optional<std::string> content_type) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  // Has to come before the cast to unsigned in the answer below, where -1 would turn into the
  // largest 64-bit number and be taken for a gigantic upload.
  if (size < 0)
    return std::unexpected(Error::invalid_input("the upload's size is negative").with_key("upload_size_negative"));
  if (!content_type) content_type = guess_content_type(key);
  TESSALINE_ASSIGN_OR_RETURN(
      auto upload_id, named("Failed to upload object", "store_upload_object", {std::string(bucket), std::string(key)},
                            client->create_multipart_upload(bucket, key, content_type)));
  // The part size is chosen from the whole object's size and returned with the id, so that the
  // separate `upload_parts` calls of this upload can cut their bodies alike.
  return S3MultipartUpload{.upload_id = std::move(upload_id),
                           .part_size = static_cast<std::int64_t>(part_size_for(static_cast<std::uint64_t>(size)))};
}

utils::Result<std::vector<S3UploadedPart>> S3ClientManager::upload_parts(
    std::string_view connection_id, std::string_view bucket, std::string_view key, std::string_view upload_id,
    std::int32_t first_part, std::int64_t part_size, const UploadBody& body) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  // Each part in flight is held in memory: the page may not choose them larger.
  constexpr std::int64_t SMALLEST = std::int64_t{5} << 20;
  // The bounds are 5 MiB (5,242,880 bytes), the least S3 accepts for a part other than the last,
  // and 64 MiB (67,108,864 bytes).
  constexpr std::int64_t LARGEST = std::int64_t{64} << 20;
  if (part_size < SMALLEST || part_size > LARGEST)
    return std::unexpected(Error::invalid_input(fmt::format("invalid part size {}", part_size))
                               .with_key("upload_part_size_invalid", {std::to_string(part_size)}));
  // Divides rounding up, so a shorter last part counts as well: 12 MiB in parts of 5 MiB makes 3
  // parts, of 5, 5 and 2 MiB.
  const auto count = (body.size + static_cast<std::uint64_t>(part_size) - 1) / static_cast<std::uint64_t>(part_size);
  // The last part number is `first_part - 1 + count`: starting at 4 with 3 parts, the stream ends
  // at 6. `first_part < 1` is tested first, so the unsigned subtraction cannot wrap. An empty body
  // is refused, as it would give no part.
  if (first_part < 1 || body.size == 0 || static_cast<std::uint64_t>(first_part) - 1 + count > MAX_PARTS)
    return std::unexpected(Error::invalid_input(fmt::format("invalid part numbers from {}", first_part))
                               .with_key("upload_part_numbers_invalid", {std::to_string(first_part)}));
  {
    // Counted before the first part is sent, so an abort arriving from here on sees the stream and
    // waits for it. Several streams may feed one upload id, hence a counter and not a flag.
    std::lock_guard lock(streams_mutex_);
    ++running_streams_[std::string(upload_id)];
  }
  // Undoes the count in its destructor, which also runs on the early return when sending fails.
  // Without it, a failed stream would stay registered and a later abort would wait out its full
  // minute.
  struct Ended {
    const S3ClientManager& manager;
    std::string id;
    ~Ended() {
      {
        std::lock_guard lock(manager.streams_mutex_);
        // The entry is erased at zero because `abort_multipart_upload` asks whether the id is
        // present, not what its count is; a zero left behind would look like a running stream.
        if (--manager.running_streams_[id] == 0) manager.running_streams_.erase(id);
      }
      // Called after the lock's scope has closed, so a woken thread can take the mutex at once.
      // All waiters are woken, since each may be waiting for a different upload id.
      manager.streams_ended_.notify_all();
    }
  } ended{*this, std::string(upload_id)};
  // The call is qualified with `s3::` because this member function hides the namespace's function
  // of the same name. Part size times PARTS_IN_FLIGHT_PER_STREAM bounds the part data one stream
  // holds in memory.
  TESSALINE_ASSIGN_OR_RETURN(
      auto sent, named("Failed to upload object", "store_upload_object", {std::string(bucket), std::string(key)},
                       s3::upload_parts(*client, bucket, key, upload_id, body, body.size, first_part,
                                        {.part_size = static_cast<std::uint64_t>(part_size),
                                         .parallel = PARTS_IN_FLIGHT_PER_STREAM})));
  // The caller collects these records from its streams and hands them to
  // `complete_multipart_upload`, which needs the number, ETag and CRC32 of each part.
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
  // Streams may finish in any order, while the completion has to list its parts by ascending
  // number.
  std::ranges::sort(sorted, {}, &UploadedPart::number);
  // Needs its own test, because the loop below would find nothing wrong with an empty list.
  if (sorted.empty())
    return std::unexpected(Error::invalid_input("an upload without parts").with_key("upload_without_parts"));
  // After sorting, index 0 must hold part 1, index 1 part 2 and so on. With parts 1, 2, 4 the
  // check fails at index 2 and names part 3; with 1, 2, 2 it fails at the same place, so
  // duplicates are caught along with gaps.
  for (std::size_t index = 0; index < sorted.size(); ++index)
    if (sorted[index].number != static_cast<int>(index) + 1)
      return std::unexpected(Error::invalid_input(fmt::format("part {} is missing", index + 1))
                                 .with_key("upload_part_missing", {std::to_string(index + 1)}));
  return named("Failed to upload object", "store_upload_object", {std::string(bucket), std::string(key)},
               client->complete_multipart_upload(bucket, key, upload_id, sorted));
}

utils::Status S3ClientManager::abort_multipart_upload(std::string_view connection_id, std::string_view bucket,
                                                      std::string_view key, std::string_view upload_id) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  {
    // A cancelled stream ends once its parts under way have been stored or refused.
    std::unique_lock lock(streams_mutex_);
    // The wait gives up the mutex, so ending streams can count themselves out, and it returns at
    // once when none is registered. A part that finishes after the abort could remain in the
    // store. After a minute the abort is sent regardless, as the wait's result is not used.
    streams_ended_.wait_for(lock, std::chrono::minutes(1),
                            [&] { return !running_streams_.contains(std::string(upload_id)); });
  }
  return named("Failed to abort upload", "store_abort_upload", {std::string(bucket), std::string(key)},
               client->abort_multipart_upload(bucket, key, upload_id));
}

utils::Status S3ClientManager::download_object(std::string_view connection_id, std::string_view bucket,
                                               std::string_view key, utils::BodySink sink) const {
  // The sink gets pieces as they arrive, so after a failure it may already have received the
  // beginning of the object; what to do with that is up to the caller, as `download_file` shows.
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  return named("Failed to download object", "store_download_object", {std::string(bucket), std::string(key)},
               client->get_object(bucket, key, std::move(sink)));
}

utils::Status S3ClientManager::upload_file(std::string_view connection_id, std::string_view bucket,
                                           std::string_view key, std::string_view file_path,
                                           std::optional<std::string> content_type) const {
  auto checked = utils::checked_local_path(file_path, false);
  if (!checked)
    return std::unexpected(
        utils::Error("Failed to read file", std::move(checked).error()).with_key("file_read_failed"));
  // A trial open that yields the system's reason for an unreadable file before any request is
  // made. O_NOFOLLOW refuses a path whose last component is a symbolic link. The descriptor is
  // closed again at once, and the upload is given the path.
  int fd = ::open(checked->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return std::unexpected(
        utils::Error::io("Failed to read file", utils::os_cause(errno)).with_key("file_read_failed"));
  ::close(fd);
  // Guessed from the local path, and done here because `upload_object` would otherwise guess from
  // the object's key, which may look quite different.
  if (!content_type) content_type = guess_content_type(file_path);
  return upload_object(connection_id, bucket, key, UploadBody{.file = *checked}, std::move(content_type));
}

utils::Status S3ClientManager::download_file(std::string_view connection_id, std::string_view bucket,
                                             std::string_view key, std::string_view save_path) const {
  auto checked = utils::checked_local_path(save_path, true);
  if (!checked)
    return std::unexpected(
        utils::Error("Failed to save file", std::move(checked).error()).with_key("file_save_failed"));
  // Pieces are written as they arrive, but `commit` is reached only after the whole body came in;
  // a failed download or a failed write returns early and leaves the sink uncommitted.
  utils::AtomicFileSink file(*checked);
  TESSALINE_RETURN_IF_ERROR(
      download_object(connection_id, bucket, key, [&](std::string_view piece) { return file.write(piece); }));
  return file.commit();
}

utils::Status S3ClientManager::copy_object(std::string_view connection_id, std::string_view source_bucket,
                                           std::string_view source_key, std::string_view dest_bucket,
                                           std::string_view dest_key) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  return named("Failed to copy object", "store_copy_object",
               {std::string(source_bucket), std::string(source_key), std::string(dest_bucket), std::string(dest_key)},
               client->copy_object(source_bucket, source_key, dest_bucket, dest_key));
}

utils::Status S3ClientManager::delete_object(std::string_view connection_id, std::string_view bucket,
                                             std::string_view key) const {
  // S3 answers the deletion of a key that does not exist as a success, so a good result does not
  // prove that there was an object.
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  return named("Failed to delete object", "store_delete_object", {std::string(bucket), std::string(key)},
               client->delete_object(bucket, key));
}

utils::Status S3ClientManager::move_object(std::string_view connection_id, std::string_view source_bucket,
                                           std::string_view source_key, std::string_view dest_bucket,
                                           std::string_view dest_key) const {
  // A move is a copy followed by a delete, both on the one client fetched here. If the copy fails,
  // the source is untouched; if the delete fails, the object exists in both places and the error
  // names the deletion.
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  // The delete after the copy would remove the only copy.
  if (source_bucket == dest_bucket && source_key == dest_key)
    return std::unexpected(Error::invalid_input("源对象与目标对象相同，无法移动").with_key("store_move_onto_itself"));
  TESSALINE_RETURN_IF_ERROR(
      named("Failed to copy object", "store_copy_object",
            {std::string(source_bucket), std::string(source_key), std::string(dest_bucket), std::string(dest_key)},
            client->copy_object(source_bucket, source_key, dest_bucket, dest_key)));
  return named("Failed to delete object", "store_delete_object", {std::string(source_bucket), std::string(source_key)},
               client->delete_object(source_bucket, source_key));
}

utils::Status S3ClientManager::create_folder(std::string_view connection_id, std::string_view bucket,
                                             std::string_view folder_path) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  // A folder is an empty object whose key ends in a slash: "docs" is stored as "docs/". The
  // request goes straight to the client, so no content type is guessed for it.
  return named("Failed to create folder", "store_create_folder", {std::string(bucket), folder_key(folder_path)},
               client->put_object(bucket, folder_key(folder_path), UploadBody{}, std::nullopt));
}

// -- buckets, batch deletion, metadata -----------------------------------------------------------

utils::Status S3ClientManager::create_bucket(std::string_view connection_id, std::string_view bucket,
                                             const std::optional<std::string>& region) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  std::optional<std::string> constraint;
  // S3 does not accept us-east-1 as a location constraint; a bucket there is created by sending
  // none. Other regions are passed on as given.
  if (region && *region != "us-east-1") constraint = region;
  return named("Failed to create bucket", "store_create_bucket", {std::string(bucket)},
               client->create_bucket(bucket, constraint));
}

utils::Status S3ClientManager::delete_bucket(std::string_view connection_id, std::string_view bucket) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  // S3 deletes only empty buckets, so the objects go first, page by page. An empty token asks for
  // the first page.
  std::optional<std::string> token;
  ListingPages pages;
  while (true) {
    TESSALINE_ASSIGN_OR_RETURN(
        auto page, named("Failed to delete bucket", "store_delete_bucket", {std::string(bucket)},
                         client->list_objects(bucket, {.max_keys = PAGE_SIZE, .continuation_token = token})));
    std::size_t deleted = 0;
    // One request per key. The first one refused ends the whole operation; the objects deleted
    // until then stay deleted and the bucket remains. An entry without a key cannot be addressed
    // and is not counted either.
    for (const auto& entry : page.contents) {
      if (!entry.key) continue;
      TESSALINE_RETURN_IF_ERROR(named("Failed to delete bucket", "store_delete_bucket", {std::string(bucket)},
                                      client->delete_object(bucket, *entry.key)));
      ++deleted;
    }
    // Checked before a next token is looked for, since the last page has none to give.
    if (!page.is_truncated) break;
    // Without a token the listing starts over; it must have shrunk, or it never ends.
    TESSALINE_ASSIGN_OR_RETURN(token, pages.next(deleted, page.next_continuation_token, true));
  }
  return named("Failed to delete bucket", "store_delete_bucket", {std::string(bucket)}, client->delete_bucket(bucket));
}

utils::Result<std::vector<std::string>> S3ClientManager::delete_objects(std::string_view connection_id,
                                                                        std::string_view bucket,
                                                                        const std::vector<std::string>& keys) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  constexpr std::size_t CHUNK = 1000;  // the store refuses longer lists
  std::vector<std::string> deleted;
  std::size_t failures = 0;
  std::size_t start = 0;
  // Sends the keys in runs of at most 1000: 2500 keys make runs of 1000, 1000 and 500. The test
  // stands at the end, so an empty list still makes one call.
  do {
    auto count = std::min(CHUNK, keys.size() - start);
    TESSALINE_ASSIGN_OR_RETURN(
        auto outcome, named("Failed to delete objects", "store_delete_objects", {std::string(bucket)},
                            client->delete_objects(bucket, std::span<const std::string>(keys).subspan(start, count))));
    // Only keys the store confirmed are returned; refused ones are logged, and the caller finds
    // them by comparing with its own list. When a later run fails as a whole, the error is
    // returned in place of the keys already deleted.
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
  TESSALINE_ASSIGN_OR_RETURN(auto head,
                             named("Failed to get object metadata", "store_get_object_metadata",
                                   {std::string(bucket), std::string(key)}, client->head_object(bucket, key)));
  // Only what the store sent gets an entry, so a missing name means a missing header. A
  // modification date that cannot be converted is left out too, without failing the call.
  std::map<std::string, std::string> metadata;
  if (head.content_type) metadata["ContentType"] = *head.content_type;
  if (head.content_length) metadata["ContentLength"] = std::to_string(*head.content_length);
  if (head.etag) metadata["ETag"] = *head.etag;
  if (head.last_modified)
    if (auto text = http_date_to_rfc3339(*head.last_modified)) metadata["LastModified"] = *text;
  if (head.storage_class) metadata["StorageClass"] = *head.storage_class;
  for (auto& [name, value] : head.standard) metadata[name] = std::move(value);
  // The user's own metadata under its header's name, which no fixed entry shares.
  for (auto& [name, value] : head.user_metadata) metadata["x-amz-meta-" + name] = std::move(value);
  return metadata;
}

// -- presigned URLs -------------------------------------------------------------------------------

utils::Result<S3PresignedUrl> S3ClientManager::generate_presigned_url(std::string_view connection_id,
                                                                      std::string_view bucket, std::string_view key,
                                                                      std::string_view operation,
                                                                      std::uint64_t expires_in_seconds) const {
  // The configuration is needed before a client can be chosen, because a custom domain calls for a
  // client of its own.
  TESSALINE_ASSIGN_OR_RETURN(auto config, get_config(connection_id));
  Client client;
  if (config.custom_domain && !config.custom_domain->empty()) {
    TESSALINE_LOG_INFO("使用自定义域名 {} 生成预签名URL", *config.custom_domain);
    // Reduces the domain to its host: a scheme written in front and slashes at the end are cut
    // off, and the scheme is then set from `use_ssl`, whatever was written. The view points into
    // `config`, which lives until the end of the function.
    std::string_view host = *config.custom_domain;
    while (host.starts_with("http://")) host.remove_prefix(7);
    while (host.starts_with("https://")) host.remove_prefix(8);
    while (host.ends_with('/')) host.remove_suffix(1);
    auto endpoint = fmt::format("{}://{}", config.use_ssl ? "https" : "http", host);
    TESSALINE_LOG_INFO("创建预签名临时客户端，使用自定义域名端点: {}", endpoint);
    // The signature covers the host, so the URL has to be signed for the custom domain from the
    // start; replacing the host in a finished URL would make the signature invalid. This client is
    // not registered and goes away with the call.
    S3ApiSettings settings;
    settings.credentials = Credentials{config.access_key, config.secret_key, config.session_token};
    settings.region = config.region.value_or("us-east-1");
    settings.endpoint = endpoint;
    // Keeps the bucket in the path. In the other style it would be put in front of the host name,
    // which the custom domain need not answer to.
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
    return std::unexpected(Error::invalid_input(fmt::format("Unsupported presigned URL operation: {}", operation))
                               .with_key("presign_operation_unsupported", {std::string(operation)}));
  // One week is the longest lifetime SigV4 allows for a presigned URL. The limit also keeps the
  // addition to `expires_at` below small.
  if (expires_in_seconds > MAX_PRESIGN_SECONDS)
    return std::unexpected(
        Error::invalid_input("Failed to create presigning config: `expires_in` must be no longer than one week")
            .with_key("presign_too_long"));
  auto now = std::chrono::system_clock::now();
  TESSALINE_ASSIGN_OR_RETURN(auto url, client->presign(method, bucket, key, expires_in_seconds, now));
  auto expires_at = utils::UtcTime(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())) +
                    std::chrono::seconds(expires_in_seconds);
  // The log gets the URL only up to the '?'. The query behind it carries the signature, and
  // whoever has that can use the URL until it expires.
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
    // Entries without a grantee are skipped here although the callers' logged count includes them,
    // so the log can show fewer lines than that number.
    if (!grant.has_grantee) continue;
    TESSALINE_LOG_DEBUG("Grant - Type: {}, URI: {}, ID: {}, DisplayName: {}, Permission: {}", shown(grant.type),
                        shown(grant.uri), shown(grant.id), shown(grant.display_name), shown(grant.permission));
  }
}

Error unsupported_acl(std::string_view acl) {
  return Error::invalid_input(fmt::format("Unsupported canned ACL: {}", acl))
      .with_key("acl_unsupported", {std::string(acl)});
}

bool has_code(const Error& error, std::initializer_list<std::string_view> codes) {
  // A failure that never got the store's answer has an empty code. It must not match, or a lost
  // connection could pass for "no policy" or "no tags".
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
  // Handing over a key selects the object's ACL instead of the bucket's. Failures go to
  // `context_error` directly, so unlike with `named` all of them get the operation's name, not
  // just those with a known display text.
  auto acl = client->get_acl(bucket, std::string(key));
  if (!acl)
    return std::unexpected(context_error("Failed to get object ACL", "store_get_object_acl",
                                         {std::string(bucket), std::string(key)}, acl.error()));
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
  if (!acl)
    return std::unexpected(
        context_error("Failed to get bucket ACL", "store_get_bucket_acl", {std::string(bucket)}, acl.error()));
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
  if (!is_canned_acl(acl)) return std::unexpected(unsupported_acl(acl));
  if (auto put = client->put_acl(bucket, std::string(key), acl); !put)
    return std::unexpected(context_error("Failed to put object ACL", "store_put_object_acl",
                                         {std::string(bucket), std::string(key)}, put.error()));
  return {};
}

utils::Status S3ClientManager::put_bucket_acl(std::string_view connection_id, std::string_view bucket,
                                              std::string_view acl) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  // Checked before a request is made, for the same reason as in `put_object_acl`.
  if (!is_canned_acl(acl)) return std::unexpected(unsupported_acl(acl));
  if (auto put = client->put_acl(bucket, std::nullopt, acl); !put)
    return std::unexpected(
        context_error("Failed to put bucket ACL", "store_put_bucket_acl", {std::string(bucket)}, put.error()));
  return {};
}

// -- bucket policies ------------------------------------------------------------------------------

utils::Result<std::string> S3ClientManager::get_bucket_policy(std::string_view connection_id,
                                                              std::string_view bucket) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  auto policy = client->get_bucket_policy(bucket);
  // A bucket without a policy is an ordinary state, not a failure, and reads as "private". This
  // has to be tested before the general error branch, which would report it as a failed request.
  if (!policy && no_policy(policy.error())) {
    TESSALINE_LOG_DEBUG("Bucket '{}' has no policy ({})", bucket, service_error_code(policy.error()));
    return std::string("private");
  }
  if (!policy)
    return std::unexpected(
        context_error("Failed to get bucket policy", "store_get_bucket_policy", {std::string(bucket)}, policy.error()));
  TESSALINE_LOG_DEBUG("Bucket '{}' policy: {}", bucket, *policy);
  // The caller gets an access level, not the policy document; the document's text goes no further
  // than the debug log.
  return policy_access_level(*policy, bucket);
}

utils::Status S3ClientManager::put_bucket_policy(std::string_view connection_id, std::string_view bucket,
                                                 std::string_view level) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  if (level != "private" && level != "public-read" && level != "public-read-write")
    return std::unexpected(Error::invalid_input(fmt::format("Unsupported access level for bucket policy: {}", level))
                               .with_key("policy_level_unsupported", {std::string(level)}));
  // The name goes into the policy document.
  if (!valid_bucket_name(bucket))
    return std::unexpected(Error::invalid_input(fmt::format("Invalid bucket name: {}", bucket))
                               .with_key("bucket_name_invalid", {std::string(bucket)}));
  // Stays empty when the bucket has no policy. Any other failure to read it stops the change:
  // merging into an empty text would write a policy without the statements that could not be read.
  std::string existing;
  if (auto current = client->get_bucket_policy(bucket)) {
    existing = std::move(*current);
  } else if (!no_policy(current.error())) {
    return std::unexpected(context_error("Failed to get bucket policy", "store_get_bucket_policy",
                                         {std::string(bucket)}, current.error()));
  }
  auto merged = merge_policy(existing, bucket, level);
  if (!merged)
    return std::unexpected(
        context_error("Failed to put bucket policy", "store_put_bucket_policy", {std::string(bucket)}, merged.error()));
  // The merge succeeded but left no document, which is stored by deleting the policy. If there was
  // none to begin with, nothing is sent at all.
  if (!*merged) {
    if (existing.empty()) return {};
    if (auto removed = client->delete_bucket_policy(bucket); !removed)
      return std::unexpected(context_error("Failed to delete bucket policy", "store_delete_bucket_policy",
                                           {std::string(bucket)}, removed.error()));
    return {};
  }
  // The first star opens the result, the second the optional inside it; both are known to be
  // filled here.
  if (auto put = client->put_bucket_policy(bucket, **merged); !put)
    return std::unexpected(
        context_error("Failed to put bucket policy", "store_put_bucket_policy", {std::string(bucket)}, put.error()));
  return {};
}

// -- tagging --------------------------------------------------------------------------------------

utils::Result<std::map<std::string, std::string>> S3ClientManager::get_object_tagging(std::string_view connection_id,
                                                                                      std::string_view bucket,
                                                                                      std::string_view key) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  auto tags = client->get_object_tagging(bucket, key);
  std::map<std::string, std::string> map;
  // An object without tags gives an empty map, even where the store reports that state as an
  // error. Other failures are handled after this test.
  if (!tags && no_tags(tags.error())) return map;
  if (!tags)
    return std::unexpected(context_error("Failed to get object tagging", "store_get_object_tagging",
                                         {std::string(bucket), std::string(key)}, tags.error()));
  // If the store names a tag twice, the later value wins.
  for (auto& [name, value] : *tags) map[name] = std::move(value);
  return map;
}

utils::Status S3ClientManager::put_object_tagging(std::string_view connection_id, std::string_view bucket,
                                                  std::string_view key,
                                                  const std::map<std::string, std::string>& tags) const {
  TESSALINE_ASSIGN_OR_RETURN(auto client, get_client(connection_id));
  // S3 replaces an object's whole tag set with the one sent, so `tags` must also hold those that
  // are to stay. Coming from a map, the names are unique and sorted.
  std::vector<Tag> list(tags.begin(), tags.end());
  if (auto put = client->put_object_tagging(bucket, key, list); !put)
    return std::unexpected(context_error("Failed to put object tagging", "store_put_object_tagging",
                                         {std::string(bucket), std::string(key)}, put.error()));
  return {};
}

}  // namespace tessaline::database::s3
