#pragma once
// How the schema commands reach a connection's client, and the one way their failures are worded.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/client.hpp"
#include "services/connections/connection_service.hpp"
#include "utils/error.hpp"
#include "utils/record_codec.hpp"

namespace tessaline::commands::database {

using ::tessaline::database::DatabaseClient;
//! A shared handle: copies use the same connection.
using ClientHandle = DatabaseClient;
using services::ConnectionService;

//! What a lower error contributes to a command's text: its outer message only (with its kind's
//! prefix where it has one), never its causes.
std::string outer_text(const utils::Error& error);

//! The registered client of `connection_id`; logs and fails with "获取连接失败: {}".
utils::Result<ClientHandle> lookup_client(ConnectionService& service, const std::string& connection_id);

//! Connects (registering a saved connection first); logs "自动建立连接失败: {}" and fails with
//! "建立连接失败: {}".
utils::Status connect_on_demand(ConnectionService& service, const std::string& connection_id);

//! "{context}: {text}", logged as an error, as a command's failure.
std::unexpected<utils::Error> fail(std::string_view context, const std::string& text);
//! `context` outside `cause` (its kind, detail and causes kept), `key` naming the context for the
//! page; logged as an error.
std::unexpected<utils::Error> fail(std::string_view context, utils::Error cause, std::string key,
                                   std::vector<std::string> args = {});

//! "InfluxDB", "IoTDB" or "ObjectStorage", for diagnostic lines.
std::string_view kind_name(const DatabaseClient& client);

//! A list of records as a JSON array, each record with its keys in declared order.
template <utils::Record R>
std::string records_json_text(const std::vector<R>& records) {
  std::string text = "[";
  for (std::size_t index = 0; index < records.size(); ++index) {
    if (index > 0) text.push_back(',');
    text += utils::to_json_text(records[index]);
  }
  text.push_back(']');
  return text;
}

}  // namespace tessaline::commands::database
