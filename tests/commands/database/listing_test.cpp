/*
 * Checks the helpers that read names and counts out of query answers, on answers built by hand,
 * without a server. Two shapes go in: series and result_of build the nested one, a result item
 * holding series, while some tests fill a result's own columns and data as one table. The same
 * helpers have to read both. The tests share no state, so their order does not matter.
 */
#include "commands/database/listing.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessaline::commands::database {
namespace {

using tessaline::database::Json;
using tessaline::database::QueryResult;
using tessaline::database::QueryResultItem;
using tessaline::database::Series;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Rows may differ in length, which lets a test hand over a row that stops before the column being
// read.
Series series(std::string name, std::vector<std::string> columns, std::vector<std::vector<Json>> rows) {
  return Series{std::move(name), std::move(columns), tessaline::database::Rows::from_json(rows), std::nullopt};
}

// All the series land in one result item, so two series stand for two parts of one answer, not for
// two answers.
QueryResult result_of(std::vector<Series> all) {
  QueryResult result;
  result.results.push_back(QueryResultItem{std::move(all), std::nullopt});
  return result;
}

TEST(ListingTest, ColumnTextsSkipShortRowsAndNonTexts) {
  // SHOW FIELD KEYS ON "db1" as the 1.x server answers it: one series per measurement.
  auto fields = result_of({series("cpu", {"fieldKey", "fieldType"}, {{"count", "integer"}, {"usage", "float"}}),
                           series("mem", {"fieldKey", "fieldType"}, {{"free", "integer"}})});
  // Without a scope the first series alone is read, so "free" from mem is missing here and appears
  // with SeriesScope::All, after the names of cpu.
  EXPECT_THAT(collect_column_texts(fields, 0), ElementsAre("count", "usage"));
  EXPECT_THAT(collect_column_texts(fields, 0, SeriesScope::All), ElementsAre("count", "usage", "free"));
  EXPECT_THAT(collect_column_texts(fields, 1, SeriesScope::All), ElementsAre("integer", "float", "integer"));

  // Of the four rows two give a text: 5 is a number and {"host"} has no cell at index 1. The
  // repeated "a" stays, so duplicates are not merged.
  auto values = result_of({series("cpu", {"key", "value"}, {{"host", "a"}, {"host", 5}, {"host"}, {"host", "a"}})});
  EXPECT_THAT(collect_column_texts(values, 1), ElementsAre("a", "a"));

  EXPECT_THAT(collect_column_texts(QueryResult{}, 0), IsEmpty());
  // An item without series is a different empty case from a result without items; both must give
  // an empty list.
  QueryResult no_series;
  no_series.results.push_back(QueryResultItem{});
  EXPECT_THAT(collect_column_texts(no_series, 0), IsEmpty());
}

TEST(ListingTest, ATableResultIsReadAsOneSeries) {
  QueryResult table;
  // The results list stays empty, so the names can come from the table alone.
  table.columns = std::vector<std::string>{"name"};
  table.data = tessaline::database::Rows{{"cpu"}, {"mem"}};
  EXPECT_THAT(collect_column_texts(table, 0), ElementsAre("cpu", "mem"));
}

TEST(ListingTest, CountsArePointsOnlyWhenThereIsOneField) {
  // SELECT COUNT(*) as the 1.x server answers it, and as a 2.x/3.x answer carries it in one table.
  auto one_field = result_of({series("mem", {"time", "count_free"}, {{"1970-01-01T00:00:00Z", 1}})});
  // Three counts in one row, 2, 1 and the text "+2", give 2 points. A point may lack some fields,
  // so with several counts the largest is just an estimate.
  QueryResult as_table;
  as_table.columns = std::vector<std::string>{"time", "count_count", "count_name", "count_usage"};
  as_table.data = tessaline::database::Rows{{"1970-01-01T00:00:00Z", 2, 1, "+2"}};
  struct Row {
    const char* name;
    QueryResult result;
    std::int64_t points;
    bool estimated;
  };
  // The fraction case has three columns besides time and is still no estimate, since none of them
  // holds a usable count.
  const Row rows[] = {
      {"one field counts every point", one_field, 1, false},
      {"several fields give the largest count, as an estimate", as_table, 2, true},
      {"text digits with a plus count",
       result_of({series("m", {"time", "count_v"}, {{"1970-01-01T00:00:00Z", "+42"}})}), 42, false},
      {"a fraction, a negative text and null count nothing",
       result_of({series("m", {"time", "a", "b", "c"}, {{"1970-01-01T00:00:00Z", 1.5, "-3", nullptr}})}), 0, false},
      {"no rows", result_of({series("m", {"time", "count_v"}, {})}), 0, false},
      {"no series", QueryResult{}, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto counted = point_count(row.result);
    EXPECT_EQ(counted.points, row.points);
    EXPECT_EQ(counted.estimated, row.estimated);
  }
  EXPECT_EQ(first_series_row_count(as_table), 1u) << "a table answer is read like a series";
  // The time cell is left out, the column order is kept and "+2" is read as the number 2.
  EXPECT_THAT(field_counts(as_table), ElementsAre(2, 1, 2));
}

TEST(ListingTest, IotdbColumnsAreFoundByName) {
  // With and without the client's time column in front.
  auto with_time =
      result_of({series("", {"Time", "Timeseries", "Alias", "Database"},
                        {{0, "root.sg.d1.s1", nullptr, "root.sg"}, {0, "root.sg.d1.s2", nullptr, "root.sg"}})});
  // Timeseries sits at index 1 behind Time here, while Device below is at index 0, so a fixed
  // index would fail one of the two.
  EXPECT_THAT(collect_iotdb_column_texts(with_time, {"Timeseries"}), ElementsAre("root.sg.d1.s1", "root.sg.d1.s2"));
  auto bare = result_of({series("", {"Device", "Database", "IsAligned"}, {{"root.sg.d1", "root.sg", "false"}})});
  EXPECT_THAT(collect_iotdb_column_texts(bare, {"Device"}), ElementsAre("root.sg.d1"));
  auto old_names = result_of({series("", {"Time", "storage group"}, {{0, "root.sg"}})});
  // The wanted names are alternatives: "Database" is not among the columns, so "storage group"
  // supplies the text.
  EXPECT_THAT(collect_iotdb_column_texts(old_names, {"Database", "storage group"}), ElementsAre("root.sg"));
  auto unknown = result_of({series("", {"Time", "Whatever"}, {{0, "x"}})});
  // No column is called Version, and the text is then taken from the column that is not Time.
  EXPECT_THAT(collect_iotdb_column_texts(unknown, {"Version"}), ElementsAre("x"));
}

TEST(ListingTest, InternalDatabasesAreRemovedByPrefix) {
  std::size_t removed = 0;
  // The match is case-sensitive and at the start of the name: "_internal" and "_internal_monitor"
  // go, which makes removed 2, while "_interna" is too short and "x_internal" begins differently.
  auto kept = without_internal_databases(
      {"_internal", "db1", "_internal_monitor", "_INTERNAL", "_interna", "x_internal"}, removed);
  EXPECT_THAT(kept, ElementsAre("db1", "_INTERNAL", "_interna", "x_internal"));
  EXPECT_EQ(removed, 2u);
  // A quote inside a name is escaped, so the end of each name stays visible in the printed list.
  EXPECT_EQ(debug_list({"a\"b", "c"}), R"(["a\"b", "c"])");
  EXPECT_EQ(debug_list({}), "[]");
}

}  // namespace
}  // namespace tessaline::commands::database
