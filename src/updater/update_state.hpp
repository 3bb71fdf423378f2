#pragma once
// What this process's release checks offered and its downloads produced. A download goes only to
// an address a check offered, and only a package that a download wrote may be handed to the
// installation: the page cannot name any other URL or file.
#include <filesystem>
#include <optional>
#include <string>

namespace tessaline::updater {

//! What the feed said of a download address it offered.
struct Offer {
  //! The authorities the feed was checked against.
  std::optional<std::string> ca_file;
  //! The package's digest as the feed gives it ("sha256:<hex>"), if it gives one.
  std::optional<std::string> digest;
};

//! Remembers a download address from the feed.
void offer_download(const std::string& url, Offer offer);
//! What a check of this process said of `url`; nullopt when none offered it.
std::optional<Offer> offered(const std::string& url);
void remember_package(const std::filesystem::path& package);
bool is_own_package(const std::filesystem::path& package);

}  // namespace tessaline::updater
