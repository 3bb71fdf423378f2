#pragma once
// A statement sent straight to a 1.x server's own HTTP API, to set up and check what a command did.
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "utils/http_client.hpp"
#include "utils/json_fwd.hpp"

namespace tessaline::testing {

//! The server's answer to `statement` (run in `database` when one is named, with `login` when
//! given), parsed; null when it could not be sent. An error status fails the test.
inline utils::Json influx1_statement(const std::string& base_url, const std::string& statement,
                                     const std::string& database = "",
                                     std::optional<utils::BasicCredentials> login = std::nullopt) {
  auto http = utils::HttpClient::build({}).value();
  std::string body = "q=" + utils::percent_encode(statement);
  if (!database.empty()) body += "&db=" + utils::percent_encode(database);
  utils::HttpRequest request{.method = utils::HttpMethod::Post, .url = base_url + "/query"};
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = body;
  request.basic_auth = std::move(login);
  auto response = http.send(request);
  EXPECT_TRUE(response && response->is_success()) << statement;
  return response ? utils::Json::parse(response->body, nullptr, false) : utils::Json();
}

}  // namespace tessaline::testing
