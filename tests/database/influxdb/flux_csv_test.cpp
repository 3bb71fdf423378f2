// Reading the annotated CSV of Flux answers.
#include "database/influxdb/flux_csv.hpp"

#include <gtest/gtest.h>

namespace tessaline::database::influxdb {
namespace {

using nlohmann::json;

//! Every table as {"name", "columns", "values"}, for one comparison per case.
std::string tables_text(const FluxTables& read) {
  json tables = json::array();
  for (const auto& table : read.tables)
    tables.push_back({{"name", table.name}, {"columns", table.columns}, {"values", table.values}});
  return tables.dump();
}

struct CsvCase {
  std::string name;
  std::string body;
  std::string tables;
  std::uint64_t rows;
};

class FluxCsvTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(FluxCsvTest, ReadsTables) {
  auto read = read_flux_csv(GetParam().body);
  EXPECT_EQ(tables_text(read), GetParam().tables);
  EXPECT_EQ(read.row_count, GetParam().rows);
}

// An answer read as it arrives reads the same whatever its pieces: cut inside a quoted line break,
// a doubled quote or a CRLF, and a byte at a time.
TEST_P(FluxCsvTest, ReadsTheSameInPieces) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
    SCOPED_TRACE(piece);
    FluxCsvReader reader;
    const std::string& body = GetParam().body;
    for (std::size_t at = 0; at < body.size(); at += piece) reader.feed(std::string_view(body).substr(at, piece));
    auto read = reader.finish();
    EXPECT_EQ(tables_text(read), GetParam().tables);
    EXPECT_EQ(read.row_count, GetParam().rows);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flux, FluxCsvTest,
    ::testing::Values(
        // Without annotations cells are typed by their look. The leading column without a name is
        // the annotation column, never data; "result" and "table" are.
        CsvCase{"unannotated_crlf", ",result,table,_value\r\n,_result,0,cpu\r\n",
                R"([{"columns":["result","table","_value"],"name":"_result","values":[["_result",0,"cpu"]]}])", 1},
        CsvCase{"only_blank_lines", "\r\n  \r\n\n", "[]", 0},
        CsvCase{"only_annotations", "#datatype,string,long\n#group,false,false\n", "[]", 0},
        // Two tables, each with its own annotations and header; quoted cells keep their commas,
        // quotes and line breaks; "#default" fills empty cells; NaN is null, not 0; annotation
        // rows never become data.
        CsvCase{"annotated_two_tables",
                "#datatype,string,long,dateTime:RFC3339,double,string,string\r\n"
                "#group,false,false,false,false,true,true\r\n"
                "#default,_result,,,,,\r\n"
                ",result,table,_time,_value,_field,host\r\n"
                ",,0,2024-01-01T00:00:00Z,1.5,usage,\"a,b\"\r\n"
                ",,0,2024-01-01T00:01:00Z,NaN,usage,\"say \"\"hi\"\"\nnow\"\r\n"
                "\r\n"
                "#datatype,string,long,unsignedLong,boolean,long,string\r\n"
                "#group,false,false,false,false,false,true\r\n"
                "#default,second,,,,,\r\n"
                ",result,table,big,ok,_value,_measurement\r\n"
                ",,1,18446744073709551615,true,9223372036854775807,42\r\n"
                ",,1,,false,,true\r\n"
                "\r\n",
                R"([{"columns":["result","table","_time","_value","_field","host"],"name":"_result","values":[)"
                R"(["_result",0,"2024-01-01T00:00:00Z",1.5,"usage","a,b"],)"
                R"(["_result",0,"2024-01-01T00:01:00Z",null,"usage","say \"hi\"\nnow"]]},)"
                R"({"columns":["result","table","big","ok","_value","_measurement"],"name":"second","values":[)"
                R"(["second",1,18446744073709551615,true,9223372036854775807,"42"],)"
                R"(["second",1,null,false,null,"true"]]}])",
                4},
        // A new annotation block after data starts the next table even without a blank line.
        CsvCase{"annotations_start_a_table",
                "#datatype,string,long,string\n,result,table,_value\n,,0,x\n"
                "#datatype,string,long,double\n,result,table,_value\n,,1,+Inf\n",
                R"([{"columns":["result","table","_value"],"name":"_result","values":[["",0,"x"]]},)"
                R"({"columns":["result","table","_value"],"name":"_result","values":[["",1,null]]}])",
                2},
        // Typed by look: integers, numbers (NaN as null), booleans in any case, else text.
        CsvCase{"typed_by_look", "a,b,c,d,e\n-7,2.5,TRUE,nan,x y\n",
                R"([{"columns":["a","b","c","d","e"],"name":"_result","values":[[-7,2.5,true,null,"x y"]]}])", 1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tessaline::database::influxdb
