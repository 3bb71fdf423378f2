#pragma once
// The front end compiled into the program: a table of Brotli-compressed files, and how a page
// request is answered from it.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessaline::app_context {

struct AssetEntry {
  std::string_view key;  //!< "/index.html", "/assets/js/index-1a2b3c4d.js", ...
  std::span<const unsigned char> compressed;
};

struct PageScriptHash {
  std::string_view key;
  std::string_view hash;  //!< "'sha256-...='"
};

struct EmbeddedAssets {
  std::span<const AssetEntry> entries;  //!< sorted by key, for an exact binary search
  std::span<const PageScriptHash> page_hashes;
  std::span<const std::string_view> global_hashes;
};

//! The program's own table; defined by the generated asset source (tests link a fixture).
const EmbeddedAssets& embedded_assets();

struct ServedAsset {
  std::string key;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  //!< set on every HTML answer
};

std::string_view content_type_for(std::string_view key);

//! Answers a request path (no query or fragment); unknown paths get the page itself.
//! Empty only when a stream does not decompress, which is a build defect.
std::optional<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view path, std::string_view policy);

}  // namespace tessaline::app_context
