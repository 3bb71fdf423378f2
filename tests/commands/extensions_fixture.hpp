/*
 * Registers empty plugin, API, webhook and automation stores with an IPC harness, so commands can
 * be called as the front end would call them. The builders supply the records to send and the
 * replies that a stub receiver gives back. Signatures are recomputed here with OpenSSL directly,
 * which keeps the expected value independent of the code under test. Stores must be managed before
 * a command that uses them is called.
 */
#pragma once
// The extension commands' tests: the IPC with the extension stores, plugin records and loopback
// receivers' answers.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <chrono>
#include <functional>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/extensions/extension_records.hpp"
#include "services/extensions/outgoing.hpp"
#include "support/ipc_harness.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_support.hpp"

// Their own namespace: a helper of the same name in another test file stays apart.
namespace tessaline::commands::extensions_tests {

using nlohmann::json;
using services::extensions::OutgoingLimits;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::StubHttpServer;
using testing::StubRequest;
using testing::StubResponse;

class ExtensionsTest : public ::testing::Test {
 protected:
  ExtensionsTest() {
    ipc.manage(std::make_shared<services::extensions::PluginStorage>());
    ipc.manage(std::make_shared<services::extensions::ApiStorage>());
    ipc.manage(std::make_shared<services::extensions::WebhookStorage>());
    ipc.manage(std::make_shared<services::extensions::AutomationStorage>());
  }
  // The limits are process-wide, so they are put back here, which also covers a test that leaves
  // early on a failed ASSERT.
  ~ExtensionsTest() override { services::extensions::set_outgoing_limits(OutgoingLimits{}); }

  testing::IpcHarness ipc;
};

// Keys are written out of order on purpose of comparison: json sorts them, so "a" is dumped before
// "b". The priority is the lowest 32-bit signed value.
inline json plugin(std::string id, json permissions = json::array()) {
  return {{"id", id},
          {"name", "P " + id},
          {"version", "1.0"},
          {"description", "d"},
          {"author", "a"},
          {"enabled", true},
          {"config", {{"b", 1}, {"a", {{"z", 1}, {"y", 2}}}}},
          {"permissions", std::move(permissions)},
          {"hooks", json::array({{{"event", "e"}, {"handler", "h"}, {"priority", -2147483648LL}}})}};
}

inline json permission(std::string type) { return {{"permission_type", type}, {"scope", "s"}, {"description", "d"}}; }

inline StubResponse answer(int status, std::string body = {},
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
  StubResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  return response;
}

inline StubResponse silence() {
  StubResponse response;
  response.never_answer = true;
  return response;
}

// SHA-256 sets length to 32, giving 64 lower-case digits. The zero padding matters: byte 10 must
// become "0a", not "a".
inline std::string hmac_hex(const std::string& key, const std::string& body) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(body.data()),
       body.size(), out.data(), &length);
  std::string hex;
  for (unsigned int index = 0; index < length; ++index) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", out[index]);
    hex += pair;
  }
  return hex;
}

}  // namespace tessaline::commands::extensions_tests
