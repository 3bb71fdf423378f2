// The generations without InfluxQL retention policies list none and refuse to create or drop one,
// each in its own words and under its own key, without asking the server.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "database/influxdb/v2_driver.hpp"
#include "database/influxdb/v3_driver.hpp"
#include "support/stub_http_server.hpp"

namespace tessaline::database::influxdb {
namespace {

TEST(RetentionPolicyRefusalTest, TwoXAndThreeXRefuseInTheirOwnWordsAndKeys) {
  struct Row {
    const char* name;
    std::function<DriverResult<std::shared_ptr<const InfluxDriver>>(const ConnectionConfig&)> make;
    std::string version;
    std::string text;
    std::string key;
  };
  const Row rows[] = {
      {"2.x", make_v2_driver, "2.x", "InfluxDB 2.x 不支持传统的保留策略，请使用存储桶的保留规则",
       "v2_no_retention_policies"},
      {"3.x", make_v3_driver, "3.x", "InfluxDB 3.x 不支持传统的保留策略", "v3_no_retention_policies"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Nothing listens: an answer that asked the server would fail otherwise.
    ConnectionConfig config;
    config.id = "rp";
    config.version = row.version;
    config.host = "127.0.0.1";
    config.port = testing::closed_loopback_port();
    config.timeout = 2;
    config.v2_config =
        InfluxDBV2Config{.api_token = "tok", .organization = "acme", .bucket = "b", .v1_compatibility_api = false};
    auto driver = row.make(config);
    ASSERT_TRUE(driver) << driver.error().render();
    auto listed = (*driver)->list_retention_policies("b");
    ASSERT_TRUE(listed) << listed.error().render();
    EXPECT_TRUE(listed->empty());
    const utils::Status refusals[] = {
        (*driver)->create_retention_policy(
            "b", {.name = "rp", .duration = "1d", .shard_group_duration = {}, .replication_factor = {}}),
        (*driver)->drop_retention_policy("b", "rp"),
    };
    for (const auto& refused : refusals) {
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().render(), row.text);
      EXPECT_EQ(refused.error().kind(), utils::ErrorKind::Unsupported);
      EXPECT_EQ(refused.error().key(), row.key);
      EXPECT_EQ(refused.error().cause(), nullptr);
    }
  }
}

}  // namespace
}  // namespace tessaline::database::influxdb
