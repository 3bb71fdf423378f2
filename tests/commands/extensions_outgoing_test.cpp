// The extension commands' outgoing calls against loopback receivers: the integration test and
// webhook deliveries, their limits, their signatures and what their logs show.
#include "commands/extensions_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace extensions_tests;

// The id is fixed, so creating a second record replaces the first. The record is disabled, yet the
// connection test still sends its request.
json integration(const std::string& endpoint, json auth, json headers = json::object()) {
  return {{"id", "i1"},
          {"name", "api"},
          {"integration_type", "rest"},
          {"endpoint", endpoint},
          {"authentication", std::move(auth)},
          {"headers", std::move(headers)},
          {"enabled", false}};
}

TEST_F(ExtensionsTest, IntegrationTestSendsTheSchemeHeaderAndMasksTheList) {
  // The byte 0xE9 is é in Latin-1 and is not valid UTF-8 on its own. The answer can only read
  // "café" if the body is converted using the charset in Content-Type.
  StubHttpServer server([](const StubRequest&) {
    return answer(401, "caf\xe9", {{"Content-Type", "text/plain; charset=iso-8859-1"}});
  });
  auto url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api";
  auto basic = json{{"auth_type", "basic"}, {"credentials", {{"username", "user"}, {"password", "pass"}}}};
  auto tested = ipc.call("test_api_integration", {{"integration", integration(url, basic, {{"X-Api-Key", "k1"}})}});
  // A 401 is still an answer: the call resolves with the status, and success is false.
  EXPECT_EQ(tested.text, R"({"body":"café","status":401,"success":false})");
  ASSERT_EQ(server.requests().size(), 1u);
  // The value is the Base64 form of "user:pass".
  EXPECT_EQ(server.requests()[0].header("authorization"), "Basic dXNlcjpwYXNz");
  EXPECT_EQ(server.requests()[0].header("x-api-key"), "k1");

  // No scheme header without everything it reads, or with another spelling.
  for (const json& auth : {json{{"auth_type", "Basic"}, {"credentials", {{"username", "u"}, {"password", "p"}}}},
                           json{{"auth_type", "basic"}, {"credentials", {{"username", "u"}}}},
                           json{{"auth_type", "bearer"}, {"credentials", json::object()}}}) {
    ASSERT_TRUE(ipc.call("test_api_integration", {{"integration", integration(url, auth)}}).resolved);
    // The stub gives an empty string for a header that was not sent, so this asserts absence. The
    // scheme name is case-sensitive, and basic needs both username and password.
    EXPECT_EQ(server.requests().back().header("authorization"), "") << auth.dump();
  }

  // Created in spite of the 401, listed with its secrets masked; sent back masked, it still works.
  auto bearer = json{{"auth_type", "bearer"}, {"credentials", {{"token", "t0ken"}}}};
  // One header name suggests a secret and the other does not, which shows that masking is chosen
  // per header.
  auto record = integration(url, bearer, {{"X-Auth-Token", "h3ader"}, {"Accept", "text/plain"}});
  EXPECT_EQ(ipc.call("create_api_integration", {{"integration", record}}).text, "\"i1\"");
  auto listed = ipc.value("get_api_integrations");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["authentication"]["credentials"]["token"], "********");
  EXPECT_EQ(listed[0]["headers"]["X-Auth-Token"], "********");
  EXPECT_EQ(listed[0]["headers"]["Accept"], "text/plain");
  // Searching the raw answer catches a secret in whatever field it might appear, not just in the
  // two checked above.
  auto text = ipc.call("get_api_integrations").text;
  EXPECT_EQ(text.find("t0ken"), std::string::npos);
  EXPECT_EQ(text.find("h3ader"), std::string::npos);
  // The masks stand for the stored values here because the record is otherwise unchanged; the
  // receiver must see the real token and header, not asterisks.
  ASSERT_TRUE(ipc.call("test_api_integration", {{"integration", listed[0]}}).resolved);
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer t0ken");
  EXPECT_EQ(server.requests().back().header("x-auth-token"), "h3ader");

  EXPECT_EQ(ipc.call("toggle_api_integration", {{"integrationId", "nope"}, {"enabled", true}}).text, "API 集成不存在");
}

// Declared ahead because the next test needs it before its definition further down.
json webhook(const std::string& url, json secret);

// A mask is exchanged for the stored secret only while the endpoint, authentication and headers
// are as they were stored. Otherwise a caller who has seen only the masked list could have the
// secrets sent to a receiver of their choice.
TEST_F(ExtensionsTest, StoredSecretsGoOnlyWhereTheyWereStoredFor) {
  StubHttpServer stored_at([](const StubRequest&) { return answer(200); });
  StubHttpServer elsewhere([](const StubRequest&) { return answer(200); });
  auto home = "http://127.0.0.1:" + std::to_string(stored_at.port()) + "/api";
  auto other = "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/api";
  auto basic = json{{"auth_type", "basic"}, {"credentials", {{"username", "u"}, {"password", "pa55"}}}};
  ASSERT_EQ(
      ipc.call("create_api_integration", {{"integration", integration(home, basic, {{"X-Api-Key", "k3y"}})}}).text,
      "\"i1\"");
  // Taken once and kept const, so each row starts from the same masked record and changes only its
  // own copy.
  const json listed = ipc.value("get_api_integrations")[0];
  ASSERT_EQ(listed["authentication"]["credentials"]["password"], "********");
  ASSERT_EQ(listed["headers"]["X-Api-Key"], "********");

  struct Row {
    std::string name;
    std::function<void(json&)> change;
    // The server that the changed record points to. Rows share two servers, so requests pile up on
    // them from row to row.
    const StubHttpServer& receiver;
    std::string authorization;  // what the receiver must see
    std::string key;
  };
  // The first value is Base64 for "u:pa55" and the one in the last row is for "u:n3w". Empty
  // strings mean that the header must not arrive at all. A new name alone keeps the secrets, while
  // a new path on the same host already loses them.
  const Row rows[] = {
      {"as listed", [](json&) {}, stored_at, "Basic dTpwYTU1", "k3y"},
      {"renamed only", [](json& record) { record["name"] = "renamed"; }, stored_at, "Basic dTpwYTU1", "k3y"},
      {"another endpoint", [&](json& record) { record["endpoint"] = other; }, elsewhere, "", ""},
      {"another path", [&](json& record) { record["endpoint"] = home + "/echo"; }, stored_at, "", ""},
      {"another scheme",
       [](json& record) {
         // The mask sits under a key for which nothing was stored, so there is no value to put in
         // its place.
         record["authentication"] = {{"auth_type", "bearer"}, {"credentials", {{"token", "********"}}}};
       },
       stored_at, "", ""},
      {"the password moved to a token",
       [](json& record) {
         record["authentication"] = {{"auth_type", "bearer"}, {"credentials", {{"password", "********"}}}};
       },
       stored_at, "", ""},
      {"another header", [](json& record) { record["headers"]["X-Echo"] = "1"; }, stored_at, "", ""},
      {"a header renamed",
       [](json& record) {
         // If the mask were filled in under the new name, a receiver that repeats X-Echo could
         // reveal the stored key.
         record["headers"] = {{"X-Echo", "********"}};
       },
       stored_at, "", ""},
      {"secrets of its own",
       [&](json& record) {
         // Real values typed in by the caller are not masks and belong to the new endpoint, so
         // they are sent as given.
         record["endpoint"] = other;
         record["authentication"]["credentials"]["password"] = "n3w";
         record["headers"]["X-Api-Key"] = "n3wk3y";
       },
       elsewhere, "Basic dTpuM3c=", "n3wk3y"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    json record = listed;
    row.change(record);
    // Counted before the call, because earlier rows may have left requests on the same server.
    auto seen_before = row.receiver.requests().size();
    ASSERT_TRUE(ipc.call("test_api_integration", {{"integration", record}}).resolved);
    auto seen = row.receiver.requests();
    // Exactly one new request must exist before back() is read; otherwise the checks would look at
    // an earlier row's request.
    ASSERT_EQ(seen.size(), seen_before + 1);
    EXPECT_EQ(seen.back().header("authorization"), row.authorization);
    EXPECT_EQ(seen.back().header("x-api-key"), row.key);
  }

  // Saved for another endpoint, the record keeps none of the stored secrets; the list stays masked.
  json moved = listed;
  moved["endpoint"] = other;
  // Creating also runs the connection test, so this call sends a request to the new endpoint, and
  // that request must carry no credentials either.
  ASSERT_EQ(ipc.call("create_api_integration", {{"integration", moved}}).text, "\"i1\"");
  EXPECT_EQ(elsewhere.requests().back().header("authorization"), "");
  auto text = ipc.call("get_api_integrations").text;
  // The username was listed in clear and stays. The password was still a mask, so its key is
  // dropped rather than saved as asterisks.
  EXPECT_EQ(ipc.value("get_api_integrations")[0]["authentication"]["credentials"], json({{"username", "u"}}));
  EXPECT_EQ(text.find("pa55"), std::string::npos);
  EXPECT_EQ(text.find("k3y"), std::string::npos);

  // A webhook saved back for another URL is not signed with the stored secret.
  StubHttpServer hook_home([](const StubRequest&) { return answer(200); });
  StubHttpServer hook_other([](const StubRequest&) { return answer(200); });
  ASSERT_TRUE(ipc.call("create_webhook",
                       {{"webhook", webhook("http://127.0.0.1:" + std::to_string(hook_home.port()) + "/", "s3cret")}})
                  .resolved);
  // The listed hook has both its secret and X-Token masked. With the new URL, both are lost, as
  // the empty headers and the null secret below show.
  json hook = ipc.value("get_webhooks")[0];
  hook["url"] = "http://127.0.0.1:" + std::to_string(hook_other.port()) + "/";
  ASSERT_TRUE(ipc.call("create_webhook", {{"webhook", hook}}).resolved);
  ASSERT_EQ(ipc.call("trigger_webhook", {{"webhookId", "w1"}, {"event", "query_completed"}, {"payload", nullptr}}).text,
            "null");
  ASSERT_EQ(hook_other.requests().size(), 1u);
  EXPECT_EQ(hook_other.requests()[0].header("x-webhook-signature"), "");
  EXPECT_EQ(hook_other.requests()[0].header("x-token"), "");
  EXPECT_EQ(ipc.value("get_webhooks")[0]["secret"], nullptr);
}

// Covers the ways in which an outgoing call must end early: a redirect, an unusable or closed
// endpoint, an oversized body and a receiver that stays silent.
TEST_F(ExtensionsTest, IntegrationTestIsBoundedAndKeepsCredentialsOnItsHost) {
  // Listens only to prove that nothing reaches it; the redirect below points here.
  StubHttpServer other([](const StubRequest&) { return answer(200, "stolen"); });
  StubHttpServer redirecting([&](const StubRequest&) {
    return answer(302, "", {{"Location", "http://127.0.0.1:" + std::to_string(other.port()) + "/"}});
  });
  auto bearer = json{{"auth_type", "bearer"}, {"credentials", {{"token", "secret"}}}};
  auto redirected =
      ipc.value("test_api_integration",
                {{"integration", integration("http://127.0.0.1:" + std::to_string(redirecting.port()) + "/", bearer)}});
  // The redirect itself is reported as the result, and 302 does not count as success.
  EXPECT_EQ(redirected["status"], 302);
  EXPECT_EQ(redirected["success"], false);
  EXPECT_TRUE(other.requests().empty()) << "the redirect was followed with the credentials";

  // Only http and https; an unreachable endpoint fails and stores nothing.
  for (const std::string& endpoint : {std::string("file:///etc/passwd"), std::string("not a url"),
                                      "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/"}) {
    EXPECT_THAT(ipc.call("test_api_integration", {{"integration", integration(endpoint, bearer)}}).text,
                StartsWith("API 连接测试失败: "))
        << endpoint;
    // Create refuses when no answer comes back at all, unlike the 401 case, where an answer came
    // and the record was stored.
    EXPECT_THAT(ipc.call("create_api_integration", {{"integration", integration(endpoint, bearer)}}).text,
                StartsWith("API 连接测试失败: "));
  }
  EXPECT_EQ(ipc.call("get_api_integrations").text, "[]");

  // A 10 MB answer is not read whole.
  StubHttpServer huge([](const StubRequest&) { return answer(200, std::string(10 << 20, 'x')); });
  EXPECT_THAT(ipc.call("test_api_integration",
                       {{"integration", integration("http://127.0.0.1:" + std::to_string(huge.port()) + "/", bearer)}})
                  .text,
              StartsWith("API 连接测试失败: the answer is larger than 1048576 bytes"));

  // A receiver that never answers hits the time limit.
  services::extensions::set_outgoing_limits(
      OutgoingLimits{.connect_timeout = std::chrono::milliseconds(500), .timeout = std::chrono::milliseconds(800)});
  // Accepts the request without replying, so it is the overall timeout of 800 ms that has to end
  // the call, not the connect timeout.
  StubHttpServer stalled([](const StubRequest&) { return silence(); });
  auto started = std::chrono::steady_clock::now();
  EXPECT_THAT(
      ipc.call("test_api_integration",
               {{"integration", integration("http://127.0.0.1:" + std::to_string(stalled.port()) + "/", bearer)}})
          .text,
      StartsWith("API 连接测试失败: "));
  // The bound is far above 800 ms to tolerate a slow machine, yet low enough to expose a call that
  // ignores the shortened limits.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The id is fixed at "w1", so a later create replaces the hook. The policy asks for 3 retries,
// which the delivery test uses to show that one trigger still makes one attempt.
json webhook(const std::string& url, json secret) {
  json record = {{"id", "w1"},
                 {"name", "hook"},
                 {"url", url},
                 {"events", {"query_completed"}},
                 {"headers", {{"X-Token", "abc"}}},
                 {"enabled", true},
                 {"retry_policy", {{"max_retries", 3}, {"backoff_multiplier", 1.5}, {"max_backoff_time", 60}}}};
  // A discarded value leaves the key out altogether, while null and "" are sent as they are;
  // callers use this to tell a missing secret from an empty one.
  if (!secret.is_discarded()) record["secret"] = std::move(secret);
  return record;
}

TEST_F(ExtensionsTest, WebhookDeliveryIsSignedWithHmacAndListsMaskTheSecret) {
  // The stub captures this by reference, so changing it later alters the replies of the same
  // running server.
  int status = 200;
  StubHttpServer receiver([&](const StubRequest&) { return answer(status); });
  auto url = "http://127.0.0.1:" + std::to_string(receiver.port()) + "/hook?key=abc";
  ASSERT_EQ(ipc.call("create_webhook", {{"webhook", webhook(url, "s3cret")}}).text, "\"w1\"");
  // The payload is given as b, a; the body below must have a first, since json orders its keys.
  json fire = {{"webhookId", "w1"}, {"event", "query_completed"}, {"payload", {{"b", 1}, {"a", 2}}}};
  EXPECT_EQ(ipc.call("trigger_webhook", fire).text, "null");
  // One request after a create and a trigger shows that creating a webhook, unlike creating an
  // integration, contacts nobody.
  ASSERT_EQ(receiver.requests().size(), 1u);
  auto seen = receiver.requests()[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("content-type"), "application/json");
  EXPECT_EQ(seen.header("x-token"), "abc");
  // The whole body must match, so an extra key would fail. The timestamp is in UTC and its
  // fraction may have 0, 3, 6 or 9 digits.
  EXPECT_TRUE(std::regex_match(
      seen.body,
      std::regex(
          R"(\{"data":\{"a":2,"b":1\},"event":"query_completed","timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?Z"\})")))
      << seen.body;
  // Computed over the bytes as received. Serialising the payload again would not do, because the
  // timestamp inside the body is chosen at delivery.
  EXPECT_EQ(seen.header("x-webhook-signature"), "sha256=" + hmac_hex("s3cret", seen.body));

  auto listed = ipc.value("get_webhooks");
  EXPECT_EQ(listed[0]["secret"], "********");
  EXPECT_EQ(listed[0]["headers"]["X-Token"], "********");
  // Saved back as listed, the webhook keeps its secret.
  ASSERT_TRUE(ipc.call("create_webhook", {{"webhook", listed[0]}}).resolved);
  ASSERT_EQ(ipc.call("trigger_webhook", fire).text, "null");
  // The second delivery has its own timestamp, so the expected signature is worked out from its
  // own body.
  EXPECT_EQ(receiver.requests().back().header("x-webhook-signature"),
            "sha256=" + hmac_hex("s3cret", receiver.requests().back().body));
  EXPECT_EQ(receiver.requests().back().header("x-token"), "abc");

  // An empty or missing secret signs nothing; a configured Content-Type stays.
  for (const json& secret : {json(""), json(nullptr), json(json::value_t::discarded)}) {
    auto record = webhook(url, secret);
    // The lower-case spelling checks that a configured type is recognised whatever its case and is
    // not overridden by application/json. This also replaces the X-Token header.
    record["headers"] = {{"content-type", "text/plain"}};
    ASSERT_TRUE(ipc.call("create_webhook", {{"webhook", record}}).resolved);
    ASSERT_EQ(ipc.call("trigger_webhook", fire).text, "null");
    // No header is expected here, rather than an HMAC made with an empty key.
    EXPECT_EQ(receiver.requests().back().header("x-webhook-signature"), "");
    EXPECT_EQ(receiver.requests().back().header("content-type"), "text/plain");
  }
  EXPECT_EQ(ipc.value("get_webhooks")[0]["secret"], nullptr);

  // What sends nothing says so.
  auto count = receiver.requests().size();
  // An unknown id, an event in another case and a disabled hook answer false instead of an error,
  // and the count below proves that nothing was sent. Toggling an unknown id, by contrast, is an
  // error.
  EXPECT_EQ(
      ipc.call("trigger_webhook", {{"webhookId", "nope"}, {"event", "query_completed"}, {"payload", nullptr}}).text,
      "false");
  EXPECT_EQ(ipc.call("trigger_webhook", {{"webhookId", "w1"}, {"event", "Query_Completed"}, {"payload", nullptr}}).text,
            "false");
  EXPECT_EQ(ipc.call("toggle_webhook", {{"webhookId", "w1"}, {"enabled", false}}).text, "null");
  EXPECT_EQ(ipc.call("trigger_webhook", fire).text, "false");
  EXPECT_EQ(receiver.requests().size(), count);
  EXPECT_EQ(ipc.call("toggle_webhook", {{"webhookId", "nope"}, {"enabled", false}}).text, "Webhook 不存在");
  // Without this the hook would stay disabled and the rows below would all answer false.
  ASSERT_EQ(ipc.call("toggle_webhook", {{"webhookId", "w1"}, {"enabled", true}}).text, "null");

  // One attempt per trigger, whatever the retry policy; statuses outside 2xx fail.
  const std::pair<int, std::string> rows[] = {{299, "null"},
                                              {599, "Webhook 发送失败: 599 <unknown status code>"},
                                              {300, "Webhook 发送失败: 300 Multiple Choices"},
                                              {404, "Webhook 发送失败: 404 Not Found"},
                                              {500, "Webhook 发送失败: 500 Internal Server Error"}};
  // 299 and 300 sit on either side of the upper success limit. 599 has no standard reason phrase,
  // so its text uses a placeholder.
  for (const auto& [code, text] : rows) {
    status = code;
    count = receiver.requests().size();
    EXPECT_EQ(ipc.call("trigger_webhook", fire).text, text);
    // Exactly one more request, although the hook's policy allows 3 retries.
    EXPECT_EQ(receiver.requests().size(), count + 1);
  }
}

// These failures produce no status, so their prefix differs from the one used when a receiver
// answers outside 2xx.
TEST_F(ExtensionsTest, WebhookSendsOnlyOverHttpWithinItsLimits) {
  auto record = webhook("ftp://127.0.0.1/x", "k");
  // The scheme is not checked on saving; the ftp URL is refused when the hook is triggered.
  ASSERT_TRUE(ipc.call("create_webhook", {{"webhook", record}}).resolved);
  json fire = {{"webhookId", "w1"}, {"event", "query_completed"}, {"payload", nullptr}};
  EXPECT_THAT(ipc.call("trigger_webhook", fire).text, StartsWith("Webhook 发送错误: "));

  services::extensions::set_outgoing_limits(
      OutgoingLimits{.connect_timeout = std::chrono::milliseconds(500), .timeout = std::chrono::milliseconds(800)});
  StubHttpServer stalled([](const StubRequest&) { return silence(); });
  // Replaces the ftp hook under the same id, so the same fire arguments now reach the stalled
  // receiver.
  ASSERT_TRUE(ipc.call("create_webhook",
                       {{"webhook", webhook("http://127.0.0.1:" + std::to_string(stalled.port()) + "/", "k")}})
                  .resolved);
  auto started = std::chrono::steady_clock::now();
  EXPECT_THAT(ipc.call("trigger_webhook", fire).text, StartsWith("Webhook 发送错误: "));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Uses its own harness rather than the fixture, because it needs handles to the stores to break
// their locks from outside the commands.
TEST(ExtensionsLockTest, ABrokenStoreLockFailsEveryCommandOfThatStore) {
  testing::LogCapture log("Tessaline::commands::extensions=error");
  testing::IpcHarness ipc;
  auto plugins = ipc.manage(std::make_shared<services::extensions::PluginStorage>());
  auto apis = ipc.manage(std::make_shared<services::extensions::ApiStorage>());
  auto webhooks = ipc.manage(std::make_shared<services::extensions::WebhookStorage>());
  auto rules = ipc.manage(std::make_shared<services::extensions::AutomationStorage>());
  // The exception unwinds the scope while the guard is held, and that leaves the lock broken for
  // later users. It is caught here so the test can go on to the commands.
  auto break_lock = [](auto& store) {
    try {
      auto held = store.records.lock();
      throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
  };
  break_lock(*plugins);
  break_lock(*apis);
  break_lock(*webhooks);
  break_lock(*rules);
  // The caller gets one general message for all four stores; which store failed is told only by
  // the prefix of the log line.
  const std::pair<std::string, std::string> rows[] = {
      {"get_installed_plugins", "获取插件存储锁失败: "},
      {"get_api_integrations", "获取 API 集成存储锁失败: "},
      {"get_webhooks", "获取 Webhook 存储锁失败: "},
      {"get_automation_rules", "获取自动化存储锁失败: "},
  };
  for (const auto& [command, record] : rows) {
    EXPECT_EQ(ipc.call(command).text, "存储访问失败") << command;
    auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const std::string& line) {
      return line.starts_with("ERROR Tessaline::commands::extensions: " + record);
    })) << command;
  }
  // Neither id was ever stored, yet the answer is the access failure and not a missing record: the
  // lock is taken before the lookup.
  EXPECT_EQ(ipc.call("toggle_plugin", {{"pluginId", "p"}, {"enabled", true}}).text, "存储访问失败");
  EXPECT_EQ(ipc.call("execute_automation_rule", {{"ruleId", "r"}, {"context", nullptr}}).text, "存储访问失败");
}

TEST(ExtensionsLogTest, WebhookLogsCarryOnlySchemeAndHost) {
  // Captured at info level, since the success line is itself an info record and would be missing
  // at error level.
  testing::LogCapture log("Tessaline::commands::extensions=info");
  testing::IpcHarness ipc;
  ipc.manage(std::make_shared<services::extensions::WebhookStorage>());
  StubHttpServer receiver([](const StubRequest&) { return answer(204); });
  auto base = "http://127.0.0.1:" + std::to_string(receiver.port());
  // Webhook URLs often carry their credential in the path, so the path here holds a marker to
  // search the log for.
  ASSERT_TRUE(ipc.call("create_webhook", {{"webhook", webhook(base + "/services/T0/B1/s3cretpath", "k")}}).resolved);
  ASSERT_EQ(ipc.call("trigger_webhook", {{"webhookId", "w1"}, {"event", "query_completed"}, {"payload", nullptr}}).text,
            "null");
  EXPECT_THAT(log.records(), Contains("INFO Tessaline::commands::extensions: Webhook 发送成功: " + base));
  // Searches the entire captured text, so lines written by create are covered as well as those of
  // the trigger.
  EXPECT_THAT(log.text(), Not(HasSubstr("s3cretpath")));
}

TEST(ExtensionsOutgoingTest, SignatureIsHmacSha256AndLogsShowOnlySchemeAndHost) {
  // RFC 4231-style known answer.
  EXPECT_EQ(services::extensions::webhook_signature("The quick brown fox jumps over the lazy dog", "key"),
            "sha256=f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  // User, password, path and query are dropped. The port stays, as part of naming the host.
  EXPECT_EQ(services::extensions::redact_url("https://user:pw@hooks.example.com:8443/services/T0/B1?x=y"),
            "https://hooks.example.com:8443");
  // Input that cannot be parsed is replaced by a fixed text and not echoed, since it might still
  // contain a secret.
  EXPECT_EQ(services::extensions::redact_url("not a url"), "<invalid URL>");
}

}  // namespace
}  // namespace tessaline::commands
