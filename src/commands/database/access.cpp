/*
 * Wraps the calls that schema commands make on a connection so that failures come back as keyed or
 * plain errors already written to the log. A handler usually starts with the client lookup, passes
 * that error up as it is, and sends later errors through one of the two `fail` overloads. Nothing
 * here holds state; the connections belong to the service passed in.
 */
#include "commands/database/access.hpp"

#include <fmt/format.h>

#include "commands/database/log_target.hpp"
#include "database/connections/connection.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {

std::string outer_text(const utils::Error& error) { return ::tessaline::database::error_display_text(error); }

utils::Result<ClientHandle> lookup_client(ConnectionService& service, const std::string& connection_id) {
  auto client = service.manager().get_connection(connection_id);
  if (!client) {
    auto failure = utils::Error("获取连接失败", std::move(client).error()).with_key("connection_lookup_failed");
    TESSALINE_LOG_ERROR("{}", failure);
    return std::unexpected(std::move(failure));
  }
  return std::move(*client);
}

utils::Status connect_on_demand(ConnectionService& service, const std::string& connection_id) {
  auto connected = service.connect_to_database(connection_id);
  if (!connected) {
    // The text is taken before the error is moved into the returned one below; after that move it
    // could no longer be read.
    auto text = outer_text(connected.error());
    TESSALINE_LOG_ERROR("自动建立连接失败: {}", text);
    return std::unexpected(utils::Error("建立连接失败", std::move(connected).error()).with_key("connect_failed"));
  }
  return {};
}

std::string_view kind_name(const DatabaseClient& client) { return client.kind_name(); }

std::unexpected<utils::Error> fail(std::string_view context, utils::Error cause, std::string key,
                                   std::vector<std::string> args) {
  // The log line is written before `failure` is moved out, and callers return the result directly.
  auto failure = utils::Error::wrap(std::string(context), std::move(cause)).with_key(std::move(key), std::move(args));
  TESSALINE_LOG_ERROR("{}", failure);
  return std::unexpected(std::move(failure));
}

// Plain text becomes the inner error and no key is set, unlike the overload above.
std::unexpected<utils::Error> fail(std::string_view context, const std::string& text) {
  utils::Error failure{std::string(context), utils::Error(text)};
  TESSALINE_LOG_ERROR("{}", failure);
  return std::unexpected(std::move(failure));
}

}  // namespace tessaline::commands::database
