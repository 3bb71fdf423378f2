#include "services/data_export/export_run.hpp"

#include <fmt/format.h>

#include "database/statement_readers.hpp"
#include "services/query/query_execution.hpp"

namespace tessaline::services::data_export {

utils::Result<ExportSettings> export_settings(settings::SettingsStorage& storage) {
  auto locked = storage.lock();
  if (!locked)
    return std::unexpected(utils::Error("获取设置锁失败", std::move(locked).error()).with_key("settings_lock_failed"));
  return ExportSettings{query::statement_switches(**locked), (*locked)->general.language};
}

database::StatementLanguage export_language(const database::DatabaseClient& client,
                                            const std::optional<std::string>& requested) {
  return client.language_for(requested ? database::parse_statement_language(*requested) : std::nullopt);
}

utils::Status check_export_statement(std::string_view statement, database::StatementLanguage language,
                                     const query::StatementSwitches& switches, bool single) {
  if (auto safe = query::validate_read_statement(statement, switches, query::dialect_of_language(language), single);
      !safe)
    return std::unexpected(utils::Error::wrap(utils::ErrorKind::InvalidInput, "查询验证失败", std::move(safe).error())
                               .with_key("query_refused"));
  return {};
}

utils::Result<TableStatement> table_statement(const database::DatabaseClient& client, std::string_view database,
                                              std::string_view table, std::optional<std::uint32_t> limit) {
  using database::StatementLanguage;
  const auto language = client.own_language();
  if (!language)
    return std::unexpected(utils::Error::unsupported("此操作暂不支持对象存储").with_key("export_object_store"));
  const auto& reader = database::statement_reader(*language);
  if (*language == StatementLanguage::Flux)
    return TableStatement{
        fmt::format("from(bucket: {})\n  |> range(start: 0)\n  |> filter(fn: (r) => r._measurement == {})\n"
                    "  |> sort(columns: [\"_time\"], desc: true){}",
                    reader.literal(database), reader.literal(table),
                    limit ? fmt::format("\n  |> limit(n: {})", *limit) : std::string()),
        StatementLanguage::Flux};
  TESSALINE_ASSIGN_OR_RETURN(auto from, reader.table_name(database, table));
  return TableStatement{
      fmt::format("SELECT * FROM {} ORDER BY time DESC{}", from, limit ? fmt::format(" LIMIT {}", *limit) : ""),
      *language};
}

ExportRun run_export(const database::DatabaseClient& client, std::string_view statement,
                     std::optional<std::string_view> database, database::StatementLanguage language,
                     SeriesWriter& writer, const ExportControl& control) {
  ExportRun run{.result = std::unexpected(utils::Error(std::string("未执行"))), .written = {}};
  const auto sink = database::FirstSeriesSink::numbered([&](const database::Series& piece, std::size_t series) {
    // After a failed write the query stops: nothing more would be written.
    if (run.written) run.written = writer.rows(piece, series);
    return run.written.has_value();
  });
  control.report("querying", 0);
  run.result = client.execute_query_streamed(statement, database, sink, language);
  if (run.written && control.stopped()) run.written = std::unexpected(utils::Error(std::string(CANCELLED_TEXT)));
  if (run.result) {
    for (const auto& item : run.result->results)
      if (item.error) {
        run.result = std::unexpected(utils::Error(*item.error, utils::ErrorKind::Query));
        break;
      }
  }
  return run;
}

}  // namespace tessaline::services::data_export
