// The arguments of an IPC call as the transports read them: the JSON body, then each parameter
// decoded from its key into the types that command bodies take.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "services/dashboard/dashboard_records.hpp"
#include "services/query/optimization_history.hpp"
#include "services/query/query_history.hpp"
#include "services/query/saved_queries.hpp"
#include "services/settings/app_settings.hpp"
#include "services/settings/user_preferences.hpp"
#include "services/workspace/workspace_tabs.hpp"
#include "utils/config.hpp"
#include "utils/json_decode.hpp"
#include "utils/record_fields.hpp"

namespace {

template <class P>
void decode(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return;
  auto found = args.find(key);
  if (found == args.end()) return;
  auto decoded = tessaline::utils::Decoder<P>::decode(*found);
  if (!decoded) tessaline::fuzz::require(!decoded.error().empty(), "a refused argument says why");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the browser endpoint and the window transport parse a call's body.
  auto args = nlohmann::json::parse(tessaline::fuzz::as_text(data, size), nullptr, false);
  if (args.is_discarded()) return 0;
  decode<std::string>(args, "connectionId");
  decode<std::optional<std::string>>(args, "database");
  decode<std::uint16_t>(args, "port");
  decode<std::uint64_t>(args, "limit");
  decode<std::int64_t>(args, "offset");
  decode<double>(args, "ratio");
  decode<bool>(args, "enabled");
  decode<std::vector<std::string>>(args, "ids");
  decode<tessaline::utils::ConnectionConfig>(args, "config");
  decode<tessaline::services::settings::UserPreferences>(args, "preferences");
  // The records that the dashboard, workspace, history and settings commands take.
  namespace services = tessaline::services;
  decode<services::settings::AppSettings>(args, "settings");
  decode<services::dashboard::CreateDashboardRequest>(args, "request");
  decode<services::dashboard::UpdateDashboardRequest>(args, "request");
  decode<services::dashboard::CreateWidgetRequest>(args, "request");
  decode<services::dashboard::UpdateWidgetRequest>(args, "request");
  decode<services::workspace::WorkspaceTab>(args, "tab");
  decode<services::query::SavedQuery>(args, "query");
  decode<services::query::QueryHistoryEntry>(args, "entry");
  decode<services::query::OptimizationHistoryEntry>(args, "entry");
  return 0;
}
