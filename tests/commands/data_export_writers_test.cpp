// The export writers over answers in pieces: workbooks past one sheet's rows, JSON and CSV laid
// out whatever the pieces, a cancel heard within one piece, places that cannot be written,
// workbook cells and failures, and the formats' catalogue with its saturating size estimate.
#include "commands/data_export_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace data_export_tests;

// Writes a real workbook one row past the sheet limit and checks three things: how the rows are
// split, which phases are reported, and that a cancelled second export to the same path leaves the
// old file alone. Both exports share one large result, so it is built once.
TEST(DataExportWritersTest, AWorkbookPastOneSheetsRowsGoesOnTheNextSheetUnderTheSameHeader) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  database::Series series{.name = "m", .columns = {"n", "text"}};
  // The header takes a row of each sheet: 0 .. 1048574 on the first, the last two on the second.
  const std::uint64_t rows = ex::SHEET_ROWS + 1;
  // The second figure is the cell count, two for each row. Reserving both up front avoids
  // regrowing the storage through more than a million rows.
  series.values.reserve(rows, rows * 2);
  for (std::uint64_t i = 0; i < rows; ++i) {
    series.values.add_uint(i);
    // Even rows carry a text and odd rows a null, so the sheet listing below can show that a null
    // puts no text in its cell.
    if (i % 2 == 0)
      series.values.add_text("x");
    else
      series.values.add_null();
    series.values.end_row();
  }
  auto path = dir.path() / "big.xlsx";
  std::vector<std::string> phases;
  const auto big = result_of({series});
  auto [written, written_rows] = write_all(ex::open_xlsx(path, {.cancelled = nullptr,
                                                                .progress =
                                                                    [&](std::string_view phase, std::uint64_t) {
                                                                      // A phase is recorded only when it differs from the
                                                                      // last one, so many reports within one phase
                                                                      // collapse to one entry. A return to "writing" after
                                                                      // "saving" would add a third entry and fail the
                                                                      // check.
                                                                      if (phases.empty() || phases.back() != phase)
                                                                        phases.emplace_back(phase);
                                                                    }}),
                                           big);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written_rows, rows);
  EXPECT_EQ(*written, fs::file_size(path));
  EXPECT_EQ(phases, (std::vector<std::string>{"writing", "saving"}));
  // Read the package's parts directly: openpyxl would take minutes over a million rows.
  auto out = command_output(fmt::format(R"PY(/usr/bin/python3 - '{}' 2>&1 <<'PY'
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
book = z.read("xl/workbook.xml").decode()
print(re.findall(r'<sheet name="([^"]+)"', book))
for name in ("xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"):
    sheet = z.read(name).decode()
    rows = re.findall(r'<row r="(\d+)"', sheet)
    print(len(rows), rows[-1], re.findall(r'<is><t>([^<]*)</t></is>', sheet)[:4])
PY)PY",
                                        path.string()));
  // The first sheet holds its header plus 1048575 rows. The second holds a header plus values
  // 1048575 and 1048576, hence 3 rows. Row 1048575 is odd, so its null yields no text and the next
  // value follows at once. The same pattern finds numbers too, because they are stored as inline
  // strings.
  EXPECT_EQ(out,
            "['Sheet1', 'Sheet2']\n"
            "1048576 1048576 ['n', 'text', '0', 'x']\n"
            "3 3 ['n', 'text', '1048575', '1048576']\n")
      << out;

  // Cancelled halfway, nothing of the workbook is left and the earlier file stays.
  std::ofstream(path) << "earlier";
  std::atomic<bool> stop{false};
  auto cancelled = write_all(ex::open_xlsx(path, {.cancelled = &stop,
                                                  .progress =
                                                      [&](std::string_view, std::uint64_t done) {
                                                        // The flag is raised from inside the export's own
                                                        // progress call, so the cancel lands at a known
                                                        // point, with rows already written and more to come.
                                                        if (done >= 500000) stop = true;
                                                      }}),
                             big)
                       .first;
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), ex::CANCELLED_TEXT);
  // The old content survives only if the target is left untouched until the new workbook is
  // complete. A writer that truncated the path on opening would fail here.
  EXPECT_EQ(read_text(path), "earlier");
  // The one entry is the earlier file itself, so a temporary file left beside it would make the
  // count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(DataExportWritersTest, JsonRowsAreOnePrettyArrayWhateverThePieces) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  database::Series empty{.name = "m", .columns = {"a"}, .values = {}};
  database::Series two{.name = "m", .columns = {"a", "b"}, .values = database::Rows{{1, "x"}, {nullptr, true}}};
  // The size is the byte count of the two brackets: no series still gives a valid JSON document,
  // not an empty file.
  EXPECT_EQ(write_all(ex::open_json_rows(dir.path() / "none.json"), {}).first.value(), 2u);
  EXPECT_EQ(read_text(dir.path() / "none.json"), "[]");
  // A series with columns but no rows gives the same text as no series at all, since column names
  // are not part of this format.
  ASSERT_TRUE(write_all(ex::open_json_rows(dir.path() / "empty.json"), result_of({empty})).first);
  EXPECT_EQ(read_text(dir.path() / "empty.json"), "[]");
  // Fed in two pieces, the text is the same as in one.
  auto writer = ex::open_json_rows(dir.path() / "pieces.json");
  ASSERT_TRUE(writer);
  database::Series first{.name = "m", .columns = {"a", "b"}, .values = database::Rows{{1, "x"}}};
  database::Series second{.name = "m", .columns = {"a", "b"}, .values = database::Rows{{nullptr, true}}};
  // Both pieces carry series index 0, so the second continues the first. The separator between
  // rows has to be right across the two calls, not just within one.
  EXPECT_TRUE((*writer)->rows(first, 0));
  EXPECT_TRUE((*writer)->rows(second, 0));
  ASSERT_TRUE((*writer)->finish(result_of({two})));
  ASSERT_TRUE(write_all(ex::open_json_rows(dir.path() / "whole.json"), result_of({two})).first);
  // Two-space indent, one value to a line and no newline after the last bracket. The comparison is
  // exact, so a change in layout breaks it.
  const std::string pretty = "[\n  [\n    1,\n    \"x\"\n  ],\n  [\n    null,\n    true\n  ]\n]";
  EXPECT_EQ(read_text(dir.path() / "whole.json"), pretty);
  EXPECT_EQ(read_text(dir.path() / "pieces.json"), pretty);
}

TEST(DataExportWritersTest, ACsvFileLaysEverySeriesUnderTheLastHeaderWhateverTheDelimiter) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  using Tags = std::map<std::string, std::string>;
  // The second series brings a name, a tag and a column the first has not: the header widens.
  database::Series a1{
      .name = "a", .columns = {"time", "x"}, .values = database::Rows{{1, 10}}, .tags = Tags{{"host", "h1"}}};
  database::Series a2{
      .name = "a", .columns = {"time", "x"}, .values = database::Rows{{2, 20}}, .tags = Tags{{"host", "h1"}}};
  database::Series b{
      .name = "b", .columns = {"time", "y"}, .values = database::Rows{{3, 2.5}}, .tags = Tags{{"region", "r1"}}};
  // The columns run measurement, tags, then fields. Series b has no host and no x, so those cells
  // stay empty, and the rows of a get empty region and y cells although they were written before b
  // was seen.
  const std::vector<std::vector<std::string>> lines = {{"measurement", "host", "region", "time", "x", "y"},
                                                       {"a", "h1", "", "1", "10", ""},
                                                       {"a", "h1", "", "2", "20", ""},
                                                       {"b", "", "r1", "3", "", "2.5"}};
  // One character is written as it comes and rewritten at the end; a longer or an empty one is
  // set aside and written once.
  for (const std::string delimiter : {",", "\t", "||", ""}) {
    SCOPED_TRACE("delimiter '" + delimiter + "'");
    std::string expected;
    // The expected text is built with the same delimiter. With the empty one the first data row
    // becomes "ah1110", the cells simply run together.
    for (const auto& line : lines) expected += fmt::format("{}\n", fmt::join(line, delimiter));
    // The path is the same on each pass, so from the second delimiter on the writer also has to
    // replace a finished file.
    auto path = dir.path() / "series.csv";
    auto writer = ex::open_csv(path, {.delimiter = delimiter});
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE((*writer)->rows(a1, 0));
    ASSERT_TRUE((*writer)->rows(a2, 0));
    // The index moves to 1 because b is a new series, while a1 and a2 are two pieces of series 0.
    ASSERT_TRUE((*writer)->rows(b, 1));
    // The closing result names each series once and leaves a2 out. The rows already came through
    // rows(), so its row must still be in the file.
    auto size = (*writer)->finish(result_of({a1, b}));
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(read_text(path), expected);
    EXPECT_EQ(*size, expected.size());
    // Only data rows count; the header line does not.
    EXPECT_EQ((*writer)->rows_written(), 3u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no part left";
  }
}

TEST(DataExportWritersTest, EveryWriterHearsACancelWithinOnePiece) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  database::Series piece{.name = "m", .columns = {"n", "t"}, .values = {}};
  // The piece must be longer than two progress intervals, or the writer would reach its end before
  // it noticed the cancel.
  for (int i = 0; i < 35000; ++i) piece.values.push_back(database::Row{i, fmt::format("r{}", i)});
  using Open =
      std::function<utils::Result<std::unique_ptr<ex::SeriesWriter>>(const fs::path&, const ex::ExportControl&)>;
  const std::pair<const char*, Open> writers[] = {
      {"csv", [](const fs::path& path, const ex::ExportControl& control) { return ex::open_csv(path, {}, control); }},
      {"json", ex::open_json_rows},
      {"sql", ex::open_sql},
      {"xlsx", [](const fs::path& path, const ex::ExportControl& control) { return ex::open_xlsx(path, control); }},
  };
  for (const auto& [name, open] : writers) {
    SCOPED_TRACE(name);
    // A fresh flag for each writer; one still set from the previous pass would stop the next
    // writer too early.
    std::atomic<bool> stop{false};
    // The cancel comes with the first progress report, a third of the way through the one piece.
    ex::ExportControl control{.cancelled = &stop, .progress = [&](std::string_view, std::uint64_t) { stop = true; }};
    auto path = dir.path() / fmt::format("cancelled.{}", name);
    auto writer = open(path, control);
    ASSERT_TRUE(writer) << writer.error();
    auto stopped = (*writer)->rows(piece, 0);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), ex::CANCELLED_TEXT);
    // The first report, after one interval, raises the flag, and the writer sees it at the next
    // check, one interval later. That makes exactly two intervals of rows, so a cancel costs at
    // most a bounded amount of work.
    EXPECT_EQ((*writer)->rows_written(), 2 * ex::PROGRESS_ROWS);
    // Destroying the unfinished writer comes before the checks on the folder, so they cover what
    // is left once it is gone. The folder is shared by the passes, so leftovers of one writer
    // would also fail the later ones.
    writer->reset();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(DataExportWritersTest, APlaceThatCannotBeWrittenAnswersTheKeyTheKindAndTheSystemsWords) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  std::ofstream(dir.path() / "plain") << "a file, not a folder\n";
  fs::create_directory(dir.path() / "folder.out");
  using Open = std::function<utils::Result<std::unique_ptr<ex::SeriesWriter>>(const fs::path&)>;
  // The text and key are those of the outer error, which depends on the writer: the workbook
  // reports a failed save, the others a failed creation.
  struct Writer {
    const char* name;
    Open open;
    const char* text;
    const char* key;
  };
  const Writer writers[] = {
      {"csv", [](const fs::path& path) { return ex::open_csv(path, {}); }, "创建文件失败", "export_create_failed"},
      {"json", [](const fs::path& path) { return ex::open_json_rows(path); }, "创建文件失败", "export_create_failed"},
      {"sql", [](const fs::path& path) { return ex::open_sql(path); }, "创建文件失败", "export_create_failed"},
      {"result", [](const fs::path& path) { return ex::open_result_json(path); }, "创建文件失败",
       "export_create_failed"},
      {"xlsx", [](const fs::path& path) { return ex::open_xlsx(path); }, "保存Excel文件失败", "xlsx_save_failed"},
  };
  struct Place {
    const char* name;
    fs::path target;
    std::string cause;      //!< the cause's words
    const char* cause_key;  //!< empty: the system's own words, without a key
  };
  const auto folder = dir.path() / "folder.out";
  // The first target goes through a regular file as if it were a folder, which the system refuses
  // with ENOTDIR. Its words are taken from the system at run time, not spelled out here. The
  // second exists but is a folder.
  const Place places[] = {
      {"a folder that is a file", dir.path() / "plain" / "out", std::generic_category().message(ENOTDIR), ""},
      {"a target that is a folder", folder, folder.string() + " 不是普通文件", "export_target_not_regular"},
  };
  for (const auto& writer : writers) {
    for (const auto& place : places) {
      SCOPED_TRACE(fmt::format("{}, {}", writer.name, place.name));
      // The failure has to come from opening, before any row is handed over.
      auto opened = writer.open(place.target);
      ASSERT_FALSE(opened);
      const auto& error = opened.error();
      // The rendered text is the writer's own words, a colon, then the cause. The cause is also
      // checked by itself below, so callers can translate each level by its key.
      EXPECT_EQ(error.render(), fmt::format("{}: {}", writer.text, place.cause));
      EXPECT_EQ(error.key(), writer.key);
      EXPECT_EQ(error.kind(), utils::ErrorKind::Io);
      ASSERT_NE(error.cause(), nullptr);
      EXPECT_EQ(error.cause()->message(), place.cause);
      EXPECT_EQ(error.cause()->key(), place.cause_key);
      // Only the cause with a key has arguments to check: the path that fills its text.
      if (!std::string_view(place.cause_key).empty())
        EXPECT_EQ(error.cause()->args(), std::vector<std::string>{folder.string()});
    }
  }
  // Nothing was left behind in either place.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(DataExportWritersTest, WorkbookCellsAndFailures) {
  namespace ex = services::data_export;
  testing::TempDir dir;
  struct Case {
    const char* what;
    database::Series series;
    std::string failure;  // empty: the workbook is written
  };
  // With no column names there is no header to write, so the data row must be row one. The number
  // 1 reads back as the text "1".
  database::Series no_columns{.name = "m", .values = database::Rows{database::Row{1, "a"}}};
  // 32768 characters is one more than the 32767 an Excel cell can hold.
  database::Series too_long{
      .name = "m", .columns = {"v"}, .values = database::Rows{database::Row{std::string(32768, 'x')}}};
  database::Series nested{.name = "m",
                          .columns = {"v", "w"},
                          .values = database::Rows{database::Row{json{{"a", 1}}, json::array({1, "b"})}}};
  const Case cases[] = {
      {"rows without columns start in the first row", no_columns, ""},
      {"a text past the format's limit", too_long, "写入数据失败: "},
      {"arrays and objects as their compact JSON", nested, ""},
  };
  // Each case gets its own file name, so the check that a failed case left no file cannot be
  // confused by an earlier one.
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = dir.path() / fmt::format("case{}.xlsx", number++);
    auto written = write_all(ex::open_xlsx(path), result_of({c.series})).first;
    if (!c.failure.empty()) {
      ASSERT_FALSE(written);
      // Only the start is compared, leaving the wording after the colon free.
      EXPECT_TRUE(written.error().render().starts_with(c.failure)) << written.error();
      EXPECT_FALSE(fs::exists(path));
      continue;
    }
    ASSERT_TRUE(written) << written.error();
    auto rows = read_workbook(path)["sheets"][0]["rows"];
    if (c.series.columns.empty())
      EXPECT_EQ(rows, json::array({json::array({"1", "a"})}));
    else
      EXPECT_EQ(rows, json::array({json::array({"v", "w"}), json::array({"{\"a\":1}", "[1,\"b\"]"})}));
  }
  // No series: one empty sheet; a folder that is not there: the save fails and creates nothing.
  auto [empty, empty_rows] = write_all(ex::open_xlsx(dir.path() / "empty.xlsx"), {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty_rows, 0u);
  EXPECT_EQ(read_workbook(dir.path() / "empty.xlsx")["sheets"], json({{{"name", "Sheet1"}, {"rows", json::array()}}}));
  auto missing = write_all(ex::open_xlsx(dir.path() / "no" / "such.xlsx"), {}).first;
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().render().starts_with("保存Excel文件失败: ")) << missing.error();
}

// Runs the commands against an InfluxDB 1 server. The catalogue is checked by position, so
// reordering the formats breaks this test.
TEST(DataExportCommandsTest, FormatsCatalogueAndSaturatingSizeEstimate) {
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  ExportCommands ipc(peer);
  auto formats = ipc.value("get_export_formats", json::object());
  ASSERT_EQ(formats.size(), 4u);
  EXPECT_EQ(formats[1]["id"], "excel");
  EXPECT_EQ(formats[3]["mimeType"], "text/sql");

  std::string lines;
  // The timestamps run from 1 to 12000 without repeats. Points of one series that share a
  // timestamp overwrite each other, which would lower the row count.
  for (int i = 0; i < 12000; ++i) lines += fmt::format("cpu v={} {}\n", i, i + 1);
  ipc.write(lines);
  struct Case {
    std::string query, format;
    std::uint64_t rows, size, duration;
    std::string formatted;
  };
  // The size is rows times a width per format: 12000 rows at 100 bytes for Csv is 1200000, or 1.14
  // MB in units of 1024, and 100 rows at 250 for Sql is 25000. The duration stays at 1 even for no
  // rows. A bare name counts the whole table, and a select may have leading spaces.
  const Case cases[] = {
      {"cpu", "Csv", 12000, 1200000, 1, "1.14 MB"},
      {"  select v from cpu where v < 100", "Sql", 100, 25000, 1, "24.41 KB"},
      {"nothing_here", "Json", 0, 0, 1, "0.00 B"},
  };
  for (const auto& c : cases) {
    auto estimate =
        ipc.value("estimate_export_size",
                  {{"connectionId", "conn"}, {"database", ipc.database}, {"query", c.query}, {"format", c.format}});
    EXPECT_EQ(estimate["rowCount"], c.rows) << c.query;
    EXPECT_EQ(estimate["estimatedSize"], c.size) << c.query;
    EXPECT_EQ(estimate["estimatedDuration"], c.duration) << c.query;
    EXPECT_EQ(estimate["estimatedSizeFormatted"], c.formatted) << c.query;
  }
  // The format name is case-sensitive: "csv" is refused where "Csv" was accepted above.
  EXPECT_FALSE(ipc.call("estimate_export_size",
                        {{"connectionId", "conn"}, {"database", ipc.database}, {"query", "cpu"}, {"format", "csv"}})
                   .resolved);
  // A text that is neither a statement nor a name, hostile or mistyped, is refused rather than
  // counted as a table of no rows; nothing of it reaches the server.
  for (const std::string text : {"cpu\"; DROP DATABASE x; --", "SELEC v FROM cpu", "cpu WHERE v > 1", "\"cpu\""}) {
    auto refused = ipc.call("estimate_export_size",
                            {{"connectionId", "conn"}, {"database", ipc.database}, {"query", text}, {"format", "Csv"}});
    EXPECT_FALSE(refused.resolved) << text;
    // The refusal repeats the whole text unchanged, so the user sees exactly what could not be
    // read.
    EXPECT_EQ(refused.text, "无法把这段文本读作语句或表名: " + text);
  }
}

// Checks the estimate's arithmetic without a server: results that do not fit stay at the nearest
// limit and never wrap round to a small number.
TEST(DataExportCommandsTest, EstimateArithmeticSaturates) {
  namespace ex = services::data_export;
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(ex::saturating_count(-5), 0u);
  // Converting NaN, or a double outside the range, to an integer is undefined in C++, so such
  // values must be caught before the cast.
  EXPECT_EQ(ex::saturating_count(std::nan("")), 0u);
  EXPECT_EQ(ex::saturating_count(12.9), 12u);
  EXPECT_EQ(ex::saturating_count(1e30), MAX);
  EXPECT_EQ(ex::saturating_product(MAX, 250), MAX);
  // The largest product that still fits must come through exactly. The division drops the
  // remainder of 15, so the result is just below the maximum and must not be clamped.
  EXPECT_EQ(ex::saturating_product(MAX / 100, 100), MAX / 100 * 100);
  // 2^64 bytes over 2^40 is 2^24, or 16777216. TB is the last unit, so the number grows from
  // there.
  EXPECT_EQ(ex::formatted_size(MAX), "16777216.00 TB");
}

}  // namespace
}  // namespace tessaline::commands
