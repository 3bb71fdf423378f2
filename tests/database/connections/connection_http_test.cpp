/*
 * Checks how the HTTP client for a connection is built from its proxy settings: which log records
 * the build leaves, and what error comes back when the proxy address is unusable. The first test
 * builds a client per table row and compares the captured log; the second calls the proxy builder
 * directly and looks into the returned error.
 */
#include "database/connections/connection_http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tessaline::database {
namespace {

using ::testing::ElementsAreArray;

TEST(ConnectionHttpTest, ProxySetUpIsLoggedWithTheUserNameOnly) {
  struct Row {
    std::string name;
    std::optional<ProxyConfig> proxy;
    std::vector<std::string> records;
  };
  const std::vector<Row> rows = {
      {"no proxy", std::nullopt, {}},
      {"proxy switched off", ProxyConfig{false, "127.0.0.1", 3128, "proxyuser", "pw-secret", ProxyType::Http}, {}},
      {"proxy with credentials",
       ProxyConfig{true, "127.0.0.1", 3128, "proxyuser", "pw-secret", ProxyType::Http},
       {"INFO Tessaline::utils::http_client: 配置代理: http://127.0.0.1:3128",
        "DEBUG Tessaline::utils::http_client: 配置代理认证: proxyuser"}},
      {"user name without password",
       ProxyConfig{true, "127.0.0.1", 1080, "proxyuser", std::nullopt, ProxyType::Socks5},
       {"INFO Tessaline::utils::http_client: 配置代理: socks5://127.0.0.1:1080"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ConnectionConfig config;
    config.host = "127.0.0.1";
    config.port = 8086;
    config.proxy_config = row.proxy;
    // The capture must exist before the build and is made anew per row, so records of an earlier
    // row cannot leak into this comparison.
    tessaline::testing::LogCapture log("Tessaline::utils::http_client=trace");
    ASSERT_TRUE(build_connection_http_client(config).has_value());
    // The match is exact in number and order, so an empty list demands that nothing was logged,
    // even at trace level.
    EXPECT_THAT(log.records(), ElementsAreArray(row.records));
    EXPECT_THAT(log.text(), ::testing::Not(::testing::HasSubstr("pw-secret")));
  }
}

TEST(ConnectionHttpTest, ProxyClientNamesWhatCouldNotBeBuilt) {
  ConnectionConfig config;
  config.host = "127.0.0.1";
  config.port = 8086;
  // Without a proxy in the config the builder still succeeds.
  EXPECT_TRUE(build_proxy_http_client(config).has_value());
  // The space and the slash make this host unusable in a proxy address.
  config.proxy_config = ProxyConfig{true, "bad host/with path", 3128, std::nullopt, std::nullopt, ProxyType::Socks5};
  auto refused = build_proxy_http_client(config);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "创建代理配置失败");
  ASSERT_NE(refused.error().cause(), nullptr);
}

}  // namespace
}  // namespace tessaline::database
