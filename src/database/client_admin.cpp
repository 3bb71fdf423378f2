/*
 * Passes database creation and removal to the kind's administration, and supplies the name check
 * that guards a drop. `drop_database` does not run that check itself; the kind's implementation
 * has to.
 */
#include "database/client_admin.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tessaline::database {

utils::Status exactly_one_listed(const std::vector<std::string>& listed, std::string_view wanted,
                                 std::string_view requested, std::string (*normalise)(const std::string&)) {
  // Only the listed names are normalised, so `wanted` must already be in that form; `requested`
  // serves the messages alone. If `normalise` strips "root.", a list of "root.a" and "a" matches
  // "a" twice and is refused as ambiguous.
  auto matches = std::ranges::count_if(
      listed, [&](const std::string& name) { return (normalise ? normalise(name) : name) == wanted; });
  if (matches == 0)
    return std::unexpected(utils::Error::not_found(fmt::format("数据库不存在: {}", requested))
                               .with_key("database_not_found", {std::string(requested)}));
  if (matches > 1)
    return std::unexpected(utils::Error::invalid_input(fmt::format("有 {} 个数据库名为 {}", matches, requested))
                               .with_key("database_name_ambiguous", {std::to_string(matches), std::string(requested)}));
  return {};
}

utils::Status create_database(const DatabaseClient& client, std::string_view name) {
  return client.administration().create_database(name);
}

utils::Status drop_database(const DatabaseClient& client, std::string_view name) {
  return client.administration().drop_database(name);
}

}  // namespace tessaline::database
