#pragma once
// The IoTDB kind of a connection's client, over its session client.
#include <memory>

#include "database/iotdb/iotdb_backend.hpp"
#include "database/client_kind.hpp"

namespace tessaline::database::iotdb {

std::shared_ptr<const KindClient> make_client_kind(std::shared_ptr<IoTDBBackend> client);

//! Whether the tree of an IoTDB connection has a management node of that name (either language).
bool is_management_node(std::string_view name);
//! Whether a name is written as an IoTDB path from its root ("root.sg.d1").
bool is_rooted_path(std::string_view name);

//! The kind's registration: the session client of the connection; opens no connection.
utils::Result<std::shared_ptr<const KindClient>> make_client_kind(const utils::ConnectionConfig& config);

}  // namespace tessaline::database::iotdb
