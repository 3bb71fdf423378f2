#pragma once
// The sources of an import's lines: rows handed over with their column mappings, or a file read
// piece by piece (CSV, a JSON array of objects, or line protocol), never held whole.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/data_write/batch_write.hpp"
#include "services/data_write/converters.hpp"

namespace tessaline::services::data_write {

enum class FileFormat { Csv, Json, LineProtocol };

//! "csv", "json" or "line_protocol"; none for anything else.
std::optional<FileFormat> parse_file_format(std::string_view text);

//! The rows by their mappings; the source reads them in place (they must outlive it).
std::unique_ptr<LineSource> rows_source(const std::vector<std::vector<nlohmann::json>>& rows,
                                        const std::vector<FieldMapping>& mappings, std::string measurement,
                                        Precision unit);

//! A file. CSV with a header row (or without: columns "field0", "field1", ...) is converted by
//! `mappings` when any are given, else cell by cell as `parse_csv_points` does; JSON as
//! `json_object_to_point`; line protocol is sent as it stands (its times in the write's precision).
//! Fails with "读取文件失败: {}" when the file cannot be opened.
utils::Result<std::unique_ptr<LineSource>> file_source(const std::filesystem::path& path, FileFormat format,
                                                       std::string measurement, Precision unit, bool has_header,
                                                       std::vector<FieldMapping> mappings);

}  // namespace tessaline::services::data_write
