// The Excel branch of the export writers, on libxlsxwriter in its constant-memory mode: each row
// goes to a temporary file as soon as the next one starts, so a million rows cost no more memory
// than ten. The rows are set aside until the answer has ended (the header row, first in the sheet,
// is known only then); the workbook is saved into the export's part file and renamed over the target.
#include <xlsxwriter.h>

#include <memory>

#include <fmt/format.h>

#include "services/data_export/export_writers.hpp"

namespace tessaline::services::data_export {

namespace fs = std::filesystem;
using database::CellRef;
using database::RowRef;

namespace {

//! A failure of the workbook writer, its own words as the cause.
utils::Error fail(std::string_view text, std::string_view key, lxw_error code) {
  return utils::Error(std::string(text), utils::Error(lxw_strerror(code), utils::ErrorKind::Io))
      .with_key(std::string(key));
}

constexpr std::string_view HEADER_FONT = "#FFFFFF";
constexpr std::string_view HEADER_FILL = "#4472C4";

//! "#RRGGBB" as the writer's colour number.
constexpr lxw_color_t hex_color(std::string_view text) {
  lxw_color_t value = 0;
  for (char c : text.substr(1))
    value = value * 16 + static_cast<lxw_color_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  return value;
}
static_assert(hex_color(HEADER_FILL) == 0x4472C4);

//! A workbook not yet closed: dropping it discards everything written (nothing reaches the file).
struct WorkbookDiscard {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookDiscard>;

//! The workbook as a flat file: sheets of SHEET_ROWS rows, each with the header row.
class WorkbookFormat final : public FlatFormat {
 public:
  WorkbookFormat(ExportFile file, Workbook workbook, std::string sheet)
      : file_(std::move(file)), workbook_(std::move(workbook)), sheet_name_(std::move(sheet)) {
    header_format_ = workbook_add_format(workbook_.get());
    format_set_bold(header_format_);
    format_set_font_color(header_format_, hex_color(HEADER_FONT));
    format_set_bg_color(header_format_, hex_color(HEADER_FILL));
    format_set_pattern(header_format_, LXW_PATTERN_SOLID);
  }

  utils::Status header(const std::vector<std::string>& names) override {
    columns_ = names;
    return next_sheet();
  }

  utils::Status row(const FlatPlacement& placement, RowRef values, std::size_t columns) override {
    if (row_ >= SHEET_ROWS) TESSALINE_RETURN_IF_ERROR(next_sheet());
    std::size_t column = 0;
    lxw_error failed = LXW_NO_ERROR;
    auto text = [&](const std::string& value) {
      if (failed == LXW_NO_ERROR) failed = write(row_, column, value, nullptr);
      ++column;
    };
    for_each_flat_cell(
        placement, values, columns, false, text,
        [&](const CellRef& cell) {
          // A null value leaves its cell empty rather than holding an empty text.
          if (cell.is_null()) {
            ++column;
            return;
          }
          cell_.clear();
          append_cell_text(cell_, cell);
          text(cell_);
        },
        [&] { ++column; });
    if (failed != LXW_NO_ERROR) return std::unexpected(fail("写入数据失败", "xlsx_write_failed", failed));
    ++row_;
    return {};
  }

  utils::Result<std::uint64_t> finish() override {
    // Closing writes the package into the part file and frees the workbook, whatever it answers.
    auto saved = workbook_close(workbook_.release());
    if (saved != LXW_NO_ERROR) return std::unexpected(fail("保存Excel文件失败", "xlsx_save_failed", saved));
    auto size = file_.commit();
    if (!size)
      return std::unexpected(utils::Error("保存Excel文件失败", std::move(size).error()).with_key("xlsx_save_failed"));
    return size;
  }

 private:
  //! Starts the next sheet, with the header row when there are column names.
  utils::Status next_sheet() {
    const auto name = fmt::format("{}{}", sheet_name_, ++sheets_);
    sheet_ = workbook_add_worksheet(workbook_.get(), name.c_str());
    if (!sheet_)
      return std::unexpected(
          utils::Error("写入列标题失败", utils::Error("无法添加工作表", utils::ErrorKind::Io).with_key("xlsx_no_sheet"))
              .with_key("xlsx_header_failed"));
    row_ = 0;
    if (columns_.empty()) return {};
    for (std::size_t c = 0; c < columns_.size(); ++c)
      if (auto failed = write(0, c, columns_[c], header_format_); failed != LXW_NO_ERROR)
        return std::unexpected(fail("写入列标题失败", "xlsx_header_failed", failed));
    row_ = 1;
    return {};
  }

  lxw_error write(std::uint64_t row, std::size_t column, const std::string& text, lxw_format* format) {
    if (column >= LXW_COL_MAX) return LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
    // The writer reads C strings; a NUL inside a text would cut it short without a word.
    if (text.find('\0') != std::string::npos) {
      std::string cut = text;
      std::erase(cut, '\0');
      return worksheet_write_string(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), cut.c_str(),
                                    format);
    }
    return worksheet_write_string(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), text.c_str(),
                                  format);
  }

  ExportFile file_;
  Workbook workbook_;
  std::string sheet_name_;
  std::size_t sheets_ = 0;
  lxw_format* header_format_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  std::vector<std::string> columns_;
  std::uint64_t row_ = 0;
  std::string cell_;
};

}  // namespace

utils::Result<std::unique_ptr<SeriesWriter>> open_xlsx(const fs::path& target, const ExportControl& control,
                                                       const ExportTexts& texts) {
  auto file = ExportFile::create(target, "保存Excel文件失败", "xlsx_save_failed");
  if (!file) return std::unexpected(std::move(file).error());
  // The writer's own temporary files go beside the target, not into a memory-backed /tmp.
  std::string folder = file->part_path().parent_path().string();
  lxw_workbook_options options{
      .constant_memory = LXW_TRUE, .tmpdir = folder.empty() ? nullptr : folder.data(), .use_zip64 = LXW_TRUE};
  Workbook workbook(workbook_new_opt(file->part_path().c_str(), &options));
  if (!workbook)
    return std::unexpected(
        utils::Error("保存Excel文件失败",
                     utils::Error("无法创建工作簿", utils::ErrorKind::Io).with_key("xlsx_no_workbook"))
            .with_key("xlsx_save_failed"));
  return open_spooled(target, std::make_unique<WorkbookFormat>(std::move(*file), std::move(workbook), texts.sheet),
                      control);
}

}  // namespace tessaline::services::data_export
