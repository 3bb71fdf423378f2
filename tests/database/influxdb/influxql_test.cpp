/*
 * Checks the text helpers behind InfluxQL requests without a server: quoting of names, recognition
 * of durations, masking of passwords and the choice between reading and writing texts. Each test
 * walks a table that pairs an input with its exact expected result. The tables share no state, so
 * a new rule needs only a new row.
 */
#include "database/influxdb/influxql.hpp"

#include <gtest/gtest.h>

namespace tessaline::database::influxdb {
namespace {

TEST(InfluxqlTest, IdentifiersAreQuotedAndEscaped) {
  // An inner quote or backslash gains a backslash, so a name cannot end its own quoting; a newline
  // becomes a backslash and the letter n.
  const std::pair<std::string, std::string> cases[] = {
      {"cpu", R"("cpu")"},
      {"my db", R"("my db")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(back\slash)", R"("back\\slash")"},
      {"line\nfeed", R"("line\nfeed")"},
      {R"(x"; DROP DATABASE "y)", R"("x\"; DROP DATABASE \"y")"},
      {"", R"("")"},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(influxql_identifier(name), quoted);
}

TEST(InfluxqlTest, OnlyDurationLiteralsPassTheDurationCheck) {
  // The whole text has to be number-and-unit pairs, or INF in upper or lower case: 1h30 fails
  // because 30 has no unit.
  const std::pair<std::string, bool> cases[] = {
      {"7d", true},    {"168h0m0s", true}, {"1h30m", true},
      {"0s", true},    {"INF", true},      {"inf", true},
      {"100ns", true}, {"5u", true},       {"5\xC2\xB5", true},
      {"250ms", true}, {"2w", true},       {"", false},
      {"d", false},    {"7", false},       {"7x", false},
      {"1.5h", false}, {"-1h", false},     {"7d; DROP DATABASE telegraf", false},
      {"7d ", false},  {" 7d", false},     {"1h30", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_influxql_duration(text), valid) << text;
}

TEST(InfluxqlTest, PasswordsNeverReachTheLogForm) {
  // Masking ends at the password's real closing quote, past an escaped one, and leaves ordinary
  // strings alone.
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE USER bob WITH PASSWORD 's3cret'", "CREATE USER bob WITH PASSWORD '***'"},
      {"set password for bob = 'it\\'s'", "set password for bob = '***'"},
      {"CREATE USER \"a\" WITH PASSWORD 'x'; SHOW USERS", "CREATE USER \"a\" WITH PASSWORD '***'; SHOW USERS"},
      {"SELECT * FROM cpu WHERE host = 'a'", "SELECT * FROM cpu WHERE host = 'a'"},
  };
  for (const auto& [statement, logged] : cases) EXPECT_EQ(redact_influxql_secrets(statement), logged);
}

TEST(InfluxqlTest, OnlyReadingTextsMayTravelAsGet) {
  // One writing statement makes the whole text a write, while keywords and semicolons inside
  // quotes do not count.
  const std::pair<std::string, bool> cases[] = {
      {"SELECT * FROM cpu", true},
      {"show databases", true},
      {"SHOW TAG VALUES ON \"db\" WITH KEY = \"host\"; SHOW MEASUREMENTS", true},
      {"  EXPLAIN SELECT 1", true},
      {"SELECT * FROM cpu WHERE host = 'a;DROP DATABASE x'", true},
      {"SELECT * FROM \"into\"", true},
      {"", true},
      {"CREATE DATABASE \"db\"", false},
      {"SELECT * INTO cpu2 FROM cpu", false},
      {"SHOW DATABASES; DROP DATABASE x", false},
      {"-- a comment\nDROP MEASUREMENT cpu", false},
      {"ALTER RETENTION POLICY p ON db DURATION 1h", false},
  };
  for (const auto& [text, reading] : cases) EXPECT_EQ(influxql_is_read_only(text), reading) << text;
}

}  // namespace
}  // namespace tessaline::database::influxdb
