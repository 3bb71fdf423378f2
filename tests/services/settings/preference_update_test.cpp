/*
 * Runs update_user_preferences and get_user_preferences against a real configuration directory and
 * compares the answer, the record in memory, the file and the log. The fixture points
 * XDG_CONFIG_HOME at a temporary folder before it creates the persistence manager, so the tests
 * read and write user_preferences.json there. Each call passes its time as a plain number of
 * seconds, so the rate limit is exercised without waiting. After a save, a skipped call or a
 * failed write, memory and file are expected to hold the same preferences.
 */
#include "services/settings/preference_update.hpp"

#include <filesystem>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/poisoned_lock.hpp"
#include "support/test_support.hpp"
#include "utils/error.hpp"

namespace tessaline::services::settings {
namespace {

namespace fs = std::filesystem;
using tessaline::testing::LogCapture;
using tessaline::testing::poison;
using tessaline::testing::read_text;
using tessaline::testing::ScopedEnv;
using tessaline::testing::TempDir;
using ::testing::Contains;
using ::testing::Not;
using utils::Json;

constexpr std::string_view TARGET = "Tessaline::commands::user_experience";

std::string record(std::string_view level, std::string_view message) {
  return std::string(level) + " " + std::string(TARGET) + ": " + std::string(message);
}

class PreferenceUpdateTest : public ::testing::Test {
 protected:
  // root_ is declared before config_home_, so its path exists when the variable is set. The
  // manager is created in the body, once the variable is in place, because its files are expected
  // below root_.
  PreferenceUpdateTest() : config_home_("XDG_CONFIG_HOME", root_.path().string()) {
    persistence_ = std::make_shared<PersistenceStorage>(utils::PersistenceManager::create().value());
  }

  //! The default preferences with a layout of their own, to tell updates apart.
  static UserPreferences with_layout(std::string layout) {
    auto preferences = default_user_preferences();
    preferences.workspace.layout = std::move(layout);
    return preferences;
  }
  std::string file_text() const { return read_text(root_.path() / "tessaline" / "user_preferences.json"); }
  // The first star unwraps the result of the lock, the second reads the record through the guard,
  // which is gone once the copy is made. A failed lock is not checked for, so call this before
  // poisoning storage_.record.
  UserPreferences stored() { return **storage_.record.lock(); }
  utils::Result<Json> update(UserPreferences preferences, std::uint64_t now) {
    return update_user_preferences(storage_, *persistence_, std::move(preferences), now);
  }

  TempDir root_;
  ScopedEnv config_home_;
  std::shared_ptr<PersistenceStorage> persistence_;
  PreferencesStorage storage_{default_user_preferences()};
};

TEST_F(PreferenceUpdateTest, RateLimitWarnsAndNeverDropsAnUnsavedRecord) {
  struct Step {
    std::uint64_t now;
    std::string layout;
    std::string on_disk;  // the layout in the file afterwards
    bool warned;
    bool skipped;
  };
  // The gaps are 0, 0, 3, 5 and 5 seconds: 0 and 3 warn, 5 does not. A skip needs the same second
  // and an equal record, so the last row, which repeats "d" after 5 seconds, is written again.
  const Step steps[] = {
      {1000, "a", "a", false, false},
      // Same second, same record: the file holds it already.
      {1000, "a", "a", true, true},
      // Same second, a new record: saved all the same, so the answer is true.
      {1000, "b", "b", true, false},
      {1003, "c", "c", true, false},
      {1008, "d", "d", false, false},
      {1013, "d", "d", false, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.layout + " at " + std::to_string(step.now));
    // A capture for each step: the Not(...) checks below must not see the warnings of earlier
    // steps.
    LogCapture log;
    auto answer = update(with_layout(step.layout), step.now);
    ASSERT_TRUE(answer.has_value()) << answer.error().render();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(utils::from_json_text<UserPreferences>(file_text()).value(), with_layout(step.on_disk));
    EXPECT_EQ(stored(), with_layout(step.on_disk));
    auto records = log.records();
    // Matches the start alone, because the gap and the running call count that follow differ from
    // step to step.
    auto warning = Contains(::testing::StartsWith(record("WARN", "用户偏好更新过于频繁! 距离上次调用仅")));
    if (step.warned) {
      EXPECT_THAT(records, warning);
      EXPECT_THAT(records, Contains(record("DEBUG", "当前偏好设置: layout=" + step.layout + ", panel_sizes={}")));
    } else {
      EXPECT_THAT(records, Not(warning));
    }
    auto skip = Contains(record("DEBUG", "跳过过于频繁的偏好更新"));
    auto saved = Contains(record("DEBUG", "用户偏好已持久化到文件"));
    if (step.skipped) {
      EXPECT_THAT(records, skip);
      EXPECT_THAT(records, Not(saved));
    } else {
      EXPECT_THAT(records, Not(skip));
      EXPECT_THAT(records, saved);
    }
  }
}

TEST_F(PreferenceUpdateTest, WarningNamesTheGapAndEveryHundredthCallIsCounted) {
  LogCapture log;
  // Calls at 10, 20 and so on up to 2000 stay 10 seconds apart, so they are not frequent. The call
  // at 2003 is then number 201 with a gap of 3, the two figures the warning must name.
  for (std::uint64_t call = 1; call <= 200; ++call) ASSERT_TRUE(update(with_layout(std::to_string(call)), 10 * call));
  ASSERT_TRUE(update(with_layout("last"), 2003));
  auto records = log.records();
  EXPECT_THAT(records, Contains(record("INFO", "用户偏好更新统计: 总调用次数 100")));
  EXPECT_THAT(records, Contains(record("INFO", "用户偏好更新统计: 总调用次数 200")));
  EXPECT_THAT(records,
              Contains(record(
                  "WARN", "用户偏好更新过于频繁! 距离上次调用仅3秒，总调用次数: 201，请检查前端是否有无限循环调用")));
}

TEST_F(PreferenceUpdateTest, TheAnswerAndTheFileHoldWhatWasSent) {
  auto sent = with_layout("compact");
  // An empty optional must leave its key out of both the answer and the file, not write it as
  // null.
  sent.workspace.panel_positions.reset();
  sent.workspace.panel_sizes = {{"left-panel", 1}};
  ASSERT_TRUE(update(sent, 1000));
  auto answer = get_user_preferences(storage_).value();
  EXPECT_FALSE(answer["workspace"].contains("panel_positions"));
  // The whole number 1 was stored as a floating point value, so it comes back as 1.0.
  EXPECT_EQ(answer["workspace"]["panel_sizes"].dump(), R"({"left-panel":1.0})");
  EXPECT_EQ(answer["logging"]["level"], "ERROR");
  EXPECT_THAT(file_text(), Not(::testing::HasSubstr("panel_positions")));
  EXPECT_EQ(file_text(), utils::to_indented_json_text(sent));

  PreferencesStorage fresh(default_user_preferences());
  auto defaults = get_user_preferences(fresh).value();
  EXPECT_EQ(defaults["shortcuts"], Json::array());
  EXPECT_EQ(defaults["workspace"]["panel_positions"].dump(), R"({"bottom-panel":40.0,"left-panel":25.0})");
}

TEST_F(PreferenceUpdateTest, FailuresLeaveMemoryAsTheFileIs) {
  ASSERT_TRUE(update(with_layout("saved"), 1000));
  // A directory in the place of the temporary file makes opening it for writing fail with error
  // 21, whatever rights the test runs with.
  fs::create_directory(root_.path() / "tessaline" / "user_preferences.tmp");
  LogCapture log;
  auto failed = update(with_layout("unsaved"), 1010);
  ASSERT_FALSE(failed.has_value());
  auto temporary = "\"" + (root_.path() / "tessaline" / "user_preferences.tmp").string() + "\"";
  EXPECT_EQ(failed.error(), "保存偏好失败: 写入临时配置文件失败: " + temporary + ": Is a directory (os error 21)");
  EXPECT_THAT(log.records(), Contains(record("ERROR", "保存用户偏好到文件失败: 写入临时配置文件失败: " + temporary +
                                                          ": Is a directory (os error 21)")));
  EXPECT_EQ(stored().workspace.layout, "saved");
  EXPECT_EQ(utils::from_json_text<UserPreferences>(file_text()).value().workspace.layout, "saved");
  // The same record again in the same second is not taken for saved: it is written now.
  fs::remove(root_.path() / "tessaline" / "user_preferences.tmp");
  // The gap is 0, but memory still holds "saved" after the failed write, so the record differs
  // from the stored one and is not skipped.
  ASSERT_TRUE(update(with_layout("unsaved"), 1010));
  EXPECT_EQ(utils::from_json_text<UserPreferences>(file_text()).value().workspace.layout, "unsaved");

  // Poisoned before storage_.record, since stored() two lines below still needs the record's lock.
  poison(*persistence_);
  EXPECT_EQ(update(with_layout("p"), 1020).error(), "持久化管理器访问失败");
  EXPECT_EQ(stored().workspace.layout, "unsaved");
  EXPECT_THAT(log.records(),
              Contains(record("ERROR", "获取持久化管理器锁失败: poisoned lock: another task failed inside")));

  poison(storage_.record);
  // persistence_ is still poisoned here, yet the answer must name the storage.
  EXPECT_EQ(update(with_layout("q"), 1030).error(), "存储访问失败");
  EXPECT_EQ(get_user_preferences(storage_).error(), "存储访问失败");
  EXPECT_THAT(log.records(),
              Contains(record("ERROR", "获取偏好设置存储锁失败: poisoned lock: another task failed inside")));
}

}  // namespace
}  // namespace tessaline::services::settings
