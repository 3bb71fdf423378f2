/*
 * Keeps offers by download address and the paths of packages in memory for the life of the
 * process, both behind one mutex, so a restarted process knows neither.
 */
#include "updater/update_state.hpp"

#include <map>
#include <mutex>
#include <set>

namespace tessaline::updater {
namespace {

struct UpdateState {
  std::mutex mutex;
  std::map<std::string, Offer> offers;
  std::set<std::filesystem::path> packages;
};

UpdateState& state() {
  static UpdateState instance;
  return instance;
}

}  // namespace

void offer_download(const std::string& url, Offer offer) {
  std::lock_guard lock(state().mutex);
  state().offers[url] = std::move(offer);
}

std::optional<Offer> offered(const std::string& url) {
  std::lock_guard lock(state().mutex);
  auto found = state().offers.find(url);
  if (found == state().offers.end()) return std::nullopt;
  // Copied out under the lock, since a later offer for the same address replaces the entry.
  return found->second;
}

void remember_package(const std::filesystem::path& package) {
  std::lock_guard lock(state().mutex);
  // Normalised as text only, here and in the lookup: "a/./b" matches "a/b", but links are not
  // resolved.
  state().packages.insert(package.lexically_normal());
}

bool is_own_package(const std::filesystem::path& package) {
  std::lock_guard lock(state().mutex);
  return state().packages.contains(package.lexically_normal());
}

}  // namespace tessaline::updater
