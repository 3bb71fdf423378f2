/*
 * Checks how a version string and a detected type become a version record, and how a detection
 * result is written to and read from JSON. The first test runs a table of inputs through
 * create_influxdb_version_info and compares numbers and list sizes, then the exact lists for a 3.x
 * server. The second compares the JSON text itself, so key order and null fields count, and reads
 * a shorter text back.
 */
#include "services/database_version_detector.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::services {
namespace {

TEST(CreateInfluxdbVersionInfoTest, ReadsThreeNumberedPartsAndFillsTheTypesLists) {
  struct Case {
    const char* name;
    std::string version;
    std::string type;
    std::uint32_t major, minor, patch;
    std::size_t endpoints, features;
  };
  // A part that is not a whole 32-bit unsigned number counts as 0, and a major of 0 is then taken
  // from the InfluxDB type: "v2.7.4" has no readable major and ends as 2, 7, 4. The list sizes
  // follow the type and not the number, so "2" with influxdb1 still expects 2 and 2.
  const Case cases[] = {
      {"a 1.x version", "1.8.10", "influxdb1", 1, 8, 10, 2, 2},
      {"a v before the major: the type gives it", "v2.7.4", "influxdb2", 2, 7, 4, 3, 3},
      {"a 3.x version", "3.0.1", "influxdb3", 3, 0, 1, 9, 4},
      {"a 0.x version of 1.x", "0.13.0", "influxdb1", 1, 13, 0, 2, 2},
      {"one number", "2", "influxdb1", 2, 0, 0, 2, 2},
      {"a suffix on the patch", "1.6.7~rc0", "influxdb1", 1, 6, 0, 2, 2},
      {"signs and a number past 32 bits", "+5.-5.4294967296", "influxdb2", 5, 0, 0, 3, 3},
      {"numbers within 32 bits", "4294967295.1000000000.+", "influxdb1", 4294967295u, 1000000000u, 0, 2, 2},
      {"an empty part", "1..2.3", "influxdb1", 1, 0, 2, 2, 2},
      {"no version", "", "influxdb3", 3, 0, 0, 9, 4},
      {"not an InfluxDB kind: no 0 replaced, no lists", "0.1.2", "iotdb", 0, 1, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = create_influxdb_version_info(c.version, c.type);
    EXPECT_EQ(info.database_type, "InfluxDB");
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.detected_type, c.type);
    EXPECT_EQ(info.major_version, c.major);
    EXPECT_EQ(info.minor_version, c.minor);
    EXPECT_EQ(info.patch_version, c.patch);
    EXPECT_EQ(info.api_endpoints.size(), c.endpoints);
    EXPECT_EQ(info.supported_features.size(), c.features);
  }
  auto three = create_influxdb_version_info("3.0.1", "influxdb3");
  // What a 3.x server serves: no Flux, no /api/v2/query, no buckets.
  EXPECT_EQ(
      three.api_endpoints,
      (std::vector<std::string>{"/ping", "/health", "/api/v3/query_sql", "/api/v3/query_influxql", "/api/v3/write_lp",
                                "/api/v3/configure/database", "/api/v2/write", "/write", "/query"}));
  EXPECT_EQ(three.supported_features, (std::vector<std::string>{"SQL", "InfluxQL", "HTTP API v3", "Flight SQL"}));
}

TEST(VersionDetectionRecordsTest, WriteEveryKeyInDeclaredOrder) {
  VersionDetectionResult result;
  result.error_message = "x";
  result.tried_methods = {"influxdb1_ping"};
  EXPECT_EQ(
      utils::to_json_text(result),
      R"({"success":false,"version_info":null,"error_message":"x","detection_time_ms":0,"tried_methods":["influxdb1_ping"]})");
  // Optional fields may be missing from the text: version_info and error_message are left out here
  // and must come back empty instead of failing the parse.
  auto read =
      utils::from_json_text<VersionDetectionResult>(R"({"success":false,"detection_time_ms":1,"tried_methods":[]})");
  ASSERT_TRUE(read.has_value()) << read.error().render();
  EXPECT_FALSE(read->version_info.has_value());
  EXPECT_FALSE(read->error_message.has_value());
}

}  // namespace
}  // namespace tessaline::services
