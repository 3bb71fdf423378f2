/*
 * Hands out the records of a CSV text or file one at a time, blank ones skipped. The first call of
 * next finds the separator and sets up the CsvReader; each call then tries to read a record from
 * the TextReader's buffer and asks for more text while the record is unfinished. The cells may be
 * views into that buffer, so they must be used before the next call.
 */
#include <optional>

#include "services/data_write/formats.hpp"
#include "services/data_write/import_reading.hpp"

namespace tessaline::services::data_write {

using utils::Result;
using utils::Status;

struct CsvRecordStream::State {
  std::unique_ptr<TextReader> reader;
  std::optional<CsvReader> csv;
  std::optional<char> separator;
  bool any = false;
};

CsvRecordStream::CsvRecordStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
CsvRecordStream::~CsvRecordStream() = default;

std::unique_ptr<CsvRecordStream> CsvRecordStream::of_text(std::string_view text, std::optional<char> separator) {
  auto state = std::make_unique<State>();
  state->reader = memory_reader(text);
  state->separator = separator;
  return std::unique_ptr<CsvRecordStream>(new CsvRecordStream(std::move(state)));
}

Result<std::unique_ptr<CsvRecordStream>> CsvRecordStream::of_file(const std::filesystem::path& path,
                                                                  std::optional<char> separator) {
  auto state = std::make_unique<State>();
  TESSALINE_ASSIGN_OR_RETURN(state->reader, file_reader(path));
  state->separator = separator;
  return std::unique_ptr<CsvRecordStream>(new CsvRecordStream(std::move(state)));
}

Result<bool> CsvRecordStream::next(CsvRecord& record) {
  auto& reader = *state_->reader;
  if (!state_->csv) {
    // The separator of the first line that is not blank.
    TESSALINE_ASSIGN_OR_RETURN(auto first, skip_blank_csv_lines(reader, state_->separator));
    state_->csv.emplace(first.separator, first.line);
  }
  auto& csv = *state_->csv;
  while (true) {
    // A local copy: the reader's own position moves only once a whole record is read, so an
    // unfinished one is tried again from its start.
    std::size_t position = reader.position;
    TESSALINE_ASSIGN_OR_RETURN(bool read, csv.next(reader.buffer(), position, reader.at_end(), &record));
    if (read) {
      auto taken = reader.buffer().substr(reader.position, position - reader.position);
      if (taken.size() - (taken.ends_with('\n') ? 1 : 0) > MAX_RECORD_BYTES)
        return std::unexpected(too_long("行", csv.record_line()));
      reader.position = position;
      if (record.blank()) continue;
      state_->any = true;
      return true;
    }
    if (reader.at_end()) {
      if (!state_->any) return std::unexpected(csv_empty_error());
      return false;
    }
    // Keeps an unfinished record, such as one with an unclosed quote, from drawing in more text
    // once it is past the limit.
    if (reader.buffer().size() - reader.position > MAX_RECORD_BYTES) return std::unexpected(too_long("行", csv.line()));
    TESSALINE_RETURN_IF_ERROR(reader.more());
  }
}

std::uint64_t CsvRecordStream::line() const { return state_->csv ? state_->csv->record_line() : 0; }
char CsvRecordStream::separator() const {
  // Before the first record is asked for, this is the separator given, or a comma.
  return state_->csv ? state_->csv->separator() : state_->separator.value_or(',');
}

Status CsvRecordStream::rewind() {
  TESSALINE_RETURN_IF_ERROR(state_->reader->rewind());
  // Dropping the CsvReader makes next find the separator and count the lines anew.
  state_->csv.reset();
  state_->any = false;
  return {};
}
}  // namespace tessaline::services::data_write
