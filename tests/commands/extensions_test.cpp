// The extension commands through the IPC: the four stores, their deletion by id, records that do
// not decode, automation rules and the templates.
#include "commands/extensions_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace extensions_tests;

// Installing under an id that is already stored replaces the record: after two installs of `p1`
// the list holds one entry, the one named `second`, with the permissions of the second call.
TEST_F(ExtensionsTest, PluginStoreInstallsTogglesAndUninstalls) {
  EXPECT_EQ(ipc.call("get_installed_plugins").text, "[]");
  EXPECT_EQ(ipc.call("install_plugin", {{"plugin", plugin("p1", {permission("file")})}}).text, "null");
  auto second = plugin("p1", json::array());
  second["name"] = "second";
  EXPECT_EQ(ipc.call("install_plugin", {{"plugin", second}}).text, "null");
  auto listed = ipc.call("get_installed_plugins").text;
  // The expected text runs to the closing bracket of the list, so a second entry would break the
  // match even though this is a prefix test. The keys inside `config` come back sorted at both
  // levels, and the priority is the smallest signed 32-bit value, kept without loss.
  EXPECT_THAT(listed, StartsWith(R"([{"id":"p1","name":"second","version":"1.0","description":"d","author":"a",)"
                                 R"("enabled":true,"config":{"a":{"y":2,"z":1},"b":1},"permissions":[],)"
                                 R"("hooks":[{"event":"e","handler":"h","priority":-2147483648}]}])"));

  // The first permission outside the four is named, and the store is left as it was.
  auto refused = ipc.call("install_plugin",
                          {{"plugin", plugin("p2", {permission("database"), permission("cloud"), permission("gpu")})}});
  // `database` is accepted, `cloud` is the first name refused, and `gpu` after it is not
  // mentioned.
  EXPECT_EQ(refused.text, "无效的权限类型: cloud");
  // Permission names are matched by case: `file` was accepted above, `File` is not.
  EXPECT_EQ(ipc.call("install_plugin", {{"plugin", plugin("p3", {permission("File")})}}).text, "无效的权限类型: File");
  // Comparing the whole text shows that neither `p2` nor `p3` was stored, and that `p1` did not
  // change.
  EXPECT_EQ(ipc.call("get_installed_plugins").text, listed);

  // `p1` is enabled already. Setting the state it has is answered like a real change, not as a
  // fault.
  EXPECT_EQ(ipc.call("toggle_plugin", {{"pluginId", "p1"}, {"enabled", true}}).text, "null");
  EXPECT_EQ(ipc.call("toggle_plugin", {{"pluginId", "p1"}, {"enabled", false}}).text, "null");
  EXPECT_EQ(ipc.value("get_installed_plugins")[0]["enabled"], false);
  EXPECT_EQ(ipc.call("toggle_plugin", {{"pluginId", "nope"}, {"enabled", true}}).text, "插件不存在");
  EXPECT_EQ(ipc.call("uninstall_plugin", {{"pluginId", "p1"}}).text, "null");
  // Uninstalling is not idempotent: the second call finds no record and gives the same text as
  // toggling an unknown id.
  EXPECT_EQ(ipc.call("uninstall_plugin", {{"pluginId", "p1"}}).text, "插件不存在");
}

TEST_F(ExtensionsTest, IntegrationsWebhooksAndRulesAreDeletedById) {
  // The integration points at a live local server that answers 200, so any request made to its
  // endpoint stays on this machine and succeeds. It has to stay in scope for as long as the
  // integration is in use.
  StubHttpServer endpoint([](const StubRequest&) { return answer(200); });
  json api = {{"id", "i1"},
              {"name", "api"},
              {"integration_type", "rest"},
              {"endpoint", "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/health"},
              {"authentication", {{"auth_type", "none"}, {"credentials", json::object()}}},
              {"headers", json::object()},
              {"enabled", true}};
  json rule = {{"id", "r1"},
               {"name", "n"},
               {"description", "d"},
               {"trigger", {{"trigger_type", "manual"}, {"config", json::object()}}},
               {"conditions", json::array()},
               {"actions", json::array()},
               {"enabled", true},
               {"execution_count", 0}};
  json hook = {{"id", "w1"},
               {"name", "hook"},
               {"url", "http://127.0.0.1:9/hook"},
               {"events", {"query_completed"}},
               {"headers", json::object()},
               {"enabled", true},
               {"retry_policy", {{"max_retries", 0}, {"backoff_multiplier", 1.0}, {"max_backoff_time", 0}}}};
  // The answer is the record's id as JSON text, hence the quotes inside the expected string. These
  // are assertions because each row below counts on its store holding exactly one record.
  ASSERT_EQ(ipc.call("create_api_integration", {{"integration", api}}).text, "\"i1\"");
  ASSERT_EQ(ipc.call("create_automation_rule", {{"rule", rule}}).text, "\"r1\"");
  ASSERT_EQ(ipc.call("create_webhook", {{"webhook", hook}}).text, "\"w1\"");
  // One deletion: the command, the name its id argument goes by, the id, the command that lists
  // the store, and the text expected when the id is gone.
  struct Row {
    const char* command;
    const char* key;
    const char* id;
    const char* list;
    const char* missing;
  };
  for (const auto& row :
       {Row{"delete_webhook", "webhookId", "w1", "get_webhooks", "Webhook 不存在"},
        Row{"delete_automation_rule", "ruleId", "r1", "get_automation_rules", "自动化规则不存在"},
        Row{"delete_api_integration", "integrationId", "i1", "get_api_integrations", "API 集成不存在"}}) {
    SCOPED_TRACE(row.command);
    // The list is read on both sides of the deletion, 1 then 0, so a command that answered `null`
    // without removing anything would be caught. The repeated deletion then has to name the
    // missing record.
    EXPECT_EQ(ipc.value(row.list).size(), 1u);
    EXPECT_EQ(ipc.call(row.command, {{row.key, row.id}}).text, "null");
    EXPECT_EQ(ipc.value(row.list).size(), 0u);
    EXPECT_EQ(ipc.call(row.command, {{row.key, row.id}}).text, row.missing);
  }
}

TEST_F(ExtensionsTest, RecordsThatDoNotDecodeNameTheirFault) {
  // Returns the answer's text whether the call failed or not, so the expectations have to tell the
  // two apart. The extra `enabled` argument does no harm: both commands are also called without it
  // in this test.
  auto args_error = [&](const std::string& command, const std::string& key, json value) {
    return ipc.call(command, {{key, std::move(value)}, {"enabled", true}}).text;
  };
  auto without_hooks = plugin("x");
  without_hooks.erase("hooks");
  auto big_priority = plugin("x");
  // One more than 2147483647, the largest signed 32-bit value. The smallest, -2147483648, is
  // accepted in the plugin store test.
  big_priority["hooks"][0]["priority"] = 2147483648LL;
  auto fraction = plugin("x");
  fraction["hooks"][0]["priority"] = 5.5;
  auto null_config = plugin("x");
  null_config["config"] = nullptr;
  EXPECT_EQ(args_error("install_plugin", "plugin", without_hooks),
            "invalid args `plugin` for command `install_plugin`: missing field `hooks`");
  // The last value is a record in array form that stops after two of its nine fields. The complete
  // array below has all nine, in the order in which the listing writes them.
  for (const auto& bad : {big_priority, fraction, null_config, json::array({"x", "n"})})
    EXPECT_THAT(args_error("install_plugin", "plugin", bad), StartsWith("invalid args `plugin`")) << bad.dump();
  // The array form in field order decodes.
  EXPECT_EQ(ipc.call("install_plugin", {{"plugin", json::array({"arr", "n", "v", "d", "a", false, json::object(),
                                                                json::array(), json::array()})}})
                .text,
            "null");

  // The condition has a null `value` and no `field`. Both are accepted: a missing `field` is
  // listed as null at the end of this test.
  json rule = {{"id", "r"},
               {"name", "n"},
               {"description", "d"},
               {"trigger", {{"trigger_type", "t"}, {"config", json::object()}}},
               {"conditions", json::array({{{"condition_type", "c"}, {"operator", "eq"}, {"value", nullptr}}})},
               {"actions", json::array()},
               {"enabled", true},
               {"execution_count", 0}};
  // The count has to be a whole number of zero or more, so a negative number and a fraction are
  // both refused while decoding.
  for (const json& count : {json(-1), json(1.5)}) {
    auto bad = rule;
    bad["execution_count"] = count;
    EXPECT_THAT(args_error("create_automation_rule", "rule", bad), StartsWith("invalid args `rule`")) << count;
  }
  auto bad_time = rule;
  bad_time["last_executed"] = "yesterday";
  EXPECT_THAT(args_error("create_automation_rule", "rule", bad_time), StartsWith("invalid args `rule`"));
  auto no_value = rule;
  // A null `value` decodes, but a missing one is a fault of its own, so the two must not be
  // treated alike.
  no_value["conditions"][0].erase("value");
  EXPECT_EQ(args_error("create_automation_rule", "rule", no_value),
            "invalid args `rule` for command `create_automation_rule`: missing field `value`");

  auto offset = rule;
  // The time is turned into UTC when listed: 05:04:05.250 at +02:00 becomes 03:04:05.250Z, with
  // its milliseconds kept.
  offset["last_executed"] = "2024-01-02T05:04:05.250+02:00";
  EXPECT_EQ(ipc.call("create_automation_rule", {{"rule", offset}}).text, "\"r\"");
  // The whole list is compared, so it also shows that none of the refused rules above was stored.
  EXPECT_EQ(ipc.call("get_automation_rules").text,
            R"([{"id":"r","name":"n","description":"d","trigger":{"trigger_type":"t","config":{}},)"
            R"("conditions":[{"condition_type":"c","operator":"eq","value":null,"field":null}],"actions":[],)"
            R"("enabled":true,"last_executed":"2024-01-02T03:04:05.250Z","execution_count":0}])");
}

TEST_F(ExtensionsTest, AutomationRulesReportActionsAsRecordedNotCarriedOut) {
  json rule = {{"id", "r1"},
               {"name", "n"},
               {"description", "d"},
               {"trigger", {{"trigger_type", "schedule"}, {"config", json::object()}}},
               {"conditions", json::array()},
               {"actions", json::array()},
               {"enabled", false},
               {"execution_count", 0}};
  // Three known types, then a known one in the wrong case and an empty one. The last two must come
  // back as `unknown` without stopping the run.
  for (const char* type : {"webhook", "query", "notification", "Webhook", ""})
    rule["actions"].push_back({{"action_type", type}, {"config", json::object()}});
  ASSERT_EQ(ipc.call("create_automation_rule", {{"rule", rule}}).text, "\"r1\"");

  json run = {{"ruleId", "r1"}, {"context", nullptr}};
  // A disabled rule is refused before anything is recorded: its `last_executed` is still null
  // afterwards.
  EXPECT_EQ(ipc.call("execute_automation_rule", run).text, "自动化规则已禁用");
  EXPECT_EQ(ipc.value("get_automation_rules")[0]["last_executed"], nullptr);
  EXPECT_EQ(ipc.call("toggle_automation_rule", {{"ruleId", "r1"}, {"enabled", true}}).text, "null");

  // The answer gives the count as it stood before this run. The first run therefore says 0, the
  // second says 1, and the stored rule then holds 2.
  EXPECT_EQ(ipc.call("execute_automation_rule", run).text,
            R"({"executed":false,"execution_count":0,"results":[{"status":"recorded","type":"webhook"},)"
            R"({"status":"recorded","type":"query"},{"status":"recorded","type":"notification"},)"
            R"({"status":"unknown","type":"Webhook"},{"status":"unknown","type":""}]})");
  EXPECT_EQ(ipc.value("execute_automation_rule", run)["execution_count"], 1);
  auto stored = ipc.value("get_automation_rules")[0];
  EXPECT_EQ(stored["execution_count"], 2);
  // The time is UTC with a closing Z, and its fraction is either absent or 3, 6 or 9 digits long.
  // `regex_match` has to cover the whole string, so nothing may follow the Z.
  EXPECT_TRUE(std::regex_match(stored["last_executed"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?Z)")));

  // The count saturates instead of wrapping to 0.
  rule["id"] = "max";
  // The rule was built disabled, and a disabled rule would be refused before its count is touched.
  rule["enabled"] = true;
  rule["execution_count"] = std::numeric_limits<std::uint64_t>::max();
  ASSERT_TRUE(ipc.call("create_automation_rule", {{"rule", rule}}).resolved);
  ASSERT_TRUE(ipc.call("execute_automation_rule", {{"ruleId", "max"}, {"context", nullptr}}).resolved);
  // `r1` is still in the store, so the rule is looked up by its id and not by its position.
  for (const auto& listed : ipc.value("get_automation_rules"))
    if (listed["id"] == "max") {
      EXPECT_EQ(listed["execution_count"], std::numeric_limits<std::uint64_t>::max());
    }

  EXPECT_EQ(ipc.call("execute_automation_rule", {{"ruleId", "nope"}, {"context", nullptr}}).text, "自动化规则不存在");
  // A null `context` was accepted above; leaving the key out is an argument fault.
  EXPECT_EQ(ipc.call("execute_automation_rule", {{"ruleId", "r1"}}).text,
            "invalid args `context` for command `execute_automation_rule`: command execute_automation_rule missing "
            "required key context");
  EXPECT_EQ(ipc.call("toggle_automation_rule", {{"ruleId", "nope"}, {"enabled", true}}).text, "自动化规则不存在");
}

TEST_F(ExtensionsTest, TemplatesAreFixedAndWrittenInKeyOrder) {
  auto first = ipc.call("get_integration_templates").text;
  EXPECT_EQ(first, ipc.call("get_integration_templates").text);
  // Keys are written alphabetically at each level: `config` before `description`, `events` before
  // `url`. The closing brace in the last check below likewise makes `type` the final key of its
  // template.
  EXPECT_THAT(first, StartsWith(R"([{"config":{"events":["query_completed","alert_triggered"],)"
                                R"("url":"https://hooks.slack.com/services/..."},"description":)"));
  EXPECT_THAT(first, HasSubstr(R"("config":{"action":"send_email","schedule":"0 9 * * 1","trigger":"schedule"})"));
  EXPECT_THAT(first, HasSubstr(R"("id":"grafana_dashboard","name":"Grafana 仪表板","type":"api"})"));
}

}  // namespace
}  // namespace tessaline::commands
