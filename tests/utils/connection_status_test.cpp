/*
 * Pins the exact JSON text of connection states and connection test results. A state is written in
 * two ways, directly as text with the keys in declaration order and as a JSON value whose keys
 * come out sorted, so each row carries both expected texts. Missing optional values appear as null
 * and their keys stay in place.
 */
#include "utils/connection_status.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaline::utils {
namespace {

// value() throws on a malformed time, so a typing error in a row fails the test instead of
// comparing a wrong time.
UtcTime at(const char* text) { return parse_rfc3339(text).value(); }

TEST(ConnectionStatusTest, WrittenDirectlyInDeclarationOrderAndAsAValueSorted) {
  struct Row {
    ConnectionStatus status;
    std::string direct;
    std::string value;
  };
  // Fractions are written with no, three or six digits as needed: .0015 becomes .001500, .250
  // stays, and a whole second has none. A latency of 0 is a measured value and must not turn into
  // null.
  const Row rows[] = {
      {{"c1", ConnectionState::Disconnected, std::nullopt, std::nullopt, std::nullopt},
       R"({"id":"c1","status":"disconnected","last_connected":null,"error":null,"latency":null})",
       R"({"error":null,"id":"c1","last_connected":null,"latency":null,"status":"disconnected"})"},
      {{"c2", ConnectionState::Connected, at("2024-05-01T08:30:00.0015Z"), std::nullopt, 0},
       R"({"id":"c2","status":"connected","last_connected":"2024-05-01T08:30:00.001500Z","error":null,"latency":0})",
       R"({"error":null,"id":"c2","last_connected":"2024-05-01T08:30:00.001500Z","latency":0,"status":"connected"})"},
      {{"c3", ConnectionState::Error, at("2024-05-01T08:30:00.250Z"), "连接错误: refused", 12},
       R"({"id":"c3","status":"error","last_connected":"2024-05-01T08:30:00.250Z","error":"连接错误: refused","latency":12})",
       R"({"error":"连接错误: refused","id":"c3","last_connected":"2024-05-01T08:30:00.250Z","latency":12,"status":"error"})"},
      {{"c4", ConnectionState::Connecting, at("2024-05-01T08:30:00Z"), std::nullopt, std::nullopt},
       R"({"id":"c4","status":"connecting","last_connected":"2024-05-01T08:30:00Z","error":null,"latency":null})",
       R"({"error":null,"id":"c4","last_connected":"2024-05-01T08:30:00Z","latency":null,"status":"connecting"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.direct);
    EXPECT_EQ(serialize_connection_status(row.status), row.direct);
    // The value is placed inside another object, which shows that it nests as an object and not as
    // quoted text.
    EXPECT_EQ(Json({{"status", connection_status_to_value(row.status)}}).dump(), R"({"status":)" + row.value + "}");
  }
}

TEST(ConnectionStatusTest, TestResultsWriteEveryKey) {
  // Again 0 has to stay distinct from the null of the failed result below.
  EXPECT_EQ(serialize_connection_test_result({true, 0, std::nullopt, "1.8.10"}),
            R"({"success":true,"latency":0,"error":null,"server_version":"1.8.10"})");
  EXPECT_EQ(serialize_connection_test_result({false, std::nullopt, "超时错误", std::nullopt}),
            R"({"success":false,"latency":null,"error":"超时错误","server_version":null})");
}

}  // namespace
}  // namespace tessaline::utils
