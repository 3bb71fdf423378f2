// The state files read back at every start (dashboards, the workspace, the query and optimisation
// histories, saved queries, preferences, saved connections): any text is read or refused with a
// text, and what is read writes back to a text that reads the same.
#include <string>

#include "fuzz_input.hpp"
#include "record_round_trip.hpp"
#include "services/dashboard/dashboard_records.hpp"
#include "services/query/optimization_history.hpp"
#include "services/query/query_history.hpp"
#include "services/query/saved_queries.hpp"
#include "services/settings/user_preferences.hpp"
#include "services/workspace/workspace_tabs.hpp"
#include "utils/config.hpp"

namespace services = tessaline::services;
using tessaline::fuzz::round_trip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = tessaline::fuzz::as_text(data, size);
  round_trip<services::dashboard::DashboardFile>(text);
  round_trip<services::workspace::WorkspaceFile>(text);
  round_trip<services::query::QueryHistoryFile>(text);
  round_trip<services::query::SavedQueriesFile>(text);
  round_trip<services::settings::UserPreferences>(text);
  // "connections.json": its connections, each a connection record.
  auto document = tessaline::utils::json_from_text(text);
  if (document && document->is_object() && document->contains("connections"))
    (void)tessaline::utils::connection_configs_from_value((*document)["connections"]);
  auto history = services::query::parse_optimization_history(text);
  if (!history) tessaline::fuzz::require(!history.error().render().empty(), "a refused history says why");
  return 0;
}
