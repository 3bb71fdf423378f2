/*
 * Runs a table of version texts through leading_major_version and checks that a number comes back
 * only when the text starts with digits, after at most one v or V.
 */
#include "database/influxdb/version.hpp"

#include <gtest/gtest.h>

namespace tessaline::database::influxdb {
namespace {

TEST(LeadingMajorVersionTest, ReadsTheLeadingNumberOnly) {
  struct Case {
    std::string text;
    std::optional<unsigned> major;
  };
  // 4294967296 is 2^32, one more than a 32-bit unsigned holds: a number that overflows gives no
  // version instead of wrapping round to 0.
  const Case cases[] = {
      {"1.x", 1u},
      {"1.8.10", 1u},
      {"1.6.7~rc0", 1u},
      {"1.2.0", 1u},  // "2." later in the text is not 2.x
      {"2.3.1", 2u},
      {"v2.7.4", 2u},
      {"2x", 2u},
      {"2", 2u},
      {"3.x", 3u},
      {"V3.0.1", 3u},
      {"10.1", 10u},
      {"x", std::nullopt},
      {"", std::nullopt},
      {"vv2.1", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {"latest-2.0", std::nullopt},
      {"4294967296", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_major_version(c.text), c.major) << c.text;
}

}  // namespace
}  // namespace tessaline::database::influxdb
