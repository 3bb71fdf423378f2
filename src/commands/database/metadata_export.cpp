// One database's schema as a JSON document, which the page saves to a file the user picks.
#include <memory>
#include <string>

#include "commands/database/access.hpp"
#include "commands/database/families.hpp"
#include "commands/database/log_target.hpp"
#include "ipc/command.hpp"
#include "utils/logger.hpp"

namespace tessaline::commands::database {
namespace {

//! The kind builds the document: its statements and what it keeps about each table are its own.
ipc::CommandResult export_database_metadata(std::shared_ptr<ConnectionService> service, std::string connection_id,
                                            std::string database) {
  TESSALINE_LOG_DEBUG("处理导出数据库元数据命令: {} - {}", connection_id, database);
  auto client = lookup_client(*service, connection_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto document = client->schema().schema_document(database);
  if (!document) return std::unexpected(std::move(document).error());
  return std::move(*document);
}

}  // namespace

void register_metadata_export_commands(ipc::CommandTable& table) {
  table.add_async("export_database_metadata", {"connectionService", "connectionId", "database"},
                  export_database_metadata);
}

}  // namespace tessaline::commands::database
