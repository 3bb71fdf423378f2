/*
 * Guesses a content type from the extension of the last named component of a path. The path is cut
 * from its end down to a name, the text after the name's last dot is lowered, and a fixed table is
 * scanned for it. The contents of the object play no part, and no state is kept between calls. A
 * path without a known extension gives nullopt, which leaves the choice of a default to the
 * caller.
 */
#include <array>
#include <string_view>

#include "database/s3/s3_client.hpp"
#include "database/s3/s3_client_internal.hpp"

namespace tessaline::database::s3 {

namespace {

// The scan compares by exact equality with a lowered, dotless extension, so a row must be written
// the same way: "PNG" or ".png" here would never match.
struct MediaType {
  std::string_view extension;
  std::string_view type;
};

// The rows the page relies on, then common others.
constexpr std::array MEDIA_TYPES = {
    MediaType{"txt", "text/plain"},
    MediaType{"log", "text/plain"},
    MediaType{"csv", "text/csv"},
    MediaType{"tsv", "text/tab-separated-values"},
    MediaType{"json", "application/json"},
    MediaType{"xml", "text/xml"},
    MediaType{"html", "text/html"},
    MediaType{"htm", "text/html"},
    MediaType{"css", "text/css"},
    MediaType{"md", "text/markdown"},
    MediaType{"yaml", "text/x-yaml"},
    MediaType{"yml", "text/x-yaml"},
    MediaType{"toml", "text/x-toml"},
    MediaType{"sql", "application/x-sql"},
    MediaType{"png", "image/png"},
    MediaType{"jpg", "image/jpeg"},
    MediaType{"jpeg", "image/jpeg"},
    MediaType{"gif", "image/gif"},
    MediaType{"svg", "image/svg+xml"},
    MediaType{"webp", "image/webp"},
    MediaType{"ico", "image/x-icon"},
    MediaType{"pdf", "application/pdf"},
    MediaType{"zip", "application/zip"},
    MediaType{"gz", "application/gzip"},
    MediaType{"tar", "application/x-tar"},
    MediaType{"7z", "application/x-7z-compressed"},
    MediaType{"mp3", "audio/mpeg"},
    MediaType{"wav", "audio/wav"},
    MediaType{"mp4", "video/mp4"},
    MediaType{"wasm", "application/wasm"},
    MediaType{"parquet", "application/vnd.apache.parquet"},
    MediaType{"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    MediaType{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    MediaType{"bin", "application/octet-stream"},
    MediaType{"exe", "application/octet-stream"},
    MediaType{"js", "text/javascript"},
    MediaType{"mjs", "text/javascript"},
    MediaType{"bmp", "image/bmp"},
    MediaType{"tif", "image/tiff"},
    MediaType{"tiff", "image/tiff"},
    MediaType{"avif", "image/avif"},
    MediaType{"mov", "video/quicktime"},
    MediaType{"webm", "video/webm"},
    MediaType{"avi", "video/x-msvideo"},
    MediaType{"mkv", "video/x-matroska"},
    MediaType{"ogg", "audio/ogg"},
    MediaType{"flac", "audio/flac"},
    MediaType{"aac", "audio/aac"},
    MediaType{"m4a", "audio/mp4"},
    MediaType{"otf", "font/otf"},
    MediaType{"ttf", "font/ttf"},
    MediaType{"woff", "font/woff"},
    MediaType{"woff2", "font/woff2"},
    MediaType{"rtf", "application/rtf"},
    MediaType{"doc", "application/msword"},
    MediaType{"xls", "application/vnd.ms-excel"},
    MediaType{"xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},
    MediaType{"ppt", "application/vnd.ms-powerpoint"},
    MediaType{"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    MediaType{"bz2", "application/x-bzip2"},
    MediaType{"xz", "application/x-xz"},
    MediaType{"rar", "application/vnd.rar"},
    MediaType{"jar", "application/java-archive"},
};

}  // namespace

// For "logs/Report.CSV/" the empty component after the last slash is skipped, the name becomes
// "Report.CSV" and the answer is "text/csv". Only the last dot counts, so "a.tar.gz" is looked up
// as "gz".
std::optional<std::string> guess_content_type(std::string_view path) {
  std::string_view name;
  std::size_t end = path.size();
  while (end > 0) {
    // `end` is above 0 here, so `end - 1` can't wrap, and it keeps the separator already passed
    // out of the search.
    auto start = path.find_last_of("/\\", end - 1);
    auto begin = start == std::string_view::npos ? 0 : start + 1;
    auto component = path.substr(begin, end - begin);
    end = start == std::string_view::npos ? 0 : start;
    // "a/b.txt/./" still yields "b.txt": the empty component and the "." are stepped over.
    if (component.empty() || component == ".") continue;
    name = component;
    break;
  }
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".json" has no type.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  auto extension = client_detail::ascii_lower(name.substr(dot + 1));
  if (extension.empty()) return std::nullopt;
  // The first matching row wins, so a second row for the same extension would have no effect.
  for (const auto& row : MEDIA_TYPES)
    if (row.extension == extension) return client_detail::ascii_lower(row.type);
  return std::nullopt;
}

}  // namespace tessaline::database::s3
