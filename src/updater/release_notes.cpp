// Release notes shipped with the program: "docs/release-notes/*.md" under the resource folder or
// the data folder, never the current directory (a planted file there would reach the page).
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "updater/updater.hpp"
#include "utils/paths.hpp"
#include "utils/utf8.hpp"

namespace tessaline::updater {

namespace fs = std::filesystem;
using utils::Error;

namespace {

constexpr std::string_view NOTES_DIR = "docs/release-notes";

bool is_notes_name(const std::string& name) {
  return name.size() > 3 && name.ends_with(".md") && utils::valid_utf8_prefix(name) == name.size();
}

}  // namespace

std::vector<fs::path> release_notes_roots() {
  std::vector<fs::path> roots;
  std::error_code error;
  auto executable = fs::read_symlink("/proc/self/exe", error);
  // "<prefix>/bin/tessaline" installed, "<source>/build/tessaline" in a build folder: both find
  // "<prefix>/share/tessaline".
  if (!error) roots.push_back((executable.parent_path().parent_path() / "share" / "tessaline").lexically_normal());
  if (auto data = utils::data_dir()) roots.push_back(*data);
  return roots;
}

std::vector<std::string> list_release_notes_files(std::span<const fs::path> roots) {
  for (const auto& root : roots) {
    std::error_code error;
    fs::path dir = root / NOTES_DIR;
    if (!fs::exists(dir, error)) continue;
    std::vector<std::string> names;
    fs::directory_iterator entries(dir, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      std::error_code entry_error;
      if (!fs::is_regular_file(entries->path(), entry_error)) continue;
      std::string name = entries->path().filename().string();
      if (is_notes_name(name)) names.push_back(std::move(name));
    }
    if (names.empty()) continue;
    std::sort(names.begin(), names.end());
    return names;
  }
  return {};
}

utils::Result<std::string> read_release_notes_file(std::span<const fs::path> roots, std::string_view path) {
  auto not_found = [&] {
    return std::unexpected(Error(fmt::format("Release notes file not found: {}", path), utils::ErrorKind::NotFound)
                               .with_key("release_notes_missing", {std::string(path)}));
  };

  fs::path relative(path);
  if (path.empty() || relative.has_root_path() || relative.has_root_name()) return not_found();
  for (const auto& part : relative)
    if (part == "..") return not_found();
  for (const auto& root : roots) {
    std::error_code error;
    fs::path candidate = root / relative;
    if (!fs::exists(candidate, error) || !fs::is_regular_file(candidate, error)) continue;
    std::ifstream file(candidate, std::ios::binary);
    if (!file) continue;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || utils::valid_utf8_prefix(text) != text.size()) continue;
    return text;
  }
  return not_found();
}

}  // namespace tessaline::updater
