// Schema templates of an IoTDB connection: listed, shown, created, mounted, unmounted, dropped.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/iotdb/access.hpp"
#include "commands/iotdb/cells.hpp"
#include "commands/iotdb/families.hpp"
#include "commands/iotdb/log_target.hpp"
#include "commands/iotdb/records.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::commands::iotdb {
namespace {

using nlohmann::json;
using ::tessaline::database::SeriesStatements;

// Lists the names alone; the details of one template are asked for separately through
// get_iotdb_template_info.
ipc::CommandResult get_iotdb_templates(std::shared_ptr<ConnectionService> service, std::string connection_id) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 模板列表: {}", connection_id);
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto result = client->execute_query(series(*client).list_templates());
  if (!result) return fail("获取模板列表失败", result.error());
  auto table = first_table(*result);
  json names = json::array();
  // The name column is found by either heading, or else taken as the first. A row too short for
  // it, or whose cell is not text, is passed over without a warning.
  if (auto column = table.column_or({"TemplateName", "template name"}, 0))
    for (auto row : *table.rows)
      if (*column < row.size() && row[*column].is_text()) names.push_back(std::string(row[*column].text()));
  return names;
}

// Reads the nodes of one template and gathers them column-wise: each row of the answer adds one
// entry to each of the four lists.
ipc::CommandResult get_iotdb_template_info(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                           std::string template_name) {
  TESSALINE_LOG_DEBUG("获取 IoTDB 模板详细信息: {} - {}", connection_id, template_name);
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto statement = series(*client).template_nodes(template_name);
  // The builder can refuse the template name, and then no query is sent.
  if (!statement) return std::unexpected(std::move(statement).error());
  auto result = client->execute_query(*statement);
  if (!result) return fail("获取模板信息失败", result.error());
  auto table = first_table(*result);
  // The name is the one asked for, not one read from the server. An answer without rows therefore
  // gives this name with four empty lists, not an error.
  TemplateInfo info{.name = template_name};
  const auto measurement = table.column_or({"ChildNodes", "child nodes"}, 0);
  const auto data_type = table.column_or({"DataType", "data type"}, 1);
  const auto encoding = table.column_or({"Encoding", "encoding"}, 2);
  const auto compression = table.column_or({"Compression", "compression"}, 3);
  if (table.rows && measurement)
    for (auto row : *table.rows) {
      // The four lists stay parallel: a row without its name is left out whole, and a missing
      // detail is an empty text in its place.
      auto measured = iotdb_cell_to_string(row, *measurement);
      if (!measured) continue;
      // Turns both a missing column and a cell without text into an empty text, so that each push
      // below has something to add.
      auto text = [&](std::optional<std::size_t> column) {
        return column ? iotdb_cell_to_string(row, *column).value_or("") : std::string();
      };
      // The four pushes belong together, since index i must mean the same measurement in every
      // list. A row of ("s1", "FLOAT", null, "SNAPPY") adds "s1", "FLOAT", "" and "SNAPPY";
      // leaving out the empty one would shift every later encoding by one place.
      info.measurements.push_back(std::move(*measured));
      info.data_types.push_back(text(data_type));
      info.encodings.push_back(text(encoding));
      info.compressions.push_back(text(compression));
    }
  return info;
}

// Checks the input first, then builds one statement from the whole record and runs it. The lengths
// of the lists are not compared here; they go to create_template as they came.
ipc::CommandResult create_iotdb_template(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                         TemplateInfo info) {
  TESSALINE_LOG_DEBUG("创建 IoTDB 模板: {} - {}", connection_id, info.name);
  // Both input checks come before the client lookup, so an incomplete template is refused even
  // when the connection is not there. Each carries its own key beside the message.
  if (info.name.empty())
    return std::unexpected(utils::Error::invalid_input("模板名称不能为空").with_key("template_name_empty"));
  if (info.measurements.empty())
    return std::unexpected(
        utils::Error::invalid_input("模板必须至少包含一个测量点").with_key("template_without_measurements"));
  auto client = iotdb_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // The record from the page is carried over to the database layer's own type by member name,
  // which keeps that layer free of the command records.
  auto statement =
      series(*client).create_template(::tessaline::database::SeriesTemplate{.name = info.name,
                                                                            .measurements = info.measurements,
                                                                            .data_types = info.data_types,
                                                                            .encodings = info.encodings,
                                                                            .compressions = info.compressions});
  if (!statement) return std::unexpected(std::move(statement).error());
  TESSALINE_LOG_DEBUG("创建模板 SQL: {}", *statement);
  // Once the statement exists, a failure is the server's and is given the creation message; a
  // refusal by the builder has already gone back without it.
  auto done = client->execute_query(*statement);
  if (!done) return fail("创建模板失败", done.error());
  TESSALINE_LOG_INFO("模板 '{}' 创建成功", info.name);
  return json(nullptr);
}

//! Mount, unmount and drop: one statement the kind builds from a template name and, except for
//! drop, a path.
template <class Build>
ipc::CommandResult template_statement(ConnectionService& service, const std::string& connection_id, Build&& build,
                                      std::string_view failure) {
  // The client comes first because the statement is built by that client's own SeriesStatements.
  auto client = iotdb_client(service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  // The caller's lambda runs here, exactly once and before this function returns, so it may
  // capture the caller's arguments by reference. It only builds the statement; sending it is left
  // to the lines below.
  auto statement = build(series(*client));
  if (!statement) return std::unexpected(std::move(statement).error());
  auto done = client->execute_query(*statement);
  // The caller's message is used only for a failure on the server; an error from the builder has
  // been returned as it was.
  if (!done) return fail(failure, done.error());
  return json(nullptr);
}

ipc::CommandResult mount_iotdb_template(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                        std::string template_name, std::string path) {
  TESSALINE_LOG_DEBUG("挂载 IoTDB 模板: {} - {} 到 {}", connection_id, template_name, path);
  // Only the builder call and the failure message differ between mounting, unmounting and
  // dropping. The lookup, the error handling and the null answer are those of template_statement.
  return template_statement(
      *service, connection_id,
      [&](const SeriesStatements& statements) { return statements.mount_template(template_name, path); },
      "挂载模板失败");
}

ipc::CommandResult unmount_iotdb_template(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                          std::string template_name, std::string path) {
  TESSALINE_LOG_DEBUG("卸载 IoTDB 模板: {} - {} 从 {}", connection_id, template_name, path);
  // The path is needed beside the name because a template can be mounted at more than one place,
  // and this takes it off a single path.
  return template_statement(
      *service, connection_id,
      [&](const SeriesStatements& statements) { return statements.unmount_template(template_name, path); },
      "卸载模板失败");
}

ipc::CommandResult drop_iotdb_template(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                       std::string template_name) {
  TESSALINE_LOG_DEBUG("删除 IoTDB 模板: {} - {}", connection_id, template_name);
  // Dropping concerns the template itself, so the lambda passes no path.
  return template_statement(
      *service, connection_id,
      [&](const SeriesStatements& statements) { return statements.drop_template(template_name); }, "删除模板失败");
}

}  // namespace

// The names stand in the order of the handlers' parameters. "templateInfo" is the one argument
// that arrives as a whole record; the others are plain texts or the connection service.
void register_template_commands(ipc::CommandTable& table) {
  table.add_async("get_iotdb_templates", {"connectionService", "connectionId"}, get_iotdb_templates);
  table.add_async("get_iotdb_template_info", {"connectionService", "connectionId", "templateName"},
                  get_iotdb_template_info);
  table.add_async("create_iotdb_template", {"connectionService", "connectionId", "templateInfo"},
                  create_iotdb_template);
  table.add_async("mount_iotdb_template", {"connectionService", "connectionId", "templateName", "path"},
                  mount_iotdb_template);
  table.add_async("unmount_iotdb_template", {"connectionService", "connectionId", "templateName", "path"},
                  unmount_iotdb_template);
  table.add_async("drop_iotdb_template", {"connectionService", "connectionId", "templateName"}, drop_iotdb_template);
}

}  // namespace tessaline::commands::iotdb
