#pragma once
// The import sources read from a text or a file, one format each.
#include <memory>

#include "services/data_write/formats.hpp"
#include "services/data_write/import_reading.hpp"

namespace tessaline::services::data_write {

std::unique_ptr<ImportSource> csv_source(std::unique_ptr<TextReader> reader, SourceOptions options);
std::unique_ptr<ImportSource> json_source(std::unique_ptr<TextReader> reader, SourceOptions options);
std::unique_ptr<ImportSource> line_protocol_source(std::unique_ptr<TextReader> reader, SourceOptions options);

}  // namespace tessaline::services::data_write
