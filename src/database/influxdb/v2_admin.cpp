/*
 * Lists, looks up, creates, changes and deletes InfluxDB 2.x organisations and buckets over the
 * HTTP management API. Listings and lookups by name go through Exchange::paged, which gathers
 * pages of JSON entries; lookups by id and changes send single requests through Exchange::send. A
 * change to an existing bucket first resolves its selector to a bucket record and then addresses
 * the server by that record's id. Calls test for the v2 settings before sending, because Exchange
 * reads the token from them unchecked. Listings reduce a failed request to one worded error, while
 * changes wrap the cause or keep the server's status and body.
 */
#include "database/influxdb/v2_admin.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/influxdb/v2_answers.hpp"
#include "database/connections/peer_detail.hpp"
#include "utils/logger.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::database::influxdb {
namespace {

// These are the forms of the driver-based client; their records belong to it.
constexpr std::string_view LOG_TARGET = "Tessaline::database::influxdb_client";

using Json = nlohmann::json;

// Used by the calls that change something. Reads report absent settings with the same error as any
// other failed lookup.
utils::Error missing_settings() {
  return utils::Error("缺少 InfluxDB 2.x 配置", utils::ErrorKind::Configuration).with_key("v2_settings_missing");
}

//! The server's page size limit; a page shorter than this is the last one.
constexpr int PAGE_SIZE = 100;
//! A server that ignores the offset would page forever; no real listing comes near this.
constexpr int MAX_PAGES = 10'000;

// Holds only a reference, so the configuration must outlive it; callers create it as a temporary
// or a local within one call. It keeps no state between requests.
struct Exchange {
  const ConnectionConfig& config;

  utils::Result<std::string> base_url() const { return connection_base_url(config); }

  //! Why a request was not sent or not answered: the HTTP client's own failure, or ours.
  utils::Result<utils::HttpResponse> send(utils::HttpMethod method, const std::string& url,
                                          std::string_view body = {}) const {
    // Precondition: v2_config is set. This is why each caller tests it before the first send.
    const std::string& token = config.v2_config->api_token;
    // The token is copied verbatim into a header value, so it is checked before a client is built
    // or anything is sent.
    if (!header_safe(token))
      return std::unexpected(
          utils::Error::invalid_input("API 令牌含有不能放入请求头的控制字符").with_key("token_not_header_safe"));
    // A client is built for each request, so a listing of three pages builds three.
    auto http = build_connection_http_client(config);
    if (!http) return std::unexpected(std::move(http).error());
    utils::HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = {{"Authorization", fmt::format("Token {}", token)}};
    // An empty body means none: GET and DELETE go out without Content-Type, and a non-empty body
    // is declared as JSON.
    if (!body.empty()) {
      request.headers.emplace_back("Content-Type", "application/json");
      request.body = body;
    }
    auto response = http->send(request);
    // Only a request that got no answer is an error here. A refusing HTTP status still comes back
    // as a response, so callers must test is_success() themselves.
    if (!response) return std::unexpected(std::move(response).error());
    return std::move(*response);
  }

  //! Every element of `key` over all pages of `path` ("/api/v2/orgs?org=..."), or nothing on any
  //! failure (the callers word it).
  std::optional<std::vector<Json>> paged(std::string_view path, std::string_view key) const {
    auto base = base_url();
    if (!base) return std::nullopt;
    // The path may already carry a filter: "/api/v2/orgs" continues with "?limit=100&offset=0",
    // and "/api/v2/orgs?org=a" with "&limit=100&offset=0".
    char joiner = path.find('?') == std::string_view::npos ? '?' : '&';
    std::vector<Json> all;
    // With 250 entries the offsets are 0, 100 and 200, and the third page of 50 ends the loop.
    // With exactly 200, a third request is still needed and its empty page ends it. Reaching
    // MAX_PAGES also ends the loop and returns what was gathered.
    for (int page = 0; page < MAX_PAGES; ++page) {
      auto url = fmt::format("{}{}{}limit={}&offset={}", *base, path, joiner, PAGE_SIZE, page * PAGE_SIZE);
      auto response = send(utils::HttpMethod::Get, url);
      // A failure on a later page discards the earlier ones, so a partial listing is not passed
      // off as a complete one.
      if (!response || !response->is_success()) return std::nullopt;
      auto document = utils::parse_outside_json(response->body);
      if (!document.is_object()) return std::nullopt;
      auto entries = document.find(key);
      // A missing or non-array member is a failure, whereas an empty array is a valid listing with
      // no entries.
      if (entries == document.end() || !entries->is_array()) return std::nullopt;
      auto count = entries->size();
      for (auto& entry : *entries) all.push_back(std::move(entry));
      // Compares the size of this page, not the running total in `all`.
      if (count < static_cast<std::size_t>(PAGE_SIZE)) break;
    }
    return all;
  }
};

}  // namespace

// An empty listing is a success; transport errors, refusals and malformed answers all end in the
// same list_orgs_failed error.
DriverResult<std::vector<std::string>> V2Admin::organizations() const {
  TESSALINE_LOG_DEBUG("获取 InfluxDB 2.x 组织列表");
  auto failure = [] { return std::unexpected(utils::Error("无法获取组织列表").with_key("list_orgs_failed")); };
  if (!config_.v2_config) return failure();
  auto entries = Exchange{config_}.paged("/api/v2/orgs", "orgs");
  if (!entries) return failure();
  return names_of(*entries);
}

DriverResult<OrganizationInfo> V2Admin::organization_info(std::string_view name) const {
  TESSALINE_LOG_DEBUG("获取组织信息: {}", name);
  auto failure = [&] {
    return std::unexpected(
        utils::Error(fmt::format("无法获取组织 {} 的详细信息", name)).with_key("org_info_failed", {std::string(name)}));
  };
  if (!config_.v2_config) return failure();
  // The name is percent-encoded because it lands in a query string, where a raw '&' would start a
  // new parameter: "R&D" is sent as "R%26D".
  auto entries = Exchange{config_}.paged(fmt::format("/api/v2/orgs?org={}", utils::percent_encode(name)), "orgs");
  if (!entries) return failure();
  // The server filters by name already; an entry of another name is never taken for this one.
  auto found = std::ranges::find_if(*entries, [&](const Json& entry) { return text_member(entry, "name") == name; });
  if (found == entries->end()) return failure();
  return organization_of(*found);
}

// An organisation that is present but empty still counts as given: it selects the filtered path
// and the org_buckets_failed error.
DriverResult<std::vector<std::string>> V2Admin::buckets(const std::optional<std::string>& organization) const {
  if (organization)
    TESSALINE_LOG_DEBUG("获取组织 {} 的存储桶列表", *organization);
  else
    TESSALINE_LOG_DEBUG("获取 InfluxDB 2.x 存储桶列表");
  auto failure = [&] {
    return std::unexpected(organization ? utils::Error(fmt::format("无法获取组织 {} 的存储桶列表", *organization))
                                              .with_key("org_buckets_failed", {*organization})
                                        : utils::Error("无法获取存储桶列表").with_key("list_buckets_failed"));
  };
  if (!config_.v2_config) return failure();
  auto path = organization ? fmt::format("/api/v2/buckets?org={}", utils::percent_encode(*organization))
                           : std::string("/api/v2/buckets");
  auto entries = Exchange{config_}.paged(path, "buckets");
  if (!entries) return failure();
  return names_of(*entries);
}

// Bucket names are unique only within an organisation, so a lookup without one can match several.
// The result is exactly one match or an error.
DriverResult<BucketInfo> V2Admin::bucket_info(std::string_view name,
                                              const std::optional<std::string>& organization) const {
  TESSALINE_LOG_DEBUG("获取存储桶信息: {}", name);
  auto failure = [&] {
    return std::unexpected(utils::Error(fmt::format("无法获取存储桶 {} 的详细信息", name))
                               .with_key("bucket_info_failed", {std::string(name)}));
  };
  if (!config_.v2_config) return failure();
  auto path = fmt::format("/api/v2/buckets?name={}", utils::percent_encode(name));
  if (organization) path += fmt::format("&org={}", utils::percent_encode(*organization));
  auto entries = Exchange{config_}.paged(path, "buckets");
  if (!entries) return failure();
  // Points into `entries`, which must stay alive and unmodified until bucket_of has read the
  // match.
  std::vector<const Json*> matches;
  for (const auto& entry : *entries)
    if (text_member(entry, "name") == name) matches.push_back(&entry);
  if (matches.empty()) return failure();
  // Picking the first would be a guess, and deletion and retention changes resolve names through
  // here, so a guess could hit another organisation's bucket. Two buckets named "metrics" give
  // bucket_name_ambiguous with the count 2.
  if (matches.size() > 1)
    return std::unexpected(
        utils::Error::invalid_input(fmt::format("有 {} 个组织都有名为 {} 的存储桶，请指定组织", matches.size(), name))
            .with_key("bucket_name_ambiguous", {std::to_string(matches.size()), std::string(name)}));
  return bucket_of(*matches.front());
}

// The organisation is given by id and sent as it stands, with no lookup beforehand.
DriverResult<void> V2Admin::create_bucket(const CreateBucketRequest& request) const {
  TESSALINE_LOG_DEBUG("创建存储桶: {}", request.name);
  if (!config_.v2_config) return std::unexpected(missing_settings());
  Exchange exchange{config_};
  auto base = exchange.base_url();
  if (!base)
    return std::unexpected(
        utils::Error::wrap("创建存储桶请求失败", std::move(base).error()).with_key("bucket_create_request_failed"));
  Json body = {{"name", request.name}, {"orgID", request.org_id}};
  // Unset options are left out of the body rather than sent as null, which leaves the choice to
  // the server.
  if (request.description) body["description"] = *request.description;
  if (request.retention_period) body["retentionRules"] = retention_rules(request.retention_period);
  // By default dump() throws on invalid UTF-8. The replace handler substitutes U+FFFD, so a
  // malformed name or description does not raise an exception here.
  auto text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto response = exchange.send(utils::HttpMethod::Post, *base + "/api/v2/buckets", text);
  if (!response)
    return std::unexpected(
        utils::Error::wrap("创建存储桶请求失败", std::move(response).error()).with_key("bucket_create_request_failed"));
  if (!response->is_success())
    return std::unexpected(
        http_refusal(fmt::format("创建存储桶失败 ({}): {}", status_words(response->status), response->body),
                     response->status, response->body)
            .with_key("bucket_create_refused", {status_words(response->status)}));
  TESSALINE_LOG_INFO("存储桶 '{}' 创建成功", request.name);
  return {};
}

namespace {

//! The bucket a change acts on: looked up by id, or by its exact, unique name.
DriverResult<BucketInfo> selected_bucket(const V2Admin& admin, const Exchange& exchange, const BucketSelector& bucket) {
  // The id wins when both are set. By name, bucket_info does the matching and refuses ambiguous
  // names, and `exchange` goes unused.
  if (!bucket.id) return admin.bucket_info(bucket.name, bucket.organization);
  auto failure = [&] {
    return std::unexpected(utils::Error(fmt::format("无法获取存储桶 {} 的详细信息", *bucket.id))
                               .with_key("bucket_info_failed", {*bucket.id}));
  };
  auto base = exchange.base_url();
  if (!base) return failure();
  auto response = exchange.send(utils::HttpMethod::Get,
                                fmt::format("{}/api/v2/buckets/{}", *base, utils::percent_encode(*bucket.id)));
  if (!response) return failure();
  // A bucket the server does not have: its 404 and its own words stay with the failure.
  if (!response->is_success())
    return std::unexpected(http_refusal(fmt::format("无法获取存储桶 {} 的详细信息", *bucket.id), response->status,
                                        response->body,
                                        response->status == 404 ? utils::ErrorKind::NotFound : utils::ErrorKind::Query)
                               .with_key("bucket_info_failed", {*bucket.id}));
  auto document = utils::parse_outside_json(response->body);
  // The answer must carry the requested id, since callers act on the id of the returned record.
  if (!document.is_object() || text_member(document, "id") != *bucket.id) return failure();
  return bucket_of(document);
}

}  // namespace

// Same lookup as the changes use, plus the organisation's name when the bucket's own answer lacks
// it.
DriverResult<BucketInfo> V2Admin::bucket(const BucketSelector& bucket) const {
  if (bucket.id) {
    TESSALINE_LOG_DEBUG("获取存储桶信息: {}", *bucket.id);
    // The lookup by id goes straight to Exchange::send, which needs the settings; bucket_info
    // makes this test itself for lookups by name.
    if (!config_.v2_config)
      return std::unexpected(utils::Error(fmt::format("无法获取存储桶 {} 的详细信息", *bucket.id))
                                 .with_key("bucket_info_failed", {*bucket.id}));
  }
  auto found =
      bucket.id ? selected_bucket(*this, Exchange{config_}, bucket) : bucket_info(bucket.name, bucket.organization);
  if (!found || !found->org_name.empty()) return found;
  // A 2.x bucket names its organisation by id only: the name is the organisation the lookup was
  // narrowed to, else the server's for that id.
  if (bucket.organization && !bucket.id) {
    // Holds only for lookups by name: a lookup by id ignores the selector's organisation, so that
    // name would be unconfirmed.
    found->org_name = *bucket.organization;
  } else if (!found->org_id.empty()) {
    // Costs a further request. If it fails, the bucket is still returned, with org_name left
    // empty.
    if (auto organization = organization_by_id(found->org_id)) found->org_name = organization->name;
  }
  return found;
}

// The server answers an id with a single object, not a list, so this bypasses paged(). The error
// shares org_info_failed with the lookup by name, carrying the id instead.
DriverResult<OrganizationInfo> V2Admin::organization_by_id(std::string_view id) const {
  TESSALINE_LOG_DEBUG("获取组织信息: {}", id);
  auto failure = [&] {
    return std::unexpected(
        utils::Error(fmt::format("无法获取组织 {} 的详细信息", id)).with_key("org_info_failed", {std::string(id)}));
  };
  if (!config_.v2_config) return failure();
  Exchange exchange{config_};
  auto base = exchange.base_url();
  if (!base) return failure();
  auto response =
      exchange.send(utils::HttpMethod::Get, fmt::format("{}/api/v2/orgs/{}", *base, utils::percent_encode(id)));
  if (!response || !response->is_success()) return failure();
  auto document = utils::parse_outside_json(response->body);
  if (!document.is_object() || text_member(document, "id") != id) return failure();
  return organization_of(document);
}

// Takes two requests, a lookup and then the DELETE, because the URL needs an id even when the
// caller gave only a name.
DriverResult<void> V2Admin::delete_bucket(const BucketSelector& bucket) const {
  const std::string& label = bucket.id ? *bucket.id : bucket.name;
  TESSALINE_LOG_DEBUG("删除存储桶: {}", label);
  if (!config_.v2_config) return std::unexpected(missing_settings());
  Exchange exchange{config_};
  auto found = selected_bucket(*this, exchange, bucket);
  // Passed on unchanged, so an ambiguous name or an unknown id reaches the caller with its own
  // key, and no DELETE is sent.
  if (!found) return std::unexpected(std::move(found).error());
  auto base = exchange.base_url();
  if (!base)
    return std::unexpected(
        utils::Error::wrap("删除存储桶请求失败", std::move(base).error()).with_key("bucket_delete_request_failed"));
  auto response = exchange.send(utils::HttpMethod::Delete,
                                fmt::format("{}/api/v2/buckets/{}", *base, utils::percent_encode(found->id)));
  if (!response)
    return std::unexpected(
        utils::Error::wrap("删除存储桶请求失败", std::move(response).error()).with_key("bucket_delete_request_failed"));
  if (!response->is_success())
    return std::unexpected(
        http_refusal(fmt::format("删除存储桶失败 ({}): {}", status_words(response->status), response->body),
                     response->status, response->body)
            .with_key("bucket_delete_refused", {status_words(response->status)}));
  TESSALINE_LOG_INFO("存储桶 '{}' 删除成功", label);
  return {};
}

// Resolves the bucket first, as deletion does, then patches it by id.
DriverResult<void> V2Admin::update_bucket_retention(const BucketSelector& bucket,
                                                    std::optional<std::int64_t> retention_period) const {
  const std::string& label = bucket.id ? *bucket.id : bucket.name;
  TESSALINE_LOG_DEBUG("更新存储桶保留策略: {}", label);
  if (!config_.v2_config) return std::unexpected(missing_settings());
  Exchange exchange{config_};
  auto found = selected_bucket(*this, exchange, bucket);
  if (!found) return std::unexpected(std::move(found).error());
  auto base = exchange.base_url();
  if (!base)
    return std::unexpected(utils::Error::wrap("更新保留策略请求失败", std::move(base).error())
                               .with_key("bucket_retention_request_failed"));
  // The name and organisation id go back as just read, so only the rules are meant to change.
  // Unlike creation, retentionRules is sent even when no period is given; retention_rules turns
  // the absent value into its JSON form.
  Json body = {{"name", found->name}, {"orgID", found->org_id}, {"retentionRules", retention_rules(retention_period)}};
  auto text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto response = exchange.send(utils::HttpMethod::Patch,
                                fmt::format("{}/api/v2/buckets/{}", *base, utils::percent_encode(found->id)), text);
  if (!response)
    return std::unexpected(utils::Error::wrap("更新保留策略请求失败", std::move(response).error())
                               .with_key("bucket_retention_request_failed"));
  // The message carries the server's status and body, while the key's parameter holds the status
  // alone.
  if (!response->is_success())
    return std::unexpected(
        http_refusal(fmt::format("更新保留策略失败 ({}): {}", status_words(response->status), response->body),
                     response->status, response->body)
            .with_key("bucket_retention_refused", {status_words(response->status)}));
  TESSALINE_LOG_INFO("存储桶 '{}' 保留策略更新成功", label);
  return {};
}

}  // namespace tessaline::database::influxdb
