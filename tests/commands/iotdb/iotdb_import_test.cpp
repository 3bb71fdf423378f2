// import_iotdb_csv through the IPC, as the import dialog calls it, against the real IoTDB server:
// the series' types and values the server lists afterwards, CSV as people save it, and a bad row
// that leaves the device as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/iotdb_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/file_grants.hpp"
#include "services/settings/app_settings.hpp"
#include "support/ipc_harness.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"

namespace tessaline {
namespace {

using nlohmann::json;
using testing::Answer;

//! The keys of a failure's record, outermost first, joined by blanks.
std::string keys_of(const std::string& record_text) {
  auto record = json::parse(record_text.empty() ? "{}" : record_text);
  std::string keys;
  auto links = record.value("causes", json::array());
  links.insert(links.begin(), record);
  for (const auto& link : links)
    if (link.contains("key")) keys += (keys.empty() ? "" : " ") + link["key"].get<std::string>();
  return keys;
}

class IotdbImport {
 public:
  explicit IotdbImport(const testing::IotdbPeer& peer)
      : service_(services::ConnectionService::create_at(dir_.path() / "connections.json", testing::test_cipher())) {
    ipc_.manage(service_);
    ipc_.manage(settings_);
    ipc_.manage(grants_);
    auto created = service_->create_connection(testing::iotdb_connection(peer, "iotdb-import"));
    EXPECT_TRUE(created) << (created ? "" : created.error().render());
    auto connected = call("connect_to_database", json::object());
    EXPECT_TRUE(connected.resolved) << connected.text;
    group_ = fmt::format("root.import_{}_{}", ::getpid(), counter_++);
    auto made = call("create_iotdb_storage_group", {{"storageGroup", group_}});
    EXPECT_TRUE(made.resolved) << made.text;
  }
  ~IotdbImport() {
    if (auto locked = settings_->lock()) {
      (**locked).security.controller.allow_drop_statements = true;
      (**locked).security.controller.allow_dangerous_operations = true;
    }
    call("delete_iotdb_storage_group", {{"storageGroup", group_}});
  }

  const std::string& group() const { return group_; }
  Answer call(const std::string& name, json args) {
    args["connectionId"] = "iotdb-import";
    return ipc_.call(name, std::move(args));
  }
  Answer import_text(const std::string& device, const std::string& csv) {
    return call("import_iotdb_csv",
                {{"storageGroup", group_}, {"device", device}, {"csvData", csv}, {"hasHeader", true}});
  }
  Answer import_file(const std::string& device, const std::filesystem::path& path) {
    return call("import_iotdb_csv",
                {{"storageGroup", group_}, {"device", device}, {"filePath", path.string()}, {"hasHeader", true}});
  }
  //! A file the user chose in a dialog.
  std::filesystem::path file(const std::string& name, const std::string& content) {
    auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    grants_->grant(path);
    return path;
  }
  //! The rows the server answers for a statement.
  json rows(const std::string& statement) {
    auto answer = call("execute_iotdb_query", {{"query", statement}});
    EXPECT_TRUE(answer.resolved) << statement << ": " << answer.text;
    if (!answer.resolved) return json();
    auto result = json::parse(answer.text);
    if (result["results"].empty() || !result["results"][0].contains("series")) return json::array();
    return result["results"][0]["series"][0]["values"];
  }
  //! Each series of the device with the type the server gives it.
  std::map<std::string, std::string> series_types(const std::string& device) {
    std::map<std::string, std::string> types;
    auto answer = call("execute_iotdb_query", {{"query", fmt::format("SHOW TIMESERIES {}.{}.*", group_, device)}});
    EXPECT_TRUE(answer.resolved) << answer.text;
    if (!answer.resolved) return types;
    auto series = json::parse(answer.text)["results"][0]["series"][0];
    const auto& columns = series["columns"];
    std::size_t name = 0, type = 0;
    for (std::size_t column = 0; column < columns.size(); ++column) {
      if (columns[column] == "Timeseries") name = column;
      if (columns[column] == "DataType") type = column;
    }
    for (const auto& row : series["values"]) {
      const std::string path = row[name];
      types[path.substr(path.rfind('.') + 1)] = row[type];
    }
    return types;
  }

 private:
  static inline std::atomic<int> counter_{0};
  testing::TempDir dir_;
  testing::IpcHarness ipc_;
  std::shared_ptr<services::settings::SettingsStorage> settings_ =
      std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings());
  std::shared_ptr<services::FileGrants> grants_ = std::make_shared<services::FileGrants>();
  std::shared_ptr<services::ConnectionService> service_;
  std::string group_;
};

TEST(IotdbImportTest, TypesTimesAndCsvAsPeopleSaveIt) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbImport ipc(peer);
  // A byte-order mark, semicolons, blank lines, ISO times with "Z" and with an offset, and a
  // column of whole numbers up to the largest the server's INT64 holds.
  const std::string csv =
      "\xEF\xBB\xBFTime;count;level;on;label\n\n"
      "2024-01-01T00:00:00Z;9223372036854775807;1.5;true;a b\n"
      "2024-01-01T09:00:01.5+08:00;-3;2;F;c\n\n";
  auto imported = ipc.import_text("pump", csv);
  ASSERT_TRUE(imported.resolved) << imported.text;
  EXPECT_EQ(imported.text, R"({"imported":2})");
  const std::map<std::string, std::string> types{
      {"count", "INT64"}, {"level", "DOUBLE"}, {"on", "BOOLEAN"}, {"label", "TEXT"}};
  EXPECT_EQ(ipc.series_types("pump"), types);
  EXPECT_EQ(ipc.rows(fmt::format("SELECT count, level, on, label FROM {}.pump", ipc.group())),
            json::parse(R"([[1704067200000, 9223372036854775807, 1.5, true, "a b"],
                            [1704070801500, -3, 2.0, false, "c"]])"));

  // The same device again: its series keep their types and take whole numbers into DOUBLE.
  auto again = ipc.import_text("pump", "time,count,level\n1704070900000,5,7\n");
  EXPECT_EQ(again.text, R"({"imported":1})");
  EXPECT_EQ(ipc.series_types("pump"), types);
}

TEST(IotdbImportTest, ABadRowLeavesTheDeviceAsItWas) {
  TESSALINE_REQUIRE_IOTDB(peer);
  IotdbImport ipc(peer);
  // The bad row comes after the first batch of 1000 rows would have gone.
  std::string csv = "time,pressure\n";
  for (int index = 0; index < 1500; ++index)
    csv += fmt::format("{},{}\n", 1'700'000'000'000LL + index, index == 1200 ? std::string("high") : "1.25");
  struct Case {
    std::string name, device, csv, refusal;
    std::string keys;  // of the refusal's record, outermost first
  };
  const std::vector<Case> cases = {
      {"a text among numbers", "valve", csv, "第 1202 行: 测量点 'pressure' 的值 \"high\" 无法转换为 DOUBLE 类型",
       "row_failed iotdb_value_misfit"},
      {"a time the server cannot read", "gate", "time,v\n1,1\n2024-13-01T00:00:00Z,2\n",
       "第 3 行: 无法解析时间戳: 2024-13-01T00:00:00Z", "row_failed time_unreadable"},
      {"a row wider than the header", "door", "time,v\n1,1\n2,2,3\n", "第 3 行列数不匹配", "csv_column_count"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto refused = ipc.import_file(row.device, ipc.file(row.device + ".csv", row.csv));
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.text, row.refusal);
    EXPECT_EQ(keys_of(refused.record), row.keys) << refused.record;
    EXPECT_EQ(ipc.rows(fmt::format("SHOW TIMESERIES {}.{}.*", ipc.group(), row.device)), json::array());
  }

  // A series the server has already decides: a fraction for an INT32 series is refused, nothing written.
  auto made =
      ipc.call("create_iotdb_timeseries", {{"timeseriesPath", ipc.group() + ".tank.level"}, {"dataType", "INT32"}});
  ASSERT_TRUE(made.resolved) << made.text;
  auto refused = ipc.import_text("tank", "time,level\n1,1\n2,1.5\n");
  EXPECT_EQ(refused.text, "第 3 行: 测量点 'level' 的值 \"1.5\" 无法转换为 INT32 类型");
  EXPECT_EQ(keys_of(refused.record), "row_failed iotdb_value_misfit") << refused.record;
  EXPECT_EQ(ipc.rows(fmt::format("SELECT count(level) FROM {}.tank", ipc.group())), json::parse("[[0]]"));

  // Only a regular file is read: a pipe is refused at once.
  auto pipe = ipc.file("pipe.csv", "");
  std::filesystem::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(ipc.import_file("tank", pipe).text, "只能导入普通文件: " + pipe.string());
}

}  // namespace
}  // namespace tessaline
