// Listing, creating, altering and dropping the retention policies of an InfluxDB database.
#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "commands/database/access.hpp"
#include "commands/database/families.hpp"
#include "commands/database/log_target.hpp"
#include "database/model/schema.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {
namespace {

using ::tessaline::database::RetentionPolicy;
using ::tessaline::database::RetentionPolicyConfig;
using utils::Json;

//! The one policy named exactly `name`; a name that matches none or several is refused, so that a
//! drop or an alteration acts on the policy the user picked and on nothing else.
utils::Result<RetentionPolicy> exactly_one(const DatabaseClient& client, const std::string& database,
                                           const std::string& name, std::string_view context, std::string_view key) {
  // The policies are asked for at each call, so the check rests on what the client reports just
  // before the change and not on the list the page was showing.
  auto policies = client.get_retention_policies(database);
  if (!policies) return fail(context, policies.error(), std::string(key));
  // Names are compared exactly, letter case included: autogen does not match Autogen.
  auto matches = std::ranges::count_if(*policies, [&](const RetentionPolicy& p) { return p.name == name; });
  // The two refusals carry different inner keys, one for a missing policy and one for an ambiguous
  // name, while the caller's context and key name the command that failed.
  if (matches == 0)
    return fail(context,
                utils::Error::not_found(fmt::format("未找到保留策略: {}", name)).with_key("policy_not_found", {name}),
                std::string(key));
  if (matches > 1)
    return fail(context,
                utils::Error::invalid_input(fmt::format("保留策略名称匹配多个策略: {}", name))
                    .with_key("policy_name_ambiguous", {name}),
                std::string(key));
  // The count is exactly 1 here, so the search finds an element and the iterator can be
  // dereferenced. The policy is returned as a copy, because the list it stands in ends with this
  // function.
  return *std::ranges::find_if(*policies, [&](const RetentionPolicy& p) { return p.name == name; });
}

ipc::CommandResult get_retention_policies(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                          std::string database) {
  TESSALINE_LOG_DEBUG("处理获取保留策略命令: {} - {}", connection_id, database);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto policies = client->get_retention_policies(database);
  if (!policies) return fail("获取保留策略失败", policies.error(), "list_policies_failed");
  // A database without policies gives an empty list here, not a failure.
  return ipc::JsonText{records_json_text(*policies)};
}

// Reads the whole list and picks one policy out of it. A failure to read the list carries the same
// key as in get_retention_policies, while a missing name has its own.
ipc::CommandResult get_retention_policy(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                        std::string database, std::string policy_name) {
  TESSALINE_LOG_DEBUG("处理获取保留策略详情命令: {} - {} - {}", connection_id, database, policy_name);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto policies = client->get_retention_policies(database);
  if (!policies) return fail("获取保留策略失败", policies.error(), "list_policies_failed");
  // Answers the first policy of that name. Refusing a name that occurs more than once is left to
  // exactly_one, which guards the commands that change something.
  auto found = std::ranges::find_if(*policies, [&](const RetentionPolicy& p) { return p.name == policy_name; });
  if (found == policies->end()) {
    auto missing = utils::Error::not_found(fmt::format("未找到保留策略: {}", policy_name))
                       .with_key("policy_not_found", {policy_name});
    // This error does not go through fail, so it is logged here, and it has to be logged before
    // the next line moves it away.
    TESSALINE_LOG_ERROR("{}", missing);
    return std::unexpected(std::move(missing));
  }
  return ipc::JsonText{utils::to_json_text(*found)};
}

// Builds the statement from the configuration and runs it. The existing policies are not read
// first, so what happens with a name already in use is up to the server's answer.
ipc::CommandResult create_retention_policy(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                           RetentionPolicyConfig config) {
  TESSALINE_LOG_DEBUG("处理创建保留策略命令: {} - {}", connection_id, config.name);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto statement = client->statements().create_retention_policy(config);
  // A configuration the kind refuses ends here, before anything is sent.
  if (!statement) return fail("创建保留策略失败", statement.error(), "create_policy_failed");
  TESSALINE_LOG_DEBUG("创建保留策略 SQL: {}", statement->text);
  auto ran = client->execute_query(statement->text, config.database, statement->language);
  if (!ran) return fail("创建保留策略失败", ran.error(), "create_policy_failed");
  TESSALINE_LOG_INFO("保留策略创建成功: {}.{}", config.database, config.name);
  // Null is the answer of the commands that change something and have no data to return.
  return Json(nullptr);
}

// The explorer's drops run once the page has asked the user, as every drop and delete of the
// explorer does; the statement switches are the editor's.
ipc::CommandResult drop_retention_policy(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                         std::string database, std::string policy_name) {
  TESSALINE_LOG_DEBUG("处理删除保留策略命令: {} - {} - {}", connection_id, database, policy_name);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // Built before the policy is looked up, so a kind that cannot drop policies is refused without a
  // listing query. Nothing is changed by building it; it runs only after the check below.
  auto statement = client->statements().drop_retention_policy(policy_name, database);
  if (!statement) return fail("删除保留策略失败", statement.error(), "drop_policy_failed");
  // Only the outcome of the check is used, not the policy found. The statement above was built
  // from the same name and database, so it acts on the policy that was checked.
  if (auto one = exactly_one(*client, database, policy_name, "删除保留策略失败", "drop_policy_failed"); !one)
    return std::unexpected(std::move(one).error());
  auto ran = client->execute_query(statement->text, database, statement->language);
  if (!ran) return fail("删除保留策略失败", ran.error(), "drop_policy_failed");
  TESSALINE_LOG_INFO("保留策略 '{}' 删除成功", policy_name);
  // Records the database and the connection too, which the line above leaves out, so that the log
  // tells where the policy was dropped.
  TESSALINE_LOG_WARN("已删除数据库 {} 的保留策略 {} (连接 {})", database, policy_name, connection_id);
  return Json(nullptr);
}

// Follows the order of drop_retention_policy: build the statement, make sure that exactly one
// policy has the name, then run it.
ipc::CommandResult alter_retention_policy(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                          RetentionPolicyConfig config) {
  TESSALINE_LOG_DEBUG("处理修改保留策略命令: {} - {}", connection_id, config.name);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto statement = client->statements().alter_retention_policy(config);
  if (!statement) return fail("修改保留策略失败", statement.error(), "alter_policy_failed");
  // The name in the configuration is the name of an existing policy, since it is looked up here.
  // An alteration therefore cannot rename a policy or create a missing one.
  if (auto one = exactly_one(*client, config.database, config.name, "修改保留策略失败", "alter_policy_failed"); !one)
    return std::unexpected(std::move(one).error());
  // No database is passed along, unlike in create and drop, so the text of the statement has to
  // name the database itself.
  auto ran = client->execute_query(statement->text, std::nullopt, statement->language);
  if (!ran) return fail("修改保留策略失败", ran.error(), "alter_policy_failed");
  TESSALINE_LOG_INFO("保留策略 '{}' 修改成功", config.name);
  return Json(nullptr);
}

}  // namespace

// Creating and altering take one configuration object, which carries the database and the policy
// name; the other entries pass these as separate arguments. The names follow the order of the
// handler's parameters.
void register_retention_policy_commands(ipc::CommandTable& table) {
  table.add_async("get_retention_policies", {"connectionService", "connectionId", "database"}, get_retention_policies);
  table.add_async("get_retention_policy", {"connectionService", "connectionId", "database", "policyName"},
                  get_retention_policy);
  table.add_async("create_retention_policy", {"connectionService", "connectionId", "config"}, create_retention_policy);
  table.add_async("drop_retention_policy", {"connectionService", "connectionId", "database", "policyName"},
                  drop_retention_policy);
  table.add_async("alter_retention_policy", {"connectionService", "connectionId", "config"}, alter_retention_policy);
}

}  // namespace tessaline::commands::database
