#pragma once
// What this process's release checks offered and its downloads produced. A download goes only to
// an address a check offered, and only a package that a download wrote may be handed to the
// installation: the page cannot name any other URL or file.
#include <filesystem>
#include <optional>
#include <string>

namespace tessaline::updater {

//! Remembers a download address from the feed, with the authorities the feed was checked against.
void offer_download(const std::string& url, const std::optional<std::string>& ca_file);
//! Whether a check of this process offered `url`; the feed's authorities in `ca_file`.
bool was_offered(const std::string& url, std::optional<std::string>* ca_file);
void remember_package(const std::filesystem::path& package);
bool is_own_package(const std::filesystem::path& package);

}  // namespace tessaline::updater
