#pragma once
// The access check of plugin calls and the scope matching that the plugins apply to their targets.
// Pure functions over the capability tables, so they are tested without a window.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/capabilities.hpp"
#include "shell/app_dirs.hpp"
#include "utils/error.hpp"

namespace tessaline::shell {

inline bool is_plugin_command(std::string_view name) { return name.starts_with(app_context::PLUGIN_PREFIX); }

//! What an admitted call hands its plugin: the command scopes of its grants.
struct PluginAdmission {
  std::vector<int> scope_ids;
};

//! `local_page`: the call comes from a page that this shell served itself. A refusal carries the
//! page's error text "Command {} not allowed by ACL".
utils::Result<PluginAdmission> check_plugin_call(std::string_view command, std::string_view window_label,
                                                 bool local_page);

//! '*' matches any run of characters (labels, URLs, one path level).
bool wildcard_match(std::string_view pattern, std::string_view text);

//! A URL against the URL entries of the lists (entries naming a directory variable are skipped).
bool url_admitted(std::string_view url, std::span<const std::string_view> allow,
                  std::span<const std::string_view> deny);

//! A real (symbolic links resolved) absolute path against the directory entries of the lists.
//! "*" stays within one level, "**" spans levels; a trailing "/**" needs at least one level below.
bool path_admitted(const std::filesystem::path& real_path, std::span<const std::string_view> allow,
                   std::span<const std::string_view> deny, const AppDirs& dirs);

//! Both lists of several scope tables, in order.
struct ScopeLists {
  std::vector<std::string_view> allow;
  std::vector<std::string_view> deny;
  void add(const app_context::ScopeTable& table);
};

}  // namespace tessaline::shell
