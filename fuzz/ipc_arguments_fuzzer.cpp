// The arguments of an IPC call as the transports read them: the JSON body, then each parameter
// decoded from its key into the types that command bodies take.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "services/settings/user_preferences.hpp"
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
  return 0;
}
