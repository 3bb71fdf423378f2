#pragma once
// The statement paths over a connection's database client.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/query/query_execution.hpp"

namespace tessaline::database {
class DatabaseClient;
}

namespace tessaline::services::query {

//! The client as the statement paths use it (copies share the underlying client).
std::shared_ptr<const StatementClient> make_statement_client(const database::DatabaseClient& client);

//! Keywords, then database and (with a database) measurement names that begin with the partial
//! text, at most 20; without a client, or when a listing fails, names are only left out.
std::vector<std::string> query_suggestions(const database::DatabaseClient* client,
                                           const std::optional<std::string>& database, std::string_view partial);

}  // namespace tessaline::services::query
