/*
 * Passes a schema lookup straight to the client's schema interface and returns its result or error
 * unchanged.
 */
#include "database/table_schema.hpp"

namespace tessaline::database {

utils::Result<TableSchema> get_table_schema(const DatabaseClient& client, std::string_view database,
                                            std::string_view measurement) {
  return client.schema().get_table_schema(database, measurement);
}

}  // namespace tessaline::database
