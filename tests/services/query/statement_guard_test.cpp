/*
 * Pins down the rules by which query texts are classified, refused, converted and masked before
 * they are run or shown. All tests but the one for length walk a table, and the row's name is
 * traced into any failure. The kind of a statement comes first, then the switches that permit or
 * refuse it, then the stricter check that lets only reads through. The later tests turn INSERT
 * commands into line protocol and hide passwords in statements and in server errors. Much depends
 * on the dialect, since it decides where strings, comments and regexes end, and so which
 * semicolons really separate statements.
 */
#include "services/query/statement_guard.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tessaline::services::query {
namespace {

// Rows compare only these openings, so the rest of each message can be reworded without touching
// the tables. The first two answer a statement whose switch is off. The two after them appear once
// drops are allowed but the drop removes a whole database or measurement: "drop measurement cpu"
// gets the DROP text with everything off and the DROP MEASUREMENT text with only drops on.
constexpr std::string_view DELETE_TEXT_START = "DELETE语句已被禁用\n\n原因";
constexpr std::string_view DROP_TEXT_START = "DROP语句已被禁用\n\n原因";
constexpr std::string_view DROP_DATABASE_START = "DROP DATABASE 是特别危险的操作";
constexpr std::string_view DROP_MEASUREMENT_START = "DROP MEASUREMENT 是特别危险的操作";

// Kinds are compared by their names, so a mismatch prints readable text and not an enum number.
TEST(DetectSqlTypeTest, KindsByPrefixAndCalls) {
  struct Row {
    const char* name;
    std::string statement;
    std::string_view kind;
  };
  // The keyword is matched as a prefix, which is why INSERTcpu counts as INSERT. Leading blanks,
  // the ideographic space and comments are skipped first, and full Unicode upper-casing turns the
  // long s into S. An aggregate counts only when its parenthesis follows directly: "count (v)"
  // stays a plain SELECT. Text inside strings and quoted names is ignored, so 'mean(' and "group
  // by" change nothing. An aggregate call outranks GROUP BY, and statements such as DESCRIBE or
  // WITH end up as UNKNOWN.
  const Row rows[] = {
      {"aggregate wins over group by", "  select mean(v) from cpu group by time(1m)", "SELECT_AGGREGATE"},
      {"plain field grouped by a tag", "SELECT v FROM cpu GROUP BY host", "SELECT_GROUP"},
      {"blank before the parenthesis", "SELECT count (v) FROM cpu", "SELECT"},
      {"show in lower case", "show databases", "SHOW"},
      {"describe", "DESCRIBE cpu", "UNKNOWN"},
      {"with", "WITH x AS (SELECT 1) SELECT * FROM x", "UNKNOWN"},
      {"empty", "", "UNKNOWN"},
      {"insert without a blank", "INSERTcpu v=1", "INSERT"},
      {"ideographic space is trimmed", "\u3000drop measurement cpu", "DROP"},
      {"full case mapping", "ſelect v from cpu", "SELECT"},
      {"avg counts as aggregate", "SELECT AVG(v) FROM t", "SELECT_AGGREGATE"},
      {"grant", "grant all to bob", "GRANT"},
      {"comment before the statement", "-- note\nSELECT mean(v) FROM cpu", "SELECT_AGGREGATE"},
      {"comment ended by a carriage return", "-- note\rDROP DATABASE db", "DROP"},
      {"a bare at sign", "@x SELECT", "UNKNOWN"},
      {"aggregate name inside a string", "SELECT v FROM cpu WHERE t = 'mean('", "SELECT"},
      {"group by inside a quoted name", "SELECT \"group by\" FROM cpu", "SELECT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sql_type_name(detect_sql_type(row.statement)), row.kind);
  }
}

// Some checks are fixed and hold with any switches, such as the one against a chained DROP or
// DELETE. Others apply only when switches are given, and a switch can lift them.
TEST(ValidateQuerySafetyTest, SwitchesAndDangerousStatements) {
  const StatementSwitches off{};
  // Drops alone are allowed, which separates the drop switch from the one for dangerous
  // statements: DROP RETENTION POLICY passes, DROP DATABASE is still refused.
  const StatementSwitches drops{.allow_drop_statements = true};
  // Set by position, so a switch added to the struct later would keep its default here, and this
  // value would no longer mean that everything is allowed.
  const StatementSwitches all{true, true, true};
  struct Row {
    const char* name;
    std::string statement;
    // No switches is not the same as all switches off. "DROP MEASUREMENT cpu" passes with nullopt
    // and is refused with off, while "SELECT * FROM cpu; DROP MEASUREMENT cpu" is refused even
    // with nullopt.
    std::optional<StatementSwitches> switches;
    StatementDialect dialect;
    std::string refusal;  //!< empty: passes; a text ending in "…" is a prefix
  };
  // InfluxQL rows also cover regexes. In "host =~ /a'/; DROP DATABASE x" the quote belongs to the
  // regex; read as the start of a string, it would swallow the separator and hide the DROP. A
  // slash opens a regex only where one can stand, as after =~ or FROM, so "a / 2" remains a
  // division.
  const auto influx = StatementDialect::InfluxQL;
  // Chained statements are reported in one normal form, "; DROP" or "; DELETE", whatever blanks,
  // line breaks or letter case the text had. A backslash escapes a quote in InfluxQL, so 'it\'s;
  // DROP x' is one string. In Sql it is plain text, so 'a\' ends there and the DROP after it is
  // found. AVG and STDEV are refused in InfluxQL SELECT statements only when written as calls,
  // while IoTDB and Sql accept AVG. With switches given, a statement known neither as a read nor
  // as a write is refused with its first words.
  const Row rows[] = {
      {"empty", " \n\t", off, influx, "查询语句不能为空"},
      {"without switches a drop passes", "DROP MEASUREMENT cpu", std::nullopt, influx, ""},
      {"without switches a delete passes", "DELETE FROM cpu WHERE host='a'", std::nullopt, influx, ""},
      {"chained drop with a blank", "SELECT * FROM cpu; DROP MEASUREMENT cpu", std::nullopt, influx,
       "查询包含潜在危险的操作: ; DROP"},
      {"chained drop without a blank", "SELECT 1;DROP MEASUREMENT x", off, influx, "查询包含潜在危险的操作: ; DROP"},
      {"chained drop with all switches on", "SELECT 1;DROP MEASUREMENT x", all, influx,
       "查询包含潜在危险的操作: ; DROP"},
      {"chained delete after a line break", "SELECT 1;\nDELETE FROM cpu", off, influx,
       "查询包含潜在危险的操作: ; DELETE"},
      {"chained delete with all switches on", "SELECT 1; DELETE FROM cpu", all, influx,
       "查询包含潜在危险的操作: ; DELETE"},
      {"comment before a drop", "-- x\nDROP DATABASE db", off, influx, std::string(DROP_TEXT_START) + "…"},
      {"block comment before a delete", "/* tidy */ delete from cpu", off, influx,
       std::string(DELETE_TEXT_START) + "…"},
      {"lower-case drop measurement gets the drop text", "drop measurement cpu", off, influx,
       std::string(DROP_TEXT_START) + "…"},
      {"lower-case delete", "delete from cpu", off, influx, std::string(DELETE_TEXT_START) + "…"},
      {"drops allowed: measurement", "DROP MEASUREMENT cpu", drops, influx, std::string(DROP_MEASUREMENT_START) + "…"},
      {"drops allowed: database", "drop database db", drops, influx, std::string(DROP_DATABASE_START) + "…"},
      {"drops allowed: retention policy", "DROP RETENTION POLICY rp ON db", drops, influx, ""},
      {"all on: drop database", "DROP DATABASE db", all, influx, ""},
      {"truncate statement", "TRUNCATE TABLE cpu", all, StatementDialect::Sql, "查询包含潜在危险的操作: TRUNCATE"},
      {"drop inside a string is data", "SELECT * FROM cpu WHERE note = 'x; DROP MEASUREMENT cpu'", off, influx, ""},
      {"drop inside a quoted name is data", "SELECT * FROM \"a;DROP MEASUREMENT b\"", off, influx, ""},
      {"escaped quote does not end the string", "SELECT * FROM cpu WHERE n = 'it\\'s; DROP x'", off, influx, ""},
      {"sql doubles quotes, a backslash ends nothing", "SELECT 'a\\'; DROP TABLE t", off, StatementDialect::Sql,
       "查询包含潜在危险的操作: ; DROP"},
      {"a trailing semicolon is no statement", "SELECT * FROM cpu;", off, influx, ""},
      {"flux truncate call", "from(bucket: \"b\") |> truncateTimeColumn(unit: 1m)", off, StatementDialect::Flux, ""},
      {"field named like truncate", "SELECT truncated_x FROM cpu", off, influx, ""},
      {"avg in influxql", "select avg(v) from cpu", off, influx,
       "AVG() 函数在 InfluxQL 中不支持，请使用 MEAN() 代替。\n建议修改：将 AVG( 替换为 MEAN("},
      {"stdev in influxql", "select stdev(v) from cpu", off, influx,
       "STDEV() 函数在 InfluxQL 中不支持，请使用 STDDEV() 代替。\n建议修改：将 STDEV( 替换为 STDDEV("},
      {"avg in iotdb", "SELECT AVG(s1) FROM root.sg.d1", off, StatementDialect::IoTDB, ""},
      {"avg in sql", "SELECT AVG(usage) FROM cpu", off, StatementDialect::Sql, ""},
      {"covar is another function", "SELECT COVAR(a, b) FROM cpu", off, influx, ""},
      {"avg with a blank is no call", "SELECT AVG (v) FROM cpu", off, influx, ""},
      {"avg in a string", "SELECT v FROM cpu WHERE t = 'AVG(x)'", off, influx, ""},
      {"show is not tested for functions", "SHOW TAG KEYS WHERE x = AVG(y)", off, influx, ""},
      {"iotdb backtick name hides nothing", "SELECT s1 FROM root.sg.`a;b`; DELETE TIMESERIES root.**", off,
       StatementDialect::IoTDB, "查询包含潜在危险的操作: ; DELETE"},
      {"quote inside a regex opens nothing", "SELECT * FROM cpu WHERE host =~ /a'/; DROP DATABASE x", off, influx,
       "查询包含潜在危险的操作: ; DROP"},
      {"escaped slash inside a regex", "SELECT * FROM cpu WHERE host =~ /a\\/'/;DROP DATABASE x", off, influx,
       "查询包含潜在危险的操作: ; DROP"},
      {"regex after FROM", "SELECT * FROM /c'pu/; DELETE FROM cpu", off, influx, "查询包含潜在危险的操作: ; DELETE"},
      {"double quote inside a regex", "SHOW TAG VALUES WITH KEY =~ /\"/; DROP DATABASE db", off, influx,
       "查询包含潜在危险的操作: ; DROP"},
      {"division is no regex", "SELECT a / 2 FROM cpu WHERE s = '/;DROP x'", off, influx, ""},
      {"quote inside a line comment", "SELECT 1 -- it's\n; DROP MEASUREMENT cpu", off, influx,
       "查询包含潜在危险的操作: ; DROP"},
      {"quote inside a block comment", "SELECT 1 /* it's */; DROP MEASUREMENT cpu", off, influx,
       "查询包含潜在危险的操作: ; DROP"},
      {"mixed case after a separator", "select 1; dRoP measurement cpu", off, influx, "查询包含潜在危险的操作: ; DROP"},
      {"subquery is valid influxql", "SELECT mean(v) FROM (SELECT v FROM cpu)", off, influx, ""},
      {"pipe inside a string is valid influxql", "SELECT * FROM cpu WHERE t = 'a|>b'", off, influx, ""},
      {"flux regex with a quote", "from(bucket: \"b\") |> filter(fn: (r) => r.host =~ /a\"/)", off,
       StatementDialect::Flux, ""},
      {"iotdb comment cannot hide a statement", "SELECT s1 FROM root.sg --x; DELETE TIMESERIES root.**", off,
       StatementDialect::IoTDB, "查询包含潜在危险的操作: ; DELETE"},
      // Where each server ends a line comment, and whether its block comments nest.
      {"influxql comment ended by a carriage return", "SELECT * FROM m -- x\r;DROP DATABASE victim", off, influx,
       "查询包含潜在危险的操作: ; DROP"},
      {"influxql comment ended by a carriage return and a line feed", "SELECT 1 -- x\r\n;DELETE FROM m", off, influx,
       "查询包含潜在危险的操作: ; DELETE"},
      {"influxql comment not ended by a form feed", "SELECT 1 -- x\f;DROP DATABASE victim", off, influx, ""},
      {"influxql carriage return before the keyword", "/* x */ DROP\rDATABASE db", drops, influx,
       std::string(DROP_DATABASE_START) + "…"},
      {"influxql comment between drop and database", "DROP -- x\rDATABASE db", drops, influx,
       std::string(DROP_DATABASE_START) + "…"},
      {"influxql block comments do not nest", "SELECT 1 /* a /* b */; DROP MEASUREMENT m", off, influx,
       "查询包含潜在危险的操作: ; DROP"},
      {"sql comment runs past a carriage return", "SELECT 1 -- x\r; DROP TABLE t", off, StatementDialect::Sql, ""},
      {"sql comment ended by a line feed", "SELECT 1 -- x\r\n; DROP TABLE t", off, StatementDialect::Sql,
       "查询包含潜在危险的操作: ; DROP"},
      {"sql block comments nest", "SELECT 1 /* a /* b */ ; DROP TABLE t */", off, StatementDialect::Sql, ""},
      {"sql nested comment closed", "SELECT 1 /* a /* b */ */; DROP TABLE t", off, StatementDialect::Sql,
       "查询包含潜在危险的操作: ; DROP"},
      {"sql markers read whole", "SELECT 1 /*/**/*/; DROP TABLE t", off, StatementDialect::Sql,
       "查询包含潜在危险的操作: ; DROP"},
      {"iotdb has no line comments", "SELECT s1 FROM root.sg -- x\n; DELETE TIMESERIES root.**", off,
       StatementDialect::IoTDB, "查询包含潜在危险的操作: ; DELETE"},
      // The server refuses "/" where a statement starts; it reads no comment there to skip.
      {"iotdb has no block comments", "/* x */ DELETE TIMESERIES root.**", std::nullopt, StatementDialect::IoTDB, ""},
      {"iotdb: a text that starts with a symbol is no known statement", "/* x */ DELETE TIMESERIES root.**", off,
       StatementDialect::IoTDB, "无法确定 / 只读取或写入数据…"},
      {"iotdb separator after a block comment marker", "SELECT s1 FROM root.sg /* ;DELETE TIMESERIES root.** */", off,
       StatementDialect::IoTDB, "查询包含潜在危险的操作: ; DELETE"},
      {"a bare at sign is a word", "SELECT @; DROP MEASUREMENT m", off, influx, "查询包含潜在危险的操作: ; DROP"},
      {"iotdb string holds a line end", "SELECT s1 FROM root.sg WHERE s = 'a\r;DELETE TIMESERIES root.**'", off,
       StatementDialect::IoTDB, ""},
      // Statements that delete or lock data without DROP or DELETE, and those neither read nor write.
      {"iotdb set ttl", "SET TTL TO root.db 1", off, StatementDialect::IoTDB, "SET TTL 是特别危险的操作…"},
      {"iotdb unset ttl, lower case", "unset ttl to root.db", drops, StatementDialect::IoTDB,
       "UNSET TTL 是特别危险的操作…"},
      {"iotdb deactivate", "DEACTIVATE SCHEMA TEMPLATE t1 FROM root.tpl.d1", off, StatementDialect::IoTDB,
       "DEACTIVATE SCHEMA TEMPLATE 是特别危险的操作…"},
      {"iotdb unset template", "UNSET SCHEMA TEMPLATE t1 FROM root.tpl", off, StatementDialect::IoTDB,
       "UNSET SCHEMA TEMPLATE 是特别危险的操作…"},
      {"iotdb read-only server", "SET SYSTEM TO READONLY", off, StatementDialect::IoTDB,
       "SET SYSTEM 是特别危险的操作…"},
      {"iotdb server back to running", "SET SYSTEM TO RUNNING", off, StatementDialect::IoTDB, ""},
      {"iotdb other settings are not known", "SET CONFIGURATION 'ttl'='1'", off, StatementDialect::IoTDB,
       "无法确定 SET CONFIGURATION 只读取或写入数据…"},
      {"iotdb ttl as a second statement", "SELECT s1 FROM root.db.d1; SET TTL TO root.db 1", off,
       StatementDialect::IoTDB, "SET TTL 是特别危险的操作…"},
      {"iotdb table ttl", "ALTER TABLE t SET PROPERTIES TTL=1", off, StatementDialect::IoTDB,
       "ALTER TABLE ... TTL 是特别危险的操作…"},
      {"iotdb writes and reads pass", "SET STORAGE GROUP TO root.a; SET SCHEMA TEMPLATE t TO root.a; COUNT DEVICES",
       off, StatementDialect::IoTDB, ""},
      {"retention duration", "ALTER RETENTION POLICY rp ON db DURATION 1h", off, influx,
       "ALTER RETENTION POLICY ... DURATION 是特别危险的操作…"},
      {"retention default only", "ALTER RETENTION POLICY rp ON db DEFAULT", off, influx, ""},
      {"neither read nor write", "KILL QUERY 12", off, influx, "无法确定 KILL QUERY 只读取或写入数据…"},
      {"an unknown word", "frobnicate everything", off, StatementDialect::Sql,
       "无法确定 FROBNICATE EVERYTHING 只读取或写入数据…"},
      {"a flux script reads", "from(bucket: \"b\") |> range(start: -1h)", off, StatementDialect::Flux, ""},
      {"dangerous allowed", "SET TTL TO root.db 1", all, StatementDialect::IoTDB, ""},
      {"without switches only the fixed checks", "SET TTL TO root.db 1", std::nullopt, StatementDialect::IoTDB, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Chained texts are judged statement by statement, so a row can hold several and still expect
    // a single refusal, as with the SET TTL that follows a SELECT.
    auto checked = validate_query_safety(row.statement, row.switches, row.dialect);
    // Three outcomes are told apart by the refusal text: empty means the statement passes, a
    // closing ellipsis means a prefix, and anything else must match in full.
    if (row.refusal.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else if (row.refusal.ends_with("…")) {
      // Must stop here if the statement passed, since the next line reads the error. ASSERT leaves
      // the whole test, so later rows do not run after such a failure.
      ASSERT_FALSE(checked.has_value());
      // The ellipsis takes three bytes in UTF-8, so cutting three bytes removes exactly that
      // character. A refusal of "X…" has size 4 and leaves "X" to compare. Replacing it with three
      // ASCII dots would keep the length but break the ends_with test above.
      EXPECT_TRUE(checked.error().render().starts_with(row.refusal.substr(0, row.refusal.size() - 3)))
          << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), row.refusal);
    }
  }
}

// The export check builds on the switches: a statement they refuse gets their text, and one they
// allow must still be a read. DROP DATABASE shows both, with the DROP text when everything is off
// and the export refusal when everything is on.
TEST(ValidateReadStatementTest, OnlyStatementsThatReadPass) {
  const StatementSwitches off{};
  const StatementSwitches all{true, true, true};
  // The export messages end with the construct that was refused, so rows append it and compare the
  // whole text. This also proves which part of the statement was caught.
  const std::string refused = "导出只运行读取数据的语句 (SELECT 或 SHOW)，不运行: ";
  const std::string flux_refused = "导出只运行读取数据的 Flux 查询，不运行: ";
  struct Row {
    const char* name;
    std::string statement;
    StatementDialect dialect;
    // Rows that write use all switches on where the switches would otherwise answer first and hide
    // the read check.
    StatementSwitches switches;
    std::string refusal;  //!< empty: passes; a text ending in "…" is a prefix
    // Defaults to false so that rows can leave it out. Two reads in a row then pass, while the
    // estimate row sets it to true and is refused with the number of statements found, 2.
    bool single = false;
  };
  using enum StatementDialect;
  // A harmless Flux read that the rows extend, so what they add is what decides the outcome.
  const std::string source = "from(bucket: \"b\") |> range(start: 0)";
  // For SELECT the word INTO counts in any case, but not as a string or a quoted name. In Flux a
  // bare to is refused even without a call, because "w = to" would let w write under another name;
  // a record key, a comment or a string spelled to is no such use. Imports are judged by their
  // path, so an alias does not help: "contrib/x/y" is refused under the name h as well, while
  // "strings" passes. EXPLAIN ANALYZE is refused because it executes the statement it explains.
  const Row rows[] = {
      {"a select", "SELECT * FROM m", InfluxQL, off, ""},
      {"reads one after another", "select * from m; show measurements", InfluxQL, off, ""},
      {"into in any case", "select * into copied from m", InfluxQL, all, refused + "SELECT ... INTO"},
      {"into as a quoted name or a text", "SELECT \"into\" FROM m WHERE t = 'INTO'", InfluxQL, off, ""},
      {"the controller speaks first", "DROP DATABASE db", InfluxQL, off, std::string(DROP_TEXT_START) + "…"},
      {"what the controller allows still writes", "DROP DATABASE db", InfluxQL, all, refused + "DROP DATABASE"},
      {"explain runs its statement", "EXPLAIN ANALYZE SELECT * FROM m", InfluxQL, all, refused + "EXPLAIN ANALYZE"},
      {"a statement hidden after a parenthesis", "SELECT * FROM m); CREATE DATABASE x -- ", InfluxQL, all,
       refused + "CREATE DATABASE"},
      {"a comment ends the text", "SELECT * FROM m -- ; DROP DATABASE x", InfluxQL, off, ""},
      {"one statement for an estimate", "SELECT 1; SELECT 2", InfluxQL, off, "只能预估一条语句，这段文本有 2 条", true},
      {"a flux query", source + " |> filter(fn: (r) => r.to_x == \"to\")", Flux, off, ""},
      {"flux writes", source + " |> to(bucket: \"x\")", Flux, off, flux_refused + "to()"},
      {"flux writes wide", source + " |> influxdb.wideTo(bucket: \"x\")", Flux, off, flux_refused + "wideTo()"},
      {"a name bound to to", "w = to\n" + source + " |> w(bucket: \"x\")", Flux, off, flux_refused + "to()"},
      {"to as a record key", source + " |> map(fn: (r) => ({r with to: 1}))", Flux, off, ""},
      {"to in a comment", "// to(bucket: \"x\")\n" + source, Flux, off, ""},
      {"a package that sends", "import \"http\"\n" + source, Flux, off, flux_refused + "import \"http\""},
      {"a package that sends, renamed", "import h \"contrib/x/y\"\n" + source, Flux, off,
       flux_refused + "import \"contrib/x/y\""},
      {"a package that reads", "import \"strings\"\n" + source, Flux, off, ""},
      {"an iotdb select and show", "SELECT s1 FROM root.sg.d; SHOW DATABASES", IoTDB, off, ""},
      {"an iotdb select into", "select s1 into root.sg.c(s1) from root.sg.d", IoTDB, all, refused + "SELECT ... INTO"},
      {"a name in backquotes", "SELECT `into` FROM root.sg.d", IoTDB, off, ""},
      {"a comment the server may not read as one",
       "SELECT s1 FROM root.sg.d --x\n; INSERT INTO root.sg.d(timestamp, s1) VALUES (1, 1)", IoTDB, all,
       refused + "INSERT INTO"},
      {"an sql select", "SELECT * FROM \"m\" WHERE t = ';DROP'", Sql, off, ""},
      {"sql writes a file", "COPY (SELECT 1) TO 'x.parquet'", Sql, all, refused + "COPY"},
      {"a common table expression", "WITH x AS (SELECT 1) SELECT * FROM x", Sql, all, refused + "WITH x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Unlike the check above, the switches are always given here, so there is no row without them.
    auto checked = validate_read_statement(row.statement, row.switches, row.dialect, row.single);
    if (row.refusal.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else if (row.refusal.ends_with("…")) {
      ASSERT_FALSE(checked.has_value());
      // Cuts off the three bytes of the ellipsis, as in the table for the switches.
      EXPECT_TRUE(checked.error().render().starts_with(row.refusal.substr(0, row.refusal.size() - 3)))
          << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), row.refusal);
    }
  }
}

TEST(ValidateQuerySafetyTest, LengthCountsCharacters) {
  std::string chinese;
  // The character takes three bytes in UTF-8, so the text reaches 30000 bytes with 10000
  // characters. Its passing proves that the limit is not counted in bytes.
  for (int index = 0; index < 10000; ++index) chinese += "测";
  // The text is no known statement. Passing no switches keeps the check for unknown statements out
  // of the way, so length alone decides.
  EXPECT_TRUE(validate_query_safety(chinese, std::nullopt).has_value());
  // One more makes 10001 characters, the first length that is refused.
  chinese += "测";
  EXPECT_EQ(validate_query_safety(chinese, std::nullopt).error(), "查询语句长度不能超过 10000 个字符");
}

// Conversion is all or nothing: "INSERT cpu v=1; oops" gives the refusal for its second command
// and no line for the first.
TEST(InsertConversionTest, LinesAndRefusals) {
  struct Row {
    const char* name;
    std::string statement;
    std::string lines;    //!< expected line protocol, when converted
    std::string refusal;  //!< expected refusal otherwise
  };
  // A command ends at a semicolon outside a string value, or at a line break followed by the
  // keyword. The keyword must be all upper or all lower case, so "Insert" is refused. Quotes open
  // a string only in a field value: in "log,t=\"a v=1;INSERT log v=1" the quote is part of a tag,
  // and the semicolon still separates two commands. A line break without the keyword just
  // continues the data. The SQL form is read as line protocol as well and fails because its field
  // part has no key and value.
  const Row rows[] = {
      {"one command", "insert cpu,host=a value=1 1600000000000000000 ", "cpu,host=a value=1 1600000000000000000", ""},
      {"two by semicolon", "INSERT cpu v=1;INSERT cpu v=2", "cpu v=1\ncpu v=2", ""},
      {"two by line break", "INSERT cpu v=1\ninsert cpu v=2", "cpu v=1\ncpu v=2", ""},
      {"trailing semicolons", "INSERT cpu v=1;;", "cpu v=1", ""},
      {"semicolon inside a string value", "INSERT log msg=\"a;b\",n=1i", "log msg=\"a;b\",n=1i", ""},
      {"keyword inside a string value", "INSERT log msg=\"x\ninsert y\"", "log msg=\"x\ninsert y\"", ""},
      {"keyword in the middle is data", "INSERT cpu v=1 INSERT cpu v=2", "cpu v=1 INSERT cpu v=2", ""},
      {"line break without keyword continues", "INSERT cpu v=1\ncpu v=2", "cpu v=1\ncpu v=2", ""},
      {"escaped quote in a string", "INSERT log msg=\"say \\\";x\"", "log msg=\"say \\\";x\"", ""},
      {"semicolon in a later string value", "INSERT log a=1,msg=\"x;y\";INSERT log a=2", "log a=1,msg=\"x;y\"\nlog a=2",
       ""},
      {"quote in a tag value opens no string", "INSERT log,t=\"a v=1;INSERT log v=1", "log,t=\"a v=1\nlog v=1", ""},
      {"mixed-case keyword", "Insert cpu v=1", "", "无法解析INSERT语句: Insert cpu v=1"},
      {"sql form", "INSERT INTO cpu VALUES (1)", "", "字段格式错误：必须包含键值对"},
      {"measurement alone", "INSERT cpu", "", "Line Protocol格式错误：至少需要测量名和字段"},
      {"keyword alone", "INSERT", "", "Line Protocol内容不能为空"},
      {"second command refused", "INSERT cpu v=1; oops", "", "无法解析INSERT语句: oops"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto converted = convert_insert_to_line_protocol(row.statement);
    if (row.refusal.empty()) {
      ASSERT_TRUE(converted.has_value()) << converted.error();
      EXPECT_EQ(*converted, row.lines);
    } else {
      // Prints the converted lines on failure, which shows what was accepted by mistake.
      ASSERT_FALSE(converted.has_value()) << *converted;
      EXPECT_EQ(converted.error(), row.refusal);
    }
  }
}

// Masking replaces the password and keeps everything around it, including the quotes, so the
// statement stays recognisable in logs and messages.
TEST(RedactStatementSecretsTest, PasswordLiteralsOnly) {
  struct Row {
    const char* name;
    std::string statement;
    std::string redacted;
  };
  // A doubled quote gives two masked pieces: 'p@ss''w' becomes '***''***', while the backslash
  // form 'x\'y' is one piece. A password without quotes is masked as a word, and one that is never
  // closed is masked to the end and gains a closing quote. Comments between PASSWORD and its value
  // are stepped over, and user statements are found after a separator too. Strings in other
  // statements, like host = 'a', stay readable.
  const Row rows[] = {
      {"create user", "CREATE USER bob WITH PASSWORD 'p@ss''w' WITH ALL PRIVILEGES",
       "CREATE USER bob WITH PASSWORD '***''***' WITH ALL PRIVILEGES"},
      {"set password", "set password for bob = 'x\\'y'", "set password for bob = '***'"},
      {"iotdb create user", "CREATE USER `bob` 'secret1'", "CREATE USER `bob` '***'"},
      {"other statements unchanged", "SELECT * FROM cpu WHERE host = 'a'", "SELECT * FROM cpu WHERE host = 'a'"},
      {"unquoted password", "CREATE USER bob WITH PASSWORD hunter3", "CREATE USER bob WITH PASSWORD ***"},
      {"double-quoted password", "CREATE USER bob WITH PASSWORD \"pw12\"", "CREATE USER bob WITH PASSWORD \"***\""},
      {"unterminated password", "SET PASSWORD FOR u = 'x", "SET PASSWORD FOR u = '***'"},
      {"unquoted set password", "SET PASSWORD FOR u = sekrit", "SET PASSWORD FOR u = ***"},
      {"second statement", "SHOW USERS; create user a with password 'p'",
       "SHOW USERS; create user a with password '***'"},
      {"after a comment ended by a carriage return", "SHOW USERS -- x\r;SET PASSWORD FOR u = 'pw9'",
       "SHOW USERS -- x\r;SET PASSWORD FOR u = '***'"},
      {"after a comment inside the statement", "CREATE USER u WITH PASSWORD -- x\r'pw8'",
       "CREATE USER u WITH PASSWORD -- x\r'***'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(redact_statement_secrets(row.statement), row.redacted);
  }
  // The dialect has to be passed for IoTDB, whose CREATE USER takes the password right after the
  // name, without a PASSWORD keyword.
  auto iotdb =
      redact_statement("CREATE USER `bob` 'secret1'; ALTER USER `bob` SET PASSWORD 'secret2'", StatementDialect::IoTDB);
  EXPECT_EQ(iotdb.text, "CREATE USER `bob` '***'; ALTER USER `bob` SET PASSWORD '***'");
  // A server's error text that echoes the secret is masked with the same secrets.
  auto unquoted = redact_statement("CREATE USER bob WITH PASSWORD hunter3");
  // Besides the masked text, redact_statement hands back the secrets it found. They are needed
  // because the server quotes the statement in its own words, where no syntax is left to show
  // which word was the password.
  EXPECT_EQ(database::redact_known_secrets("error parsing query: found hunter3, expected string at line 1, char 31",
                                           unquoted.secrets),
            "error parsing query: found ***, expected string at line 1, char 31");
  // A server that ends the quote at a line end echoes the part before it.
  auto broken = redact_statement("CREATE USER u WITH PASSWORD 'hunter\r2x'");
  EXPECT_EQ(broken.text, "CREATE USER u WITH PASSWORD '***'");
  // The secret is hunter, a carriage return and 2x. The server's message holds only hunter, so the
  // piece before the line end must be among the secrets too; a search for the whole password would
  // find nothing.
  EXPECT_EQ(database::redact_known_secrets("error parsing query: found hunter, expected string", broken.secrets),
            "error parsing query: found ***, expected string");
  auto iotdb_comment = redact_statement("CREATE USER u 'pw7' -- x", StatementDialect::IoTDB);
  // IoTDB has no line comments, so the trailing "-- x" is ordinary text here and must come through
  // unchanged.
  EXPECT_EQ(iotdb_comment.text, "CREATE USER u '***' -- x");
  auto short_secret = redact_statement("SET PASSWORD FOR u = 'ab'");
  // The secret is replaced where it stands as a word of its own. Inside cab it is left alone,
  // since masking every occurrence of two letters would garble the message.
  EXPECT_EQ(database::redact_known_secrets("ab is wrong; cab stays", short_secret.secrets), "*** is wrong; cab stays");
}

// A point is a line that holds data, so the number of line feeds in the converted text is not the
// number of points.
TEST(InsertConversionTest, PointsAreLinesThatHoldPoints) {
  struct Row {
    const char* name;
    std::string statement;
    std::uint64_t points;
  };
  // Blank lines, comment lines and the last line end add nothing: the second row has five
  // line-feed-separated parts and two points. Inside a string value, line feeds and a leading #
  // are data. In the last row the value runs over three line feeds before n=1i closes the first
  // point, and cpu v=2 is the second.
  const Row rows[] = {
      {"two commands", "INSERT cpu v=1;INSERT cpu v=2", 2},
      {"blank and comment lines", "INSERT cpu v=1\n\n# note\ncpu v=2\n", 2},
      {"line feed inside a string value", "INSERT log msg=\"x\ny\"", 1},
      {"comment-like line inside a string value", "INSERT log msg=\"x\n# y\n\n\",n=1i\ncpu v=2", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // This variant returns a record that carries the point count, where
    // convert_insert_to_line_protocol gives the lines alone.
    auto converted = convert_insert_statement(row.statement);
    ASSERT_TRUE(converted.has_value()) << converted.error();
    EXPECT_EQ(converted->points, row.points);
  }
}

}  // namespace
}  // namespace tessaline::services::query
