#include "commands/database/access.hpp"

#include <fmt/format.h>

#include "commands/database/log_target.hpp"
#include "database/connection.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {

std::string outer_text(const utils::Error& error) { return ::tessaline::database::error_display_text(error); }

std::expected<ClientHandle, std::string> lookup_client(ConnectionService& service, const std::string& connection_id) {
  auto client = service.manager().get_connection(connection_id);
  if (!client) {
    auto message = fmt::format("获取连接失败: {}", outer_text(client.error()));
    TESSALINE_LOG_ERROR("{}", message);
    return std::unexpected(std::move(message));
  }
  return std::move(*client);
}

std::expected<void, std::string> connect_on_demand(ConnectionService& service, const std::string& connection_id) {
  auto connected = service.connect_to_database(connection_id);
  if (!connected) {
    auto text = outer_text(connected.error());
    TESSALINE_LOG_ERROR("自动建立连接失败: {}", text);
    return std::unexpected(fmt::format("建立连接失败: {}", text));
  }
  return {};
}

bool is_iotdb(const DatabaseClient& client) {
  return client.kind() == ::tessaline::database::DatabaseClientKind::IoTDB;
}

std::string_view kind_name(const DatabaseClient& client) {
  switch (client.kind()) {
    case ::tessaline::database::DatabaseClientKind::IoTDB:
      return "IoTDB";
    case ::tessaline::database::DatabaseClientKind::ObjectStorage:
      return "ObjectStorage";
    default:
      return "InfluxDB";
  }
}

std::unexpected<std::string> fail(std::string_view context, const std::string& text) {
  auto message = fmt::format("{}: {}", context, text);
  TESSALINE_LOG_ERROR("{}", message);
  return std::unexpected(std::move(message));
}

}  // namespace tessaline::commands::database
