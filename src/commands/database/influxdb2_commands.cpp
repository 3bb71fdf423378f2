// Organisations and buckets of an InfluxDB 2.x/3.x connection: listing, details, and bucket
// creation, deletion and retention changes. The page names organisations and buckets by name or
// by id (orgName or organizationId, bucketName or bucketId); a change acts on exactly one bucket.
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/database/access.hpp"
#include "commands/register.hpp"
#include "database/bucket_admin.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {
namespace {

constexpr std::string_view LOG_TARGET = "Tessaline::commands::influxdb2";

namespace model = ::tessaline::database;
using model::AdminTarget;

//! "{context}" over the lower error; `key` names the context for the page.
std::unexpected<utils::Error> fail(std::string_view context, const utils::Error& error, std::string key) {
  // Keeps the lower error as the cause and copies it, so the caller's result stays intact. The
  // returned std::unexpected converts to CommandResult, which lets a handler return it directly.
  // Errors from lookup_client don't pass through here and keep their own message and key.
  return std::unexpected(utils::Error(std::string(context), error).with_key(std::move(key)));
}

//! The IPC layer's own refusal, for a call that sends neither of a key's two spellings.
std::unexpected<utils::Error> missing_key(std::string_view key, std::string_view command) {
  // Callers pass the name spelling, so a call with neither orgName nor organizationId is reported
  // as missing orgName, though either would have been accepted.
  return std::unexpected(ipc::command_detail::invalid_args_error(
      key, command, fmt::format("command {} missing required key {}", command, key)));
}

//! Rust-like debug form of an optional value, as the entry logs write it.
std::string debug_form(const std::optional<std::string>& value) {
  // The quotes keep an absent value apart from the text None: the first logs as None, the second
  // as Some("None").
  return value ? fmt::format("Some(\"{}\")", *value) : std::string("None");
}
// Zero logs as Some(0) and an absent number as None, so the two stay distinct in the log.
std::string debug_form(const std::optional<std::int64_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

//! A target named by its id or its name; the name wins when both are sent.
std::optional<AdminTarget> target_of(std::optional<std::string> name, std::optional<std::string> id,
                                     std::optional<std::string> organization = std::nullopt) {
  // Presence decides, not content: an empty name still wins over an id. The id is then dropped,
  // and the target's id field stays empty.
  if (name) return AdminTarget{std::nullopt, std::move(*name), std::move(organization)};
  // The id fills the name field too, because the handlers log target->name whichever way the
  // target was given. It is read twice, so it is copied rather than moved: bucketId "b1" gives a
  // target with id "b1" and name "b1".
  if (id) return AdminTarget{id, *id, std::move(organization)};
  // Neither was sent; the handlers turn this into missing_key.
  return std::nullopt;
}

// Shows the order the handlers share: find the client, make one model call, wrap its failure with
// fail. A failed lookup returns before any request is made, and an empty list counts as success.
ipc::CommandResult get_influxdb2_organizations(std::shared_ptr<ConnectionService> service, std::string connection_id) {
  TESSALINE_LOG_DEBUG("获取 InfluxDB 2.x 组织列表: {}", connection_id);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto names = model::get_organizations(*client);
  if (!names) return fail("获取组织列表失败", names.error(), "list_orgs_failed");
  TESSALINE_LOG_INFO("获取到 {} 个组织", names->size());
  return utils::Json(*names);
}

// The target is settled before the client is looked up, so a call that names no organisation is
// refused whatever state the connection is in. The organisation is itself the target here, so
// target_of's third argument is left out.
ipc::CommandResult get_organization_info(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                         std::optional<std::string> org_name,
                                         std::optional<std::string> organization_id) {
  auto target = target_of(std::move(org_name), std::move(organization_id));
  if (!target) return missing_key("orgName", "get_organization_info");
  TESSALINE_LOG_DEBUG("获取组织信息: {} - {}", connection_id, target->name);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto info = model::get_organization_info(*client, *target);
  if (!info) return fail("获取组织信息失败", info.error(), "org_details_failed");
  // The record is serialised here and passed on as finished JSON text, while the list commands
  // return a Json value.
  return ipc::JsonText{utils::to_json_text(*info)};
}

// orgName may be absent here: the empty optional goes on to get_buckets as it is, instead of being
// refused with missing_key.
ipc::CommandResult get_influxdb2_buckets(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                         std::optional<std::string> org_name) {
  TESSALINE_LOG_DEBUG("获取 InfluxDB 2.x 存储桶列表: {} - {}", connection_id, debug_form(org_name));
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto names = model::get_buckets(*client, org_name);
  if (!names) return fail("获取存储桶列表失败", names.error(), "list_buckets_failed");
  TESSALINE_LOG_INFO("获取到 {} 个存储桶", names->size());
  return utils::Json(*names);
}

//! What a connection being edited offers before it is saved: the organisations its token sees, or
//! with `orgName` that organisation's buckets, through a client that is never registered.
ipc::CommandResult list_for_config(const ConnectionService& service, const utils::ConnectionConfig& config,
                                   const std::optional<std::string>& org_name, bool buckets) {
  // Only the configuration's name is logged, not its other settings.
  TESSALINE_LOG_DEBUG("获取未保存连接的{}: {}", buckets ? "存储桶" : "组织", config.name);
  // The client is built from the configuration itself, so no connection id is needed and
  // lookup_client is not involved.
  auto client = service.manager().unregistered_client(config);
  if (!client) return std::unexpected(std::move(client).error());
  // Both calls give the same result type, so one check below covers either. With `buckets` false,
  // org_name is not used.
  auto names = buckets ? model::get_buckets(*client, org_name) : model::get_organizations(*client);
  // The keys match those of the commands for saved connections, so the page can treat a failed
  // listing the same way in both cases.
  if (!names)
    return buckets ? fail("获取存储桶列表失败", names.error(), "list_buckets_failed")
                   : fail("获取组织列表失败", names.error(), "list_orgs_failed");
  return utils::Json(*names);
}

// The organisation travels inside the target, also when the bucket is given by id, so the model
// call needs no separate argument for it.
ipc::CommandResult get_bucket_info(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                   std::optional<std::string> bucket_name, std::optional<std::string> bucket_id,
                                   std::optional<std::string> org_name) {
  auto target = target_of(std::move(bucket_name), std::move(bucket_id), std::move(org_name));
  if (!target) return missing_key("bucketName", "get_bucket_info");
  TESSALINE_LOG_DEBUG("获取存储桶信息: {} - {}", connection_id, target->name);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto info = model::get_bucket_info(*client, *target);
  if (!info) return fail("获取存储桶信息失败", info.error(), "bucket_details_failed");
  return ipc::JsonText{utils::to_json_text(*info)};
}

// Takes the whole request instead of a target, since the bucket doesn't exist yet and has no id to
// be found by.
ipc::CommandResult create_influxdb2_bucket(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                           model::CreateBucketRequest request) {
  TESSALINE_LOG_DEBUG("创建 InfluxDB 2.x 存储桶: {} - {}", connection_id, request.name);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  if (auto created = model::create_bucket(*client, request); !created)
    return fail("创建存储桶失败", created.error(), "bucket_create_failed");
  TESSALINE_LOG_INFO("存储桶 '{}' 创建成功", request.name);
  // JSON null is the success answer of the commands that change something; a failure travels only
  // as the unexpected value.
  return utils::Json(nullptr);
}

// target_of prefers the name, so a caller that means a bucket by its id has to leave bucketName
// out; an id sent beside a name plays no part in choosing what is deleted.
ipc::CommandResult delete_influxdb2_bucket(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                           std::optional<std::string> bucket_name, std::optional<std::string> bucket_id,
                                           std::optional<std::string> org_name) {
  auto target = target_of(std::move(bucket_name), std::move(bucket_id), std::move(org_name));
  if (!target) return missing_key("bucketName", "delete_influxdb2_bucket");
  TESSALINE_LOG_DEBUG("删除 InfluxDB 2.x 存储桶: {} - {}", connection_id, target->name);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  if (auto deleted = model::delete_bucket(*client, *target); !deleted)
    return fail("删除存储桶失败", deleted.error(), "bucket_delete_failed");
  TESSALINE_LOG_INFO("存储桶 '{}' 删除成功", target->name);
  return utils::Json(nullptr);
}

// The two retention parameters hold the two spellings of one key. Their order must match the key
// list in register_influxdb2_commands: both have the same type, so a swap would still compile.
ipc::CommandResult update_bucket_retention(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                           std::optional<std::string> bucket_name, std::optional<std::string> bucket_id,
                                           std::optional<std::int64_t> retention_period,
                                           std::optional<std::int64_t> retention_period_snake,
                                           std::optional<std::string> org_name) {
  auto target = target_of(std::move(bucket_name), std::move(bucket_id), std::move(org_name));
  if (!target) return missing_key("bucketName", "update_bucket_retention");
  // The camel-case value wins whenever it was sent, even as 0: 0 with 3600 gives 0, absent with
  // 3600 gives 3600. If both are absent, the empty optional goes on to the model call. Merging
  // before the log line makes the log show the value actually used.
  if (!retention_period) retention_period = retention_period_snake;
  TESSALINE_LOG_DEBUG("更新存储桶保留策略: {} - {} - {}", connection_id, target->name, debug_form(retention_period));
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  if (auto updated = model::update_bucket_retention(*client, *target, retention_period); !updated)
    return fail("更新保留策略失败", updated.error(), "bucket_retention_failed");
  TESSALINE_LOG_INFO("存储桶 '{}' 保留策略更新成功", target->name);
  return utils::Json(nullptr);
}

}  // namespace
}  // namespace tessaline::commands::database

namespace tessaline::commands {

// Each key list names the handler's parameters in order, one key per parameter. Several neighbours
// share a type, such as bucketName and bucketId, so reordering a list or a signature alone would
// compile and mix up the values.
void register_influxdb2_commands(ipc::CommandTable& table) {
  table.add_async("get_influxdb2_organizations", {"connectionService", "connectionId"},
                  database::get_influxdb2_organizations);
  // Organisations are listed without a filter, hence the fixed nullopt and false; the entry after
  // it passes true to get buckets from the same function.
  table.add_async("get_influxdb2_orgs_of_config", {"connectionService", "config"},
                  [](std::shared_ptr<services::ConnectionService> service, utils::ConnectionConfig config) {
                    return database::list_for_config(*service, config, std::nullopt, false);
                  });
  table.add_async(
      "get_influxdb2_buckets_of_config", {"connectionService", "config", "orgName"},
      [](std::shared_ptr<services::ConnectionService> service, utils::ConnectionConfig config,
         std::optional<std::string> org_name) { return database::list_for_config(*service, config, org_name, true); });
  table.add_async("get_organization_info", {"connectionService", "connectionId", "orgName", "organizationId"},
                  database::get_organization_info);
  table.add_async("get_influxdb2_buckets", {"connectionService", "connectionId", "orgName"},
                  database::get_influxdb2_buckets);
  table.add_async("get_bucket_info", {"connectionService", "connectionId", "bucketName", "bucketId", "orgName"},
                  database::get_bucket_info);
  table.add_async("create_influxdb2_bucket", {"connectionService", "connectionId", "request"},
                  database::create_influxdb2_bucket);
  table.add_async("delete_influxdb2_bucket", {"connectionService", "connectionId", "bucketName", "bucketId", "orgName"},
                  database::delete_influxdb2_bucket);
  // Both retentionPeriod and retention_period are listed so that either spelling reaches the
  // handler, which merges them.
  table.add_async(
      "update_bucket_retention",
      {"connectionService", "connectionId", "bucketName", "bucketId", "retentionPeriod", "retention_period", "orgName"},
      database::update_bucket_retention);
}

}  // namespace tessaline::commands
