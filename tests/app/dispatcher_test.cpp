/*
 * Follows a call from its name and JSON arguments to the answer the page receives. DispatcherTest
 * registers small commands in its own table, one for each kind of parameter, result or failure,
 * and sends them through the harness, which waits for the answer. One test dispatches by hand with
 * recorders, to see what has been answered at a given moment. CommandArgumentsOnlyTest leaves the
 * dispatcher out and calls a handler directly, and the final test covers the registry that
 * supplies shared state.
 */
#include "app/dispatcher.hpp"

#include <atomic>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "services/settings/user_preferences.hpp"
#include "support/ipc_harness.hpp"
#include "utils/json_text.hpp"

namespace tessaline::app {
namespace {

using testing::Answer;
using testing::AnswerRecorder;
using utils::Json;

// Shared state for the tests. A handler finds it by type, so any registered object of this type
// satisfies a shared_ptr parameter.
struct ConnectionServiceStub {
  std::string name = "stub";
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names pair up with the body's parameters by position, and each parameter's type decides
    // how its JSON value is read. Reordering one list without the other binds values to the wrong
    // parameters.
    table_.add_async("get_retention_policies", {"connectionId", "database"},
                     [](std::string connection_id, std::string database) {
                       return Json{{"connectionId", connection_id}, {"database", database}};
                     });
    // Covers a range-checked integer, an optional, a boolean and a list. The body echoes what it
    // got, so the answer shows the decoded values.
    table_.add_async(
        "typed_arguments", {"port", "limit", "enabled", "tags"},
        [](std::uint16_t port, std::optional<std::int64_t> limit, bool enabled, std::vector<std::string> tags) {
          return Json{
              {"port", port}, {"limit", limit ? Json(*limit) : Json(nullptr)}, {"enabled", enabled}, {"tags", tags}};
        });
    // A shared_ptr parameter is filled from the state registry, not from the page's arguments; its
    // name is used only in the message when the state is absent.
    table_.add_async("needs_connection_service", {"connectionService"},
                     [](std::shared_ptr<ConnectionServiceStub> service) { return Json(service->name); });
    table_.add_async("failing_body", [] { return ipc::CommandResult(std::unexpected("连接 'x' 不存在")); });
    table_.add_async("throwing_body", []() -> Json { throw std::runtime_error("boom"); });
    table_.add_async("returns_nothing", [] {});
    // The keys are deliberately not in alphabetical order: parsing and writing the text again as
    // Json would sort them and change the answer.
    table_.add_async("ordered_answer", [] { return ipc::JsonText{R"({"b":1,"a":[2]})"}; });
    // Two layers of error: the operation's text outside and a connection error inside. Rendering
    // puts them together as "创建连接失败: 连接错误: refused".
    table_.add_async("classified_failure", []() -> utils::Result<Json> {
      return std::unexpected(utils::Error("创建连接失败", utils::Error::connection("refused")));
    });
    table_.add_async("io_failure", []() -> utils::Status {
      return std::unexpected(utils::Error::io("保存设置失败", "Read-only file system"));
    });
    table_.add_async("status_success", []() -> utils::Status { return {}; });
    table_.add_async("record_answer", [] {
      return services::settings::KeyboardShortcut{"run", "Run", "", {"Ctrl", "Enter"}, "query", true};
    });
    table_.add_async("records_answer", []() -> utils::Result<std::vector<services::settings::KeyboardShortcut>> {
      return std::vector<services::settings::KeyboardShortcut>{{"a", "A", "", {}, "x", false}};
    });
    // Holds its thread until the test sets released_. A promise gives out its future once, so this
    // command can run only once in each test.
    table_.add_async("blocks_until_released", [this] {
      released_.get_future().wait();
      return Json("released");
    });
    table_.add_sync("get_platform_info", [] { return Json("sync"); });
    table_.add_async("read_file", [] { return Json(9); });
    table_.add_async("long_text", {"prefix"}, [](std::size_t prefix) { return Json(long_text(prefix)); });
    table_.add_sync("long_text_sync", [] { return Json(long_text(0)); });
    table_.add_async("detect_performance_bottlenecks_with_mode", [] { return Json(40); });
  }

  //! Over 2 MiB of text whose piece boundaries, moved along by `prefix`, fall inside multi-byte
  //! sequences, escapes, invalid bytes and runs of stray continuation bytes.
  static std::string long_text(std::size_t prefix) {
    // One unit is 23 bytes: characters that need escaping, sequences of three, four and two bytes,
    // an invalid 0xff, five stray continuation bytes, and the first two bytes of a three-byte
    // sequence cut off by the next unit's "a". The literal is split before "b" because the b would
    // otherwise be read as part of the hex escape.
    static const std::string UNIT =
        "a\"\\\n\x01中😀é\xff\x80\x80\x80\x80\x80"
        "b\xe4\xb8";
    // The prefix shifts each unit by that many bytes. Units are added until the text holds 5 << 19
    // = 2,621,440 bytes, so it may run over by up to 22.
    std::string text(prefix, 'x');
    while (text.size() < (5u << 19)) text += UNIT;
    return text;
  }

  // Waits for the answer, so it does not suit blocks_until_released, which answers only after the
  // test has gone on to release it.
  Answer call(std::string name, Json args = Json::object(), bool bytes = false) {
    return ipc_.call(std::move(name), std::move(args), {.bytes_payload = bytes});
  }

  // Must be declared before ipc_, which is built with its address and must be destroyed first.
  // SetUp adds the commands after the harness exists, so the harness sees them only because it was
  // given a pointer.
  ipc::CommandTable table_;
  testing::IpcHarness ipc_{{.table = &table_}};
  std::promise<void> released_;
};

TEST_F(DispatcherTest, NamesMatchExactlyAndByLength) {
  struct Row {
    std::string name;
    std::optional<std::string> resolved;  // empty: refused as not found
  };
  // The refused names include near misses of registered ones: another case, a blank at either end,
  // one letter less and one more. Others, such as the empty name, are simply not in this table.
  const Row rows[] = {
      {"read_file", "9"},
      {"detect_performance_bottlenecks_with_mode", "40"},
      {"get_platform_info", "\"sync\""},
      {"Read_file", std::nullopt},
      {"read_file ", std::nullopt},
      {" read_file", std::nullopt},
      {"read_fil", std::nullopt},
      {"detect_performance_bottlenecks_with_modes", std::nullopt},
      {"write_points", std::nullopt},
      {"get_user_settings", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = call(row.name);
    if (row.resolved) {
      EXPECT_TRUE(answer.resolved) << row.name << ": " << answer.text;
      EXPECT_EQ(answer.text, *row.resolved) << row.name;
    } else {
      EXPECT_FALSE(answer.resolved) << row.name;
      // The name is inserted as it came, without quotes, so the empty name leaves two blanks in a
      // row.
      EXPECT_EQ(answer.text, "Command " + row.name + " not found");
      // The page tells an unknown command by its record, not its words.
      auto record = Json::parse(answer.record);
      EXPECT_EQ(record["kind"], "not_found");
      EXPECT_EQ(record["key"], "command_not_found");
      EXPECT_EQ(record["args"], Json::array({row.name}));
    }
  }
}

TEST_F(DispatcherTest, ArgumentsAreDecodedWithTheReadersTexts) {
  struct Row {
    std::string command;
    Json args;
    bool bytes;
    std::string expected;  // JSON text when it resolves, else the exact rejection
    bool resolves;
  };
  // An unknown key such as extra is ignored, and a limit that is absent or null reads as no value.
  // A u16 takes 0 to 65535, so 70000 and -1 are invalid values, while 80.0 is an invalid type
  // although it is whole. Echoed objects come back with their keys sorted, whatever order the body
  // wrote them in.
  const Row rows[] = {
      {"get_retention_policies",
       {{"connectionId", "c1"}, {"database", "db"}, {"extra", 1}},
       false,
       R"({"connectionId":"c1","database":"db"})",
       true},
      {"get_retention_policies",
       {{"connectionId", "c1"}},
       false,
       "invalid args `database` for command `get_retention_policies`: command get_retention_policies missing "
       "required key database",
       false},
      // The first missing parameter in declaration order is the one reported.
      {"get_retention_policies", Json::object(), false,
       "invalid args `connectionId` for command `get_retention_policies`: command get_retention_policies missing "
       "required key connectionId",
       false},
      {"get_retention_policies",
       {{"connectionId", 5}, {"database", "db"}},
       false,
       "invalid args `connectionId` for command `get_retention_policies`: invalid type: integer `5`, expected a "
       "string",
       false},
      {"get_retention_policies",
       {{"connectionId", nullptr}, {"database", "db"}},
       false,
       "invalid args `connectionId` for command `get_retention_policies`: invalid type: null, expected a string",
       false},
      {"get_retention_policies", Json::object(), true,
       "invalid args `connectionId` for command `get_retention_policies`: command get_retention_policies expected a "
       "value for key connectionId but the IPC call used a bytes payload",
       false},
      {"typed_arguments",
       {{"port", 8086}, {"enabled", true}, {"tags", {"a"}}},
       false,
       R"({"enabled":true,"limit":null,"port":8086,"tags":["a"]})",
       true},
      {"typed_arguments",
       {{"port", 8086}, {"limit", nullptr}, {"enabled", false}, {"tags", Json::array()}},
       false,
       R"({"enabled":false,"limit":null,"port":8086,"tags":[]})",
       true},
      {"typed_arguments",
       {{"port", 70000}, {"enabled", true}, {"tags", Json::array()}},
       false,
       "invalid args `port` for command `typed_arguments`: invalid value: integer `70000`, expected u16",
       false},
      {"typed_arguments",
       {{"port", -1}, {"enabled", true}, {"tags", Json::array()}},
       false,
       "invalid args `port` for command `typed_arguments`: invalid value: integer `-1`, expected u16",
       false},
      {"typed_arguments",
       {{"port", 80.0}, {"enabled", true}, {"tags", Json::array()}},
       false,
       "invalid args `port` for command `typed_arguments`: invalid type: floating point `80.0`, expected u16",
       false},
      {"typed_arguments",
       {{"port", 1}, {"enabled", "yes"}, {"tags", Json::array()}},
       false,
       "invalid args `enabled` for command `typed_arguments`: invalid type: string \"yes\", expected a boolean",
       false},
      {"typed_arguments",
       {{"port", 1}, {"enabled", true}, {"tags", {{"k", 1}}}},
       false,
       "invalid args `tags` for command `typed_arguments`: invalid type: map, expected a sequence",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    auto answer = call(row.command, row.args, row.bytes);
    EXPECT_EQ(answer.resolved, row.resolves) << row.args.dump();
    EXPECT_EQ(answer.text, row.expected) << row.args.dump();
  }
}

// Arguments-only calls read every page argument as the body would take it and stop there: the
// body never runs and no shared state is looked up (none is registered here).
TEST(CommandArgumentsOnlyTest, ReadsEveryArgumentWithoutRunningTheBody) {
  // A table of its own, with neither dispatcher nor harness: the handler runs on the test's
  // thread, so the plain int counter needs no locking.
  ipc::CommandTable table;
  int runs = 0;
  // The state parameter comes first on purpose. If it were looked up, its error would hide the
  // refusals of port and tags that the rows expect.
  table.add_async("needs_state_between", {"connectionService", "port", "tags"},
                  [&runs](std::shared_ptr<ConnectionServiceStub>, std::uint16_t, std::vector<std::string>) {
                    ++runs;
                    return Json("ran");
                  });
  struct Row {
    Json args;
    std::optional<std::string> refusal;  // empty: answers null
  };
  const Row rows[] = {
      {{{"port", 8086}, {"tags", {"a"}}}, std::nullopt},
      {{{"port", 8086}},
       "invalid args `tags` for command `needs_state_between`: command needs_state_between missing required key tags"},
      {{{"port", 70000}, {"tags", Json::array()}},
       "invalid args `port` for command `needs_state_between`: invalid value: integer `70000`, expected u16"},
  };
  ipc::StateRegistry state;
  testing::FakeShell shell;
  ipc::CommandEnv env{state, shell};
  for (const auto& row : rows) {
    ipc::Call call;
    call.command = "needs_state_between";
    call.args = row.args;
    // Makes the handler check the arguments and return before the body.
    call.arguments_only = true;
    auto result = table.find(call.command)->handler(call, env);
    if (row.refusal) {
      // Must stop the test: error() may be read only when the result holds no value.
      ASSERT_FALSE(result) << row.args.dump();
      EXPECT_EQ(result.error().render(), *row.refusal);
    } else {
      ASSERT_TRUE(result) << result.error().render();
      EXPECT_EQ(result->dump(), "null");
    }
  }
  EXPECT_EQ(runs, 0);
  // Without the flag the same call needs its state.
  ipc::Call call;
  call.command = "needs_state_between";
  // These arguments were accepted above, so the absent state is the only thing left to fail.
  call.args = rows[0].args;
  auto result = table.find(call.command)->handler(call, env);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().render(),
            "state `connectionService` required by command `needs_state_between` is not available");
}

TEST_F(DispatcherTest, BodiesAnswerWithValueErrorOrNull) {
  struct Row {
    std::string command;
    bool resolves;
    std::string text;
  };
  // A body may return a plain value, nothing, ready JSON text, a record, a Result or a Status, and
  // may also throw. Each row fixes the text the page gets; a failure arrives as a rejection with
  // the rendered message, not as a JSON string.
  const Row rows[] = {
      {"failing_body", false, "连接 'x' 不存在"},
      {"returns_nothing", true, "null"},
      // Text written by the record codec goes out as it is, keys in their declared order.
      {"ordered_answer", true, R"({"b":1,"a":[2]})"},
      // An exception never leaves the call unanswered.
      {"throwing_body", false, "内部错误: boom"},
      {"needs_connection_service", false,
       "state `connectionService` required by command `needs_connection_service` is not available"},
      // An error is rendered once, when the call is answered: each classified kind with its
      // prefix, and the system's reason after the operation's own text.
      {"classified_failure", false, "创建连接失败: 连接错误: refused"},
      {"io_failure", false, "保存设置失败: Read-only file system"},
      {"status_success", true, "null"},
      // A declared record goes out in its declared key order.
      {"record_answer", true,
       R"({"id":"run","name":"Run","description":"","keys":["Ctrl","Enter"],"category":"query","enabled":true})"},
      {"records_answer", true, R"([{"id":"a","name":"A","description":"","keys":[],"category":"x","enabled":false}])"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    auto answer = call(row.command);
    EXPECT_EQ(answer.resolved, row.resolves) << row.command;
    EXPECT_EQ(answer.text, row.text) << row.command;
  }
  // Registered only now, after the row that needs it to be absent. The same command then succeeds,
  // so state is looked up at each call and not when the command is added.
  ipc_.manage(std::make_shared<ConnectionServiceStub>());
  auto answer = call("needs_connection_service");
  EXPECT_EQ(answer.text, "\"stub\"");
}

TEST_F(DispatcherTest, LongTextGoesInPiecesThatJoinToTheWholeEscapedText) {
  // Moves the text by one byte per round, so a boundary that falls between characters in one round
  // cuts a sequence or an escape in another.
  for (std::size_t prefix = 0; prefix < 22; ++prefix) {
    SCOPED_TRACE(prefix);
    std::string whole;
    // The reference is escaped in one go. A piece escaped without regard to its neighbours would
    // treat the halves of a split character as invalid bytes and differ from it.
    utils::append_json_string(whole, long_text(prefix));
    auto streamed = ipc_.call("long_text", {{"prefix", prefix}}, {.streams = true});
    EXPECT_TRUE(streamed.resolved);
    // At least two pieces, otherwise no boundary would have been tested.
    EXPECT_GE(streamed.pieces, 2u);
    // Compares inside EXPECT_TRUE because EXPECT_EQ would print both texts, megabytes each, on a
    // failure.
    EXPECT_TRUE(streamed.text == whole) << "streamed answer differs from the whole";
  }
  // Taken whole where the transport cannot stream, or on the loop's thread.
  std::string whole;
  utils::append_json_string(whole, long_text(0));
  // The first pair has a transport that cannot stream, the second a synchronous command on one
  // that can. Both must give zero pieces and the same text; long_text_sync takes no arguments and
  // ignores prefix.
  for (const auto& [command, streams] : {std::pair{"long_text", false}, std::pair{"long_text_sync", true}}) {
    SCOPED_TRACE(command);
    auto answer = ipc_.call(command, {{"prefix", 0}}, {.streams = streams});
    EXPECT_EQ(answer.pieces, 0u);
    EXPECT_TRUE(answer.text == whole);
  }
}

TEST_F(DispatcherTest, AsynchronousCallReturnsBeforeItsBodyAndSyncAnswersMeanwhile) {
  // The recorder is shared with the call, which outlives dispatch_command here, and counts its
  // answers.
  auto slow = std::make_shared<AnswerRecorder>();
  auto slow_call = testing::make_call("blocks_until_released", Json::object(), "main", slow);
  EXPECT_TRUE(ipc_.dispatcher().dispatch_command(slow_call));
  // Not a race: the body cannot finish before released_ is set further down.
  EXPECT_EQ(slow->answers(), 0);

  auto sync = std::make_shared<AnswerRecorder>();
  auto sync_call = testing::make_call("get_platform_info", Json::object(), "main", sync);
  // For a synchronous command the body runs inside dispatch_command, so the count can be read
  // right away without waiting.
  EXPECT_TRUE(ipc_.dispatcher().dispatch_command(sync_call));
  // Answered on this thread before dispatch returned, while the slow call still runs.
  EXPECT_EQ(sync->answers(), 1);
  EXPECT_EQ(slow->answers(), 0);

  // Lets the slow body go on; the wait on the next line would get no answer before this.
  released_.set_value();
  auto answer = slow->wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "\"released\"");
  // Exactly one answer: neither the early return of the dispatch nor the other call may have added
  // one.
  EXPECT_EQ(slow->answers(), 1);
}

TEST(StateRegistryTest, SecondRegistrationOfATypeKeepsTheFirst) {
  ipc::StateRegistry registry;
  registry.manage(std::make_shared<ConnectionServiceStub>(ConnectionServiceStub{"first"}));
  registry.manage(std::make_shared<ConnectionServiceStub>(ConnectionServiceStub{"second"}));
  // The type is the key, so the second object is dropped and does not replace the first.
  EXPECT_EQ(registry.get<ConnectionServiceStub>()->name, "first");
  // A type that was not registered gives a null pointer, so callers have to check for it.
  EXPECT_EQ(registry.get<std::string>(), nullptr);
}

}  // namespace
}  // namespace tessaline::app
