#include "updater/update_state.hpp"

#include <map>
#include <mutex>
#include <set>

namespace tessaline::updater {
namespace {

struct UpdateState {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>> offered;
  std::set<std::filesystem::path> packages;
};

UpdateState& state() {
  static UpdateState instance;
  return instance;
}

}  // namespace

void offer_download(const std::string& url, const std::optional<std::string>& ca_file) {
  std::lock_guard lock(state().mutex);
  state().offered[url] = ca_file;
}

bool was_offered(const std::string& url, std::optional<std::string>* ca_file) {
  std::lock_guard lock(state().mutex);
  auto found = state().offered.find(url);
  if (found == state().offered.end()) return false;
  if (ca_file != nullptr) *ca_file = found->second;
  return true;
}

void remember_package(const std::filesystem::path& package) {
  std::lock_guard lock(state().mutex);
  state().packages.insert(package.lexically_normal());
}

bool is_own_package(const std::filesystem::path& package) {
  std::lock_guard lock(state().mutex);
  return state().packages.contains(package.lexically_normal());
}

}  // namespace tessaline::updater
