#pragma once
// What the export commands share: the statement controller's check of an export's statement (the
// same switches and lexer as execute_query, and reading statements only), the language it is
// sent in, and the run that hands every series of the answer to a writer as it arrives.
#include <optional>
#include <string>
#include <string_view>

#include "database/client.hpp"
#include "services/data_export/export_writers.hpp"
#include "services/query/statement_guard.hpp"
#include "services/settings/app_settings.hpp"
#include "utils/error.hpp"

namespace tessaline::services::data_export {

//! The controller's switches and the page's language of the settings, copied under their lock.
struct ExportSettings {
  query::StatementSwitches switches;
  std::string language;
};
utils::Result<ExportSettings> export_settings(settings::SettingsStorage& storage);

//! The language a statement of the connection is sent in: the one asked for ("influxql", "flux",
//! "sql", "iotdb-sql") where the connection takes it, else the connection's (see `language_for`);
//! never read off the statement.
database::StatementLanguage export_language(const database::DatabaseClient& client,
                                            const std::optional<std::string>& requested);

//! Refuses, before anything is sent, a statement the controller refuses or one that does not only
//! read: "查询验证失败: {}" with the controller's text. `single`: one statement only.
utils::Status check_export_statement(std::string_view statement, database::StatementLanguage language,
                                     const query::StatementSwitches& switches, bool single = false);

//! The statement that reads the newest rows of one table in the kind's own language, names quoted
//! by the kind's one quoting helper: InfluxQL to 1.x, Flux to 2.x (the table a measurement of the
//! bucket `database`), SQL to 3.x, IoTDB SQL (the table a device below the storage group
//! `database`). Newest rows first; `limit` rows (for Flux, of each table) when given.
struct TableStatement {
  std::string text;
  database::StatementLanguage language;
};
utils::Result<TableStatement> table_statement(const database::DatabaseClient& client, std::string_view database,
                                              std::string_view table, std::optional<std::uint32_t> limit);

//! How a streamed export ended: the query's result (its series without the rows handed over) or
//! its failure, and the first failure of the writer (the query stops there).
struct ExportRun {
  utils::Result<database::QueryResult> result;
  utils::Status written;
};
//! Runs `statement` and hands each piece of every series to `writer`; a cancel of `control` stops
//! the query. A statement the server answered with an error inside a result fails as the query.
ExportRun run_export(const database::DatabaseClient& client, std::string_view statement,
                     std::optional<std::string_view> database, database::StatementLanguage language,
                     SeriesWriter& writer, const ExportControl& control);

}  // namespace tessaline::services::data_export
