#pragma once
// The IoTDB kind of a connection's client, over its session client.
#include <memory>

#include "database/client_backends.hpp"
#include "database/client_kind.hpp"

namespace tessaline::database::iotdb {

std::shared_ptr<const KindClient> make_client_kind(std::shared_ptr<IoTDBBackend> client);

//! The kind's registration: the session client of the connection; opens no connection.
utils::Result<std::shared_ptr<const KindClient>> make_client_kind(const utils::ConnectionConfig& config);

}  // namespace tessaline::database::iotdb
