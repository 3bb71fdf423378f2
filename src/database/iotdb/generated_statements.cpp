/*
 * Turns a generator request into IoTDB statement text. The request's type selects the statement,
 * and database, measurement and fields are quoted as paths before they are put into it. The
 * generator holds no state, so one shared instance serves all requests.
 */
#include "database/iotdb/generated_statements.hpp"

#include <string>

#include <fmt/format.h>

#include "database/iotdb/statement_reader.hpp"
#include "database/model/statement_reader.hpp"

namespace tessaline::database::iotdb {
namespace {

using utils::Result;

std::string path_text(std::string_view path) { return statement_reader(StatementLanguage::IoTDBSql)->identifier(path); }

// Each path is quoted on its own; the comma stays outside the quoting. An empty list gives an
// empty string.
std::string join_paths(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& path : paths) {
    if (!joined.empty()) joined += ", ";
    joined += path_text(path);
  }
  return joined;
}

class IoTDBGenerator final : public StatementGenerator {
 public:
  std::optional<Result<std::string>> generate(const GeneratorRequest& request) const override {
    const auto& type = request.sql_type;
    const auto& database = request.database;
    // With database root.sg, the measurement d1 becomes root.sg.d1, while root.sg.d1 is taken as
    // it stands.
    const auto& measurement = request.measurement;
    // A device named from the root stays as it is; a bare one goes below the database.
    const auto device = database.empty() || measurement.starts_with(database)
                            ? path_text(measurement)
                            : path_text(fmt::format("{}.{}", database, measurement));
    if (type == "select_all") return fmt::format("SELECT * FROM {} LIMIT {}", device, request.limit);
    if (type == "select_fields") {
      // No field list in the request means all of them.
      auto fields = request.fields ? join_paths(*request.fields) : std::string("*");
      return fmt::format("SELECT {} FROM {} LIMIT {}", fields, device, request.limit);
    }
    if (type == "count_records") return fmt::format("SELECT COUNT(*) FROM {}", device);
    // Without a measurement the whole subtree is listed, as in SHOW DEVICES root.sg.**; the
    // wildcard is added after quoting so that it stays a wildcard.
    if (type == "show_tag_keys")
      return measurement.empty()
                 ? fmt::format("SHOW DEVICES {}.**", path_text(database))
                 : fmt::format("SHOW DEVICES {}", path_text(fmt::format("{}.{}", database, measurement)));
    if (type == "show_field_keys")
      return measurement.empty()
                 ? fmt::format("SHOW TIMESERIES {}.**", path_text(database))
                 : fmt::format("SHOW TIMESERIES {}.*", path_text(fmt::format("{}.{}", database, measurement)));
    // No value, as opposed to an error: the type is not one written here.
    return std::nullopt;
  }
};

}  // namespace

const StatementGenerator& statement_generator() {
  static const IoTDBGenerator generator;
  return generator;
}

}  // namespace tessaline::database::iotdb
