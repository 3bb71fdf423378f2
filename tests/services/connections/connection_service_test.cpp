/*
 * Checks the connection service against real files in temporary folders: the exact stored text,
 * strict loading, set-aside copies, crash safety, secrets, statuses, object-storage entries and
 * the health monitor. The usual path is to plant or save a file, drive the service, then read the
 * file back past the service with `read_storage` or `read_text`. Building a second service on the
 * same path stands for a restart of the program. Status and object-storage tests swap the network
 * for `SwitchedFixture`, whose clients pass, fail or hang on demand. A service has to load an
 * existing file before it may save over it, and many steps here depend on that order.
 */
#include "services/connections/connection_service.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/s3/object_storage_backend.hpp"
#include "peers/influxdb1_peer.hpp"
#include "support/test_cipher.hpp"
#include "utils/notices.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "utils/connection_secrets.hpp"
#include "utils/encryption.hpp"
#include "utils/error.hpp"

// POSIX leaves the declaration of `environ` to the program. The crash test copies it to build the
// environment of the process it spawns.
extern char** environ;

namespace tessaline::services {
namespace {

using tessaline::testing::read_text;
using tessaline::testing::TempDir;
using utils::ConnectionConfig;
using utils::DbType;
using utils::Json;

using testing::test_cipher;

// Plants a file behind the service's back. Missing parent folders are made first, an existing file
// is cut to nothing, and binary mode keeps deliberately bad bytes as they are.
void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// The name and password are derived from the id, and other tests count on it: the parallel test
// recognises a mixed-up record by a name other than "name-" plus its id, and the secrets tests
// look for "secret-a". The creation time stays unset, so a time that shows up later came from the
// service.
ConnectionConfig plain_config(std::string id) {
  ConnectionConfig config;
  config.id = id;
  config.name = "name-" + id;
  config.host = "127.0.0.1";
  config.port = 8086;
  config.timeout = 5;
  config.username = "user";
  config.password = "secret-" + id;
  return config;
}

// For comparisons where only the set of ids matters. The test of the listing order has its own
// helper, which does not sort.
std::vector<std::string> sorted_ids(const std::vector<ConnectionConfig>& configs) {
  std::vector<std::string> ids;
  for (const auto& config : configs) ids.push_back(config.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The file lies in a "config" folder that does not exist when a test begins, so the first save has
// to create it. `make()` gives a fresh service with empty memory on the same path, so calling it
// twice in a test acts as a restart.
class ConnectionServiceTest : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_.path() / "config" / "connections.json"; }
  std::shared_ptr<ConnectionService> make() { return ConnectionService::create_at(path(), test_cipher()); }

  TempDir dir_;
};

// -- the file's exact form -----------------------------------------------------------------------------

// Every key of every nested record, in the written order; the two file times are placeholders.
constexpr std::string_view GOLDEN = R"({
  "connections": [
    {
      "id": "conn-1",
      "name": "生产 \"main\"",
      "description": "line\nbreak",
      "dbType": "object-storage",
      "version": null,
      "host": "s3.local",
      "port": 9000,
      "username": "alice",
      "password": "CIPHER-PASSWORD",
      "database": null,
      "ssl": true,
      "timeout": 30,
      "connectionTimeout": 10,
      "queryTimeout": 60,
      "defaultQueryLanguage": "InfluxQL",
      "proxyConfig": {
        "enabled": true,
        "host": "proxy.local",
        "port": 3128,
        "username": "bob",
        "password": "",
        "proxyType": "socks5"
      },
      "retentionPolicy": null,
      "v2Config": {
        "apiToken": "CIPHER-TOKEN",
        "organization": "org",
        "bucket": null,
        "v1CompatibilityApi": false
      },
      "driverConfig": {
        "iotdb": {
          "sessionPoolSize": 5,
          "enableCompression": true,
          "timeZone": "Asia/Shanghai",
          "fetchSize": 10000,
          "enableRedirection": true,
          "maxRetryCount": 3,
          "retryIntervalMs": 1000
        },
        "s3": {
          "provider": "minio",
          "endpoint": "http://s3.local:9000",
          "region": null,
          "accessKey": "AKIA",
          "secretKey": "CIPHER-SECRET",
          "useSSL": false,
          "pathStyle": true,
          "sessionToken": null,
          "signatureVersion": null,
          "cosAppId": null,
          "storagePath": null,
          "customDomain": null,
          "urlSuffix": null,
          "proxyUrl": null,
          "qiniuAccessUrl": null,
          "upyunOperator": null,
          "upyunOperatorPassword": null,
          "upyunServiceName": null,
          "upyunAccelerateUrl": null,
          "githubRepo": null,
          "githubBranch": null,
          "githubToken": null,
          "smmsToken": null,
          "smmsBackupDomain": null,
          "imgurClientId": null
        }
      },
      "created_at": "2024-05-01T02:00:00.500Z",
      "updated_at": "2024-05-01T02:00:00.123456789Z"
    }
  ],
  "version": "1.0.0",
  "created_at": "@CREATED@",
  "updated_at": "@UPDATED@"
})";

// Both placeholders are nine characters long, hence the two lengths. Both must occur in `text`:
// `find` would otherwise give npos, and `replace` throws for a position past the end.
std::string with_times(std::string_view text, std::string_view created, std::string_view updated) {
  std::string result(text);
  result.replace(result.find("@CREATED@"), 9, created);
  result.replace(result.find("@UPDATED@"), 9, updated);
  return result;
}

// Loads a file holding every known key and saves it again: apart from the two file times the bytes
// must come back unchanged. This covers key order, indentation, written nulls, escapes and the
// unescaped Chinese name. The stored secrets also have to pass through load and save untouched,
// since they are compared as the same text.
TEST_F(ConnectionServiceTest, SavesTheFileByteForByteInAPrivateFolder) {
  auto service = make();
  ASSERT_TRUE(service->save_to_file()) << "the first save creates the folder";
  write_file(path(), with_times(GOLDEN, "2020-01-01T00:00:00Z", "2020-01-01T00:00:00Z"));
  ASSERT_TRUE(service->load_from_file());
  ASSERT_TRUE(service->save_to_file());

  // The new times cannot be known in advance, so they are cut out of the written text. The pattern
  // begins at the file's own version line, which keeps it from matching the record's `created_at`
  // and `updated_at` further up.
  auto written = read_text(path());
  std::smatch times;
  ASSERT_TRUE(std::regex_search(
      written, times,
      std::regex(R"re("version": "1\.0\.0",\n  "created_at": "([^"]+)",\n  "updated_at": "([^"]+)"\n\}$)re")))
      << written;
  auto created = utils::parse_rfc3339(times[1].str());
  auto updated = utils::parse_rfc3339(times[2].str());
  ASSERT_TRUE(created && updated);
  EXPECT_LE(*created, *updated);
  EXPECT_GT(*created, utils::parse_rfc3339("2020-01-01T00:00:00Z").value()) << "every save writes new times";
  // Putting the times just read back into the expected text leaves a comparison of all other
  // bytes.
  EXPECT_EQ(written, with_times(GOLDEN, times[1].str(), times[2].str()));

  struct stat file_info {
  }, dir_info{};
  ASSERT_EQ(::stat(path().c_str(), &file_info), 0);
  ASSERT_EQ(::stat(path().parent_path().c_str(), &dir_info), 0);
  // The mask drops the file type bits that `st_mode` also carries, leaving the permissions: read
  // and write for the owner on the file, and full access for the owner alone on the folder.
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);
  EXPECT_EQ(dir_info.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(path().parent_path() / "connections.tmp"));
}

TEST_F(ConnectionServiceTest, SavesAnEmptyListAsAnEmptyArray) {
  auto service = make();
  ASSERT_TRUE(service->save_to_file());
  EXPECT_THAT(read_text(path()), ::testing::StartsWith("{\n  \"connections\": [],\n  \"version\": \"1.0.0\",\n"));
}

// -- loading ---------------------------------------------------------------------------------------------

constexpr std::string_view ONE = R"({"id":"one","name":"n1","host":"h","port":1,"ssl":false,"timeout":5})";
// Like the record above, it has just the six keys the loader insists on. Other fields may be
// absent, while dropping `host` makes the whole file fail, as a row below shows.
constexpr std::string_view TWO = R"({"id":"two","name":"n2","host":"h","port":2,"ssl":false,"timeout":5})";
// Two members without braces or outer commas, so they can be spliced into any object text,
// including the row that leaves out the version.
constexpr std::string_view TIMES = R"("created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00Z")";

// Several records have to be joined with commas by the caller, and `extra` must bring its own
// leading comma because it follows the times directly. For example `,"version":"2"` yields an
// object with two version keys, which the loader must refuse.
std::string storage_text(std::string_view connections, std::string_view extra = {}) {
  return "{\"connections\":[" + std::string(connections) + "],\"version\":\"1.0.0\"," + std::string(TIMES) +
         std::string(extra) + "}";
}

// `content` and `directory` both describe what lies at the same path, so a row sets at most one of
// them. With neither, the path is empty, which counts as a successful load.
struct LoadRow {
  std::string name;
  std::optional<std::string> content;  //!< nullopt: nothing at the path
  bool directory = false;              //!< a folder at the path: there, but unreadable
  std::string error;                   //!< "" when the load succeeds; else the error's whole text starts with it
  std::vector<std::string> ids;        //!< the stored ids afterwards (the fixture holds "old" before)
};

// Loading is all or nothing. Each row starts with "old" in memory, puts something at the path and
// loads it: a file that reads completely replaces the memory, even with an empty list, while a
// failure or a missing file leaves "old" in place.
TEST_F(ConnectionServiceTest, LoadsOnlyWhatReadsCompletelyAndKeepsMemoryOtherwise) {
  const std::string FAILED_PARSE = "解析连接配置文件失败: ";
  const std::string FAILED_READ = "读取连接配置文件失败: ";
  const std::vector<LoadRow> rows = {
      {"missing file", std::nullopt, false, "", {"old"}},
      {"two records", storage_text(std::string(ONE) + "," + std::string(TWO)), false, "", {"one", "two"}},
      {"empty list", storage_text(""), false, "", {}},
      {"empty file", "", false, FAILED_PARSE + "EOF while parsing a value at line 1 column 0", {"old"}},
      {"broken json", "{\"connections\": [", false, FAILED_PARSE, {"old"}},
      {"byte-order mark", "\xEF\xBB\xBF" + storage_text(ONE), false, FAILED_PARSE, {"old"}},
      {"not UTF-8",
       storage_text("{\"id\":\"one\",\"name\":\"\xFF\",\"host\":\"h\",\"port\":1,\"ssl\":false,\"timeout\":5}"),
       false,
       FAILED_READ,
       {"old"}},
      {"one bad record among good ones",
       storage_text(std::string(ONE) + R"(,{"id":"x","name":"n","port":1,"ssl":false,"timeout":5})"),
       false,
       FAILED_PARSE + "missing field `host`",
       {"old"}},
      {"version missing",
       R"({"connections":[],)" + std::string(TIMES) + "}",
       false,
       FAILED_PARSE + "missing field `version`",
       {"old"}},
      {"time not RFC 3339",
       R"({"connections":[],"version":"1.0.0","created_at":"now","updated_at":"now"})",
       false,
       FAILED_PARSE,
       {"old"}},
      {"duplicate key",
       storage_text(ONE, R"(,"version":"2")"),
       false,
       FAILED_PARSE + "duplicate field `version`",
       {"old"}},
      {"other version text", storage_text(ONE).replace(storage_text(ONE).find("1.0.0"), 5, "2.0"), false, "", {"one"}},
      {"extra top-level key", storage_text(ONE, R"(,"extra":{"deep":[1,2]})"), false, "", {"one"}},
      {"same id twice: the later wins",
       storage_text(std::string(ONE) + "," + std::string(ONE).replace(ONE.find("n1"), 2, "nX")),
       false,
       "",
       {"one"}},
      {"four-element array form",
       "[[" + std::string(ONE) + R"(],"1.0.0","2024-01-01T00:00:00Z","2024-01-01T00:00:00Z"])",
       false,
       "",
       {"one"}},
      {"trailing white space", storage_text(ONE) + " \n\t\r\n", false, "", {"one"}},
      {"trailing text", storage_text(ONE) + " x", false, FAILED_PARSE + "trailing characters", {"old"}},
      {"unreadable: a folder", std::nullopt, true, FAILED_READ, {"old"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A file or folder left by the previous row has to go first. With a file still there, the new
    // service would refuse the `create_connection` below because it has not loaded that file.
    std::filesystem::remove_all(path());
    auto service = make();
    // What memory held before: one saved record.
    ASSERT_TRUE(service->create_connection(plain_config("old")));
    // Creating "old" saved it to disk. The file is removed again so that the missing-file row
    // finds nothing, and so that the folder row can put a folder at this path.
    std::filesystem::remove(path());
    if (row.content) write_file(path(), *row.content);
    if (row.directory) std::filesystem::create_directories(path());
    auto loaded = service->load_from_file();
    if (row.error.empty()) {
      EXPECT_TRUE(loaded) << loaded.error().render();
    } else {
      // Stops the test here if the load succeeded, since the next line reads an error that would
      // not exist.
      ASSERT_FALSE(loaded);
      EXPECT_THAT(loaded.error().render(), ::testing::StartsWith(row.error));
    }
    EXPECT_EQ(sorted_ids(service->get_connections()), row.ids);
    // The id list looks the same whichever duplicate was kept, so the name has to tell: the first
    // record says "n1", the second "nX".
    if (row.name == "same id twice: the later wins") {
      auto one = service->get_connection("one");
      ASSERT_TRUE(one);
      EXPECT_EQ(one->name, "nX");
    }
  }
}

// The order is the point here: a change before the load fails and leaves the bytes on disk alone,
// and the same kind of change after the load is added to what the file held. The last check uses a
// second service, so it sees what reached the disk and not the memory of the first.
TEST_F(ConnectionServiceTest, NeverOverwritesAFileBeforeItLoaded) {
  // A change that comes before the start-up load must not replace the saved connections.
  write_file(path(), storage_text(ONE));
  auto service = make();
  auto early = service->create_connection(plain_config("early"));
  ASSERT_FALSE(early);
  EXPECT_THAT(early.error().message(), ::testing::HasSubstr("未能成功加载"));
  EXPECT_EQ(read_text(path()), storage_text(ONE));
  ASSERT_TRUE(service->load_from_file());
  ASSERT_TRUE(service->create_connection(plain_config("later")));
  auto reread = make();
  ASSERT_TRUE(reread->load_from_file());
  EXPECT_EQ(sorted_ids(reread->get_connections()), (std::vector<std::string>{"later", "one"}));
}

// A file that cannot be parsed must not block the user. The load reports the error but moves the
// file away, so the path is free and the next create may save, unlike in the test above, where the
// file was still waiting to be loaded.
TEST_F(ConnectionServiceTest, AnUnreadableFileIsSetAsideAndNewConnectionsAreSavedAtOnce) {
  const std::string broken = "{\"connections\": [ oops";
  auto aside = path();
  aside += ".bak";
  // A copy set aside at an earlier start is kept, under the first free number.
  write_file(aside, "earlier copy");
  write_file(std::filesystem::path(aside.string() + ".1"), "older copy");
  write_file(path(), broken);
  // Notices are shared by the whole process, so those of earlier tests are cleared to make the
  // count of one below meaningful.
  utils::reset_notices_for_tests();
  auto service = make();
  auto loaded = service->load_from_file();
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error().render(), ::testing::StartsWith("解析连接配置文件失败"));
  EXPECT_TRUE(service->get_connections().empty());
  EXPECT_FALSE(std::filesystem::exists(path()));
  // The newest copy always gets the plain ".bak" name. With ".bak" and ".bak.1" both taken, the
  // earlier ".bak" moves to ".bak.2", the first free number, and ".bak.1" is not touched.
  EXPECT_EQ(read_text(aside), broken);
  EXPECT_EQ(read_text(aside.string() + ".1"), "older copy");
  EXPECT_EQ(read_text(aside.string() + ".2"), "earlier copy");
  // The page learns where the copy is.
  auto notices = utils::collect_notices([](const utils::Notice&) {});
  // Cleared before the assertions, because a failing ASSERT leaves the test at once and would
  // otherwise pass the notices on to later tests.
  utils::reset_notices_for_tests();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "无法读取connections.json");
  EXPECT_THAT(notices[0].message, ::testing::HasSubstr(aside.string()));

  ASSERT_TRUE(service->create_connection(plain_config("new")));
  auto reread = make();
  ASSERT_TRUE(reread->load_from_file());
  EXPECT_EQ(sorted_ids(reread->get_connections()), (std::vector<std::string>{"new"}));
}

TEST(ConnectionServiceStoragePath, IsTheConfigurationFolderAndNeverTheWorkingFolder) {
  TempDir dir;
  {
    // The inner block limits the changed variable to this first half, which checks only how the
    // path is composed. Nothing is loaded or saved under it.
    tessaline::testing::ScopedEnv config_home("XDG_CONFIG_HOME", (dir.path() / "xdg").string());
    auto service = ConnectionService::create(test_cipher());
    ASSERT_TRUE(service->storage_path());
    EXPECT_EQ(*service->storage_path(), dir.path() / "xdg" / "tessaline" / "connections.json");
  }
  // Without a configuration folder nothing is read or written, not even a file in the working folder.
  auto cwd = std::filesystem::current_path();
  // The working folder gets a valid connections.json as bait: had the service fallen back to a
  // relative path, the load would have succeeded and brought in the record "one".
  std::filesystem::current_path(dir.path());
  write_file(dir.path() / "connections.json", storage_text(ONE));
  // The path argument may be an error in place of a path. The service is still built, and loading
  // and saving then report failures of their own.
  auto service = ConnectionService::create_at(std::unexpected(utils::Error("无法获取系统配置目录")), test_cipher());
  auto loaded = service->load_from_file();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().render(), "读取连接配置文件失败: 无法获取系统配置目录");
  EXPECT_TRUE(service->get_connections().empty());
  auto created = service->create_connection(plain_config("x"));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "保存连接配置失败: 创建配置目录失败");
  // Keyed, its cause kept whole under it and its text named once.
  EXPECT_EQ(created.error().key(), "save_connections_failed");
  ASSERT_NE(created.error().cause(), nullptr);
  EXPECT_EQ(created.error().cause()->message(), "创建配置目录失败");
  EXPECT_EQ(created.error().render(), created.error().message());
  EXPECT_EQ(read_text(dir.path() / "connections.json"), storage_text(ONE));
  // The working folder belongs to the whole process, so it is restored for later tests, and before
  // `dir` goes out of scope while still being the current folder.
  std::filesystem::current_path(cwd);
}

// -- concurrency and crashes ----------------------------------------------------------------------------------

utils::Result<ConnectionStorage> read_storage(const std::filesystem::path& path) {
  // Reads the disk directly, past the service and its memory. Secrets stay encrypted in the
  // result, and a half-written file shows up as a parse error.
  return utils::from_json_text<ConnectionStorage>(read_text(path));
}

// Four threads create and save, a fifth keeps loading, and a reader parses the file all the while.
// Whatever instant the reader hits, it must find a complete file with unique ids and names that
// match them. `first_failure` needs no lock because the reader thread alone writes it and the test
// looks at it after joining that thread.
TEST_F(ConnectionServiceTest, ParallelSavesCreatesAndLoadsLeaveOneWholeSnapshot) {
  auto service = make();
  ASSERT_TRUE(service->save_to_file());
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::string first_failure;
  std::thread reader([&] {
    while (!done) {
      auto storage = read_storage(path());
      ++reads;
      if (!storage) {
        if (torn++ == 0) first_failure = storage.error().render();
        continue;
      }
      // A file can parse and still be wrong. A failed insert reveals an id listed twice, and a
      // name that does not belong to its id reveals a record put together from two others.
      std::set<std::string> seen;
      for (const auto& config : storage->connections)
        if (!seen.insert(config.id).second || config.name != "name-" + config.id) ++torn;
    }
  });
  std::vector<std::thread> workers;
  // `worker` is captured by value because the loop goes on changing it. The ids run from "w0-0" to
  // "w3-24", so no two threads create the same one.
  for (int worker = 0; worker < 4; ++worker)
    workers.emplace_back([&, worker] {
      for (int round = 0; round < 25; ++round) {
        EXPECT_TRUE(service->create_connection(plain_config(fmt::format("w{}-{}", worker, round))));
        EXPECT_TRUE(service->save_to_file());
      }
    });
  workers.emplace_back([&] {
    for (int round = 0; round < 25; ++round) EXPECT_TRUE(service->load_from_file());
  });
  for (auto& worker : workers) worker.join();
  // Saved after all writers have ended, so nothing changes the memory afterwards and file and
  // memory can be compared at the end. The reader is still running and sees this last save too.
  ASSERT_TRUE(service->save_to_file());
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << first_failure;
  // Without a single read the zero count of torn files would prove nothing.
  EXPECT_GT(reads.load(), 0);
  // The last save wrote exactly what memory holds.
  auto storage = read_storage(path());
  ASSERT_TRUE(storage);
  EXPECT_EQ(sorted_ids(storage->connections), sorted_ids(service->get_connections()));
}

// The child of the crash test: saves for ever until it is killed.
TEST(ConnectionsFileCrashChild, SavesUntilKilled) {
  // In an ordinary run the variable is not set and this endless test is skipped. The crash test
  // sets it for the process it spawns, to the folder that holds the shared file.
  const char* folder = std::getenv("TESSALINE_CRASH_CHILD_DIR");
  if (folder == nullptr) GTEST_SKIP() << "only run as the crash test's child";
  auto service = ConnectionService::create_at(std::filesystem::path(folder) / "connections.json", test_cipher());
  // Needed in every round: after the first one a file exists, and the service refuses to save over
  // a file it has not loaded. In the first round the file is missing, which counts as a successful
  // load.
  ASSERT_TRUE(service->load_from_file());
  // Ids of their own per child, so that every child adds to what the one before it left.
  for (int round = 0;; ++round)
    (void)service->create_connection(plain_config(fmt::format("c{}-{}", ::getpid(), round)));
}

// Runs this test program again as a child that saves without pause, kills it at an arbitrary
// moment and checks that the file still parses. The file is kept over five rounds, so each child
// loads what a killed one left behind, and the number of records must never shrink.
TEST_F(ConnectionServiceTest, AKillDuringSavesLeavesTheOldOrTheNewFile) {
  std::filesystem::create_directories(path().parent_path());
  std::size_t last_count = 0;
  for (int round = 0; round < 5; ++round) {
    // `posix_spawn` takes arrays of non-const char pointers, so the texts live in local strings
    // that outlast the call. The link names the running test binary itself, and the filter picks
    // the one child test from it.
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=ConnectionsFileCrashChild.SavesUntilKilled";
    std::string env_dir = "TESSALINE_CRASH_CHILD_DIR=" + path().parent_path().string();
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    // The variable is added to a copy of the environment. The parent's own stays as it is, so the
    // child test remains skipped there. The array has to end with a null pointer.
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    envp.push_back(env_dir.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Descriptors 1 and 2 are the standard output and error. The child's own test report would
    // otherwise mix with that of the parent.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawn(&child, self.c_str(), &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    // Kill it in the middle of its saving, once it has saved more than before.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      auto storage = read_storage(path());
      // Waits for at least four records more than the last round left, so the kill comes after
      // real progress: in the first round that means a count of 4 or more. A read that fails here
      // is simply tried again; the strict check follows the kill.
      if (storage && storage->connections.size() > last_count + 3) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the child saved nothing";
      std::this_thread::yield();
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // SIGKILL gives the child no chance to finish or tidy up. Waiting for its end also guarantees
    // that nothing writes any more when the file is read next.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    auto storage = read_storage(path());
    ASSERT_TRUE(storage) << "round " << round << ": " << storage.error().render();
    // The poll above already saw a larger file, so both the old and the new state hold at least
    // `last_count` records. The count found now becomes the baseline for the next child.
    EXPECT_GE(storage->connections.size(), last_count);
    last_count = storage->connections.size();
  }
}

// -- records -------------------------------------------------------------------------------------------------

TEST_F(ConnectionServiceTest, ListsConnectionsInTheOrderTheyWereCreatedAcrossStarts) {
  // Ids neither sorted nor in the map's order: a list that follows either moves between starts.
  const std::vector<std::string> created = {"m-7", "a-2", "z-9", "c-4", "k-1", "b-8", "x-3", "e-5"};
  // Keeps the order of the list, unlike `sorted_ids`, since the order is what is being tested.
  auto ids = [](const std::vector<ConnectionConfig>& list) {
    std::vector<std::string> result;
    for (const auto& config : list) result.push_back(config.id);
    return result;
  };
  {
    auto service = make();
    for (const auto& id : created) ASSERT_TRUE(service->create_connection(plain_config(id)));
    EXPECT_EQ(ids(service->get_connections()), created);
    // A change rewrites the file; the order stays.
    auto renamed = plain_config("z-9");
    renamed.name = "renamed";
    ASSERT_TRUE(service->update_connection(renamed));
  }
  // Each start also saves what it loaded. A save that wrote the records in another order would
  // therefore show at the next start, even if the first load were right.
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    auto service = make();
    ASSERT_TRUE(service->load_from_file());
    EXPECT_EQ(ids(service->get_connections()), created);
    EXPECT_EQ(ids(service->get_stored_connections()), created);
    ASSERT_TRUE(service->save_to_file());
  }
}

// Follows a secret along three ways: it is missing from the record handed out, its plain text
// appears nowhere in the file, and decrypting the stored record gives it back. The last step keeps
// the test from passing when secrets are merely dropped.
TEST_F(ConnectionServiceTest, HandsOutRecordsWithoutSecretsAndStoresThemEncrypted) {
  auto service = make();
  auto config = plain_config("a");
  config.v2_config = utils::InfluxDBV2Config{"token-plain", "org", std::nullopt, false};
  auto id = service->create_connection(config);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "a");
  auto copy = service->get_connection("a");
  ASSERT_TRUE(copy);
  // The two secrets are blanked differently: the password becomes absent, while the token becomes
  // an empty text inside a V2 record that is otherwise kept.
  EXPECT_FALSE(copy->password);
  EXPECT_EQ(copy->v2_config->api_token, "");
  EXPECT_TRUE(copy->created_at && copy->updated_at);
  EXPECT_EQ(copy->created_at, copy->updated_at);
  EXPECT_FALSE(service->get_connection("A")) << "ids match exactly";
  EXPECT_EQ(service->get_connection_count(), 0u) << "stored is not registered";

  auto text = read_text(path());
  EXPECT_EQ(text.find("secret-a"), std::string::npos);
  EXPECT_EQ(text.find("token-plain"), std::string::npos);
  auto stored = read_storage(path()).value().connections.at(0);
  auto plain = utils::decrypt_connection_secrets(stored, *test_cipher());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->password, "secret-a");
  EXPECT_EQ(plain->v2_config->api_token, "token-plain");
}

TEST_F(ConnectionServiceTest, CreatingAnExistingIdKeepsTheSecretsItLeavesOut) {
  auto service = make();
  auto first = plain_config("a");
  // A time far in the past, so that a fresh stamp given on replacement could not be mistaken for
  // it.
  first.created_at = utils::parse_rfc3339("2021-01-01T00:00:00Z").value();
  ASSERT_TRUE(service->create_connection(first));
  // The rows run against the same stored record, so their order matters: the first relies on the
  // password of the initial create, the next replaces it, and the last empties it. An absent
  // password means "leave it", an empty one means "clear it".
  struct Row {
    std::string name;
    std::optional<std::string> password;
    std::optional<std::string> stored;  //!< the password afterwards, decrypted
  };
  const Row rows[] = {
      {"absent keeps", std::nullopt, "secret-a"},
      {"new replaces", "changed", "changed"},
      {"empty clears", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto again = plain_config("a");
    again.password = row.password;
    ASSERT_TRUE(service->create_connection(again));
    auto stored = read_storage(path()).value().connections.at(0);
    EXPECT_EQ(utils::decrypt_connection_secrets(stored, *test_cipher())->password, row.stored);
    EXPECT_EQ(stored.created_at, first.created_at) << "a replaced connection keeps its creation time";
  }
}

// Covers updates that work, an update of an unknown id, and changes that cannot reach the disk. A
// failed save has to leave the memory as it was, or the service would show a state that is lost at
// the next start.
TEST_F(ConnectionServiceTest, UpdatesKeepTheCreationTimeAndReportFailedSaves) {
  auto service = make();
  ASSERT_TRUE(service->create_connection(plain_config("a")));
  auto created_at = service->get_connection("a")->created_at;
  auto incoming = plain_config("a");
  incoming.password.reset();
  incoming.name = "renamed";
  ASSERT_FALSE(incoming.created_at);
  auto updated = service->update_connection(incoming);
  // A client is built for the update; with its configured version "1.x" the factory needs no
  // answer from 127.0.0.1:8086.
  ASSERT_TRUE(updated) << updated.error().render();
  auto copy = service->get_connection("a");
  EXPECT_EQ(copy->name, "renamed");
  EXPECT_EQ(copy->created_at, created_at);
  EXPECT_GT(*copy->updated_at, *created_at);
  // An update registers a client for the connection without connecting it, so there is a status to
  // read and it says disconnected.
  EXPECT_EQ(service->manager().get_status("a")->status, utils::ConnectionState::Disconnected);

  auto missing = service->update_connection(plain_config("nobody"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "连接 'nobody' 不存在");

  // The folder becomes a file: nothing can be written any more.
  std::filesystem::remove_all(path().parent_path());
  // A plain file named "config" makes it impossible to create the folder. This also works when the
  // tests run as root, whom missing write permission would not stop.
  write_file(dir_.path() / "config", "");
  auto unsaved = service->update_connection(incoming);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().message(), "保存连接配置失败: 创建配置目录失败");
  EXPECT_EQ(service->get_connection("a")->name, "renamed") << "the saved record stays";
  auto deleted = service->delete_connection("a");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), "保存连接配置失败: 创建配置目录失败");
  // A deletion that could not be saved deletes nothing: the record and its client stay.
  EXPECT_TRUE(service->get_connection("a"));
  EXPECT_TRUE(service->manager().has_connection("a"));
}

// -- object storage ------------------------------------------------------------------------------------------

class RecordingRegistry : public database::s3::S3ClientRegistry {
 public:
  // Adding an id again replaces its settings, so the registry holds the latest version. The tests
  // use this to see what an update passed on.
  void add_client(const std::string& id, const database::s3::S3ClientConfig& config) override {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(id, config);
  }
  void remove_client(std::string_view id) override {
    std::lock_guard lock(mutex_);
    entries_.erase(std::string(id));
  }
  // Returns a copy made under the lock, so the caller may inspect it freely. An unknown id gives
  // nullopt, which the tests read as "not registered".
  std::optional<database::s3::S3ClientConfig> entry(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, database::s3::S3ClientConfig> entries_;
};

TEST(BuildS3ClientConfig, TakesTheS3RecordOrTheConnectionsOwnFields) {
  using namespace std::chrono_literals;
  struct Row {
    std::string name;
    std::optional<utils::S3Config> s3;
    database::s3::S3ClientConfig expected;
  };
  utils::S3Config full;
  full.endpoint = "http://minio:9000";
  full.region = "eu-west-1";
  full.access_key = "AK";
  full.secret_key = "SK";
  full.use_ssl = false;
  full.path_style = true;
  full.session_token = "ST";
  full.custom_domain = "cdn";
  // Empty and absent are different things here. The empty access key wins over the connection's
  // user name, while the secret key was never set and so falls back to "pass". The empty endpoint
  // and session token count as not given, and the empty region becomes "us-east-1".
  utils::S3Config empties;
  empties.endpoint = "";
  empties.region = "";
  empties.access_key = "";
  empties.session_token = "";
  const std::vector<Row> rows = {
      // access key, secret key, endpoint, region, session token, custom domain, TLS, path style, and
      // the connection's own time limits
      {"no driver settings",
       std::nullopt,
       {"user", "pass", "store", "us-east-1", std::nullopt, std::nullopt, true, false, 7s, 3s}},
      {"every s3 field", full, {"AK", "SK", "http://minio:9000", "eu-west-1", "ST", "cdn", false, true, 7s, 3s}},
      {"empty texts: an empty key stays empty, the region defaults",
       empties,
       {"", "pass", std::nullopt, "us-east-1", std::nullopt, std::nullopt, true, false, 7s, 3s}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ConnectionConfig config = plain_config("s");
    config.db_type = DbType::ObjectStorage;
    config.host = "store";
    config.username = "user";
    config.password = "pass";
    // The opposite of `use_ssl` in the full record, so that row shows the S3 setting winning over
    // the connection's own. Likewise 7 and 3 are distinct, so swapped time limits would be
    // noticed.
    config.ssl = true;
    config.timeout = 7;
    config.connection_timeout = 3;
    // The first row leaves the driver settings unset altogether, which is the case where the
    // connection's host, user name and password are used.
    if (row.s3) config.driver_config = utils::DatabaseDriverConfig{std::nullopt, row.s3};
    EXPECT_EQ(database::s3::client_settings(config), row.expected);
  }
}

//! Holds back every test of the clients that share it until released.
struct TestGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  void wait() {
    std::unique_lock lock(mutex);
    // The predicate is tested again after each wake-up, so a spurious wake-up or a notification
    // sent while closing lets nobody through. An open gate does not block at all.
    changed.wait(lock, [this] { return !closed; });
  }
  void set_closed(bool value) {
    {
      // The flag changes under the mutex, so a waiter cannot miss the change between its check and
      // its sleep. The lock is released before notifying, so woken threads can take it straight
      // away.
      std::lock_guard lock(mutex);
      closed = value;
    }
    changed.notify_all();
  }
};

//! A client whose test outcome the test switches.
class SwitchedStore final : public database::ObjectStorageBackend {
 public:
  SwitchedStore(std::shared_ptr<std::atomic<bool>> up, std::shared_ptr<TestGate> gate)
      : up_(std::move(up)), gate_(std::move(gate)) {}
  const std::string& connection_id() const override { return id_; }
  const std::optional<std::string>& bucket() const override { return bucket_; }
  utils::Result<std::vector<database::ObjectStoreBucket>> list_buckets() const override { return {}; }
  utils::Result<database::ObjectStoreListing> list_objects(const database::ObjectListingRequest&) const override {
    return {};
  }
  // The gate comes first and the switch is read afterwards, so a test that was held back answers
  // with the switch as it stands on release.
  utils::Result<bool> test_connection() const override {
    gate_->wait();
    if (*up_) return true;
    // As the HTTP client words a refused connection.
    return std::unexpected(
        utils::Error("connection refused", utils::ErrorKind::Network).with_detail(std::string(utils::CONNECT_REFUSED)));
  }

 private:
  std::shared_ptr<std::atomic<bool>> up_;
  std::shared_ptr<TestGate> gate_;
  std::string id_ = "switched";
  std::optional<std::string> bucket_;
};

//! A service whose clients answer tests as their switch says; every id starts "up".
struct SwitchedFixture {
  // The builder below captures `this`, so a fixture must stay where it was made. `service` is
  // declared last and therefore destroyed first, before the switches its builder refers to.
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> switches;
  std::shared_ptr<RecordingRegistry> registry = std::make_shared<RecordingRegistry>();
  std::shared_ptr<TestGate> gate = std::make_shared<TestGate>();
  std::shared_ptr<ConnectionService> service;

  explicit SwitchedFixture(const std::filesystem::path& path) {
    database::ClientBuilders builders;
    builders.unified = [this](const ConnectionConfig& plain) -> utils::Result<database::DatabaseClient> {
      // The switch of an id is made when its first client is built and reused for later ones, so a
      // rebuilt client still obeys it. Until then there is none, and a test must register or
      // connect an id before it dereferences its switch.
      auto& up = switches[plain.id];
      if (!up) up = std::make_shared<std::atomic<bool>>(true);
      return database::DatabaseClient::from_object_storage(std::make_shared<SwitchedStore>(up, gate));
    };
    service =
        ConnectionService::create_at(path, test_cipher(), std::make_shared<database::ConnectionManager>(builders));
    service->attach_object_storage_registry(registry);
  }
};

// Puts four connections into four states: stored but never registered, registered with a failed
// test, connected and then broken, and connected and well. The query has to report all four, yet
// re-test only the last two, since they are the ones that are connected.
TEST_F(ConnectionServiceTest, StatusesCoverEveryStoredConnectionAndRetestConnectedOnes) {
  SwitchedFixture fixture(path());
  auto& service = *fixture.service;
  for (const char* id : {"never", "failing", "dropped", "fine"})
    ASSERT_TRUE(service.create_connection(plain_config(id)));
  ASSERT_TRUE(service.register_connection("failing", false));
  *fixture.switches["failing"] = false;
  // The call itself succeeds and carries a result that says the test failed. A failed call, as for
  // "nobody" below, means that there was nothing to test.
  ASSERT_FALSE(service.test_connection("failing")->success);
  ASSERT_TRUE(service.connect_to_database("dropped"));
  ASSERT_TRUE(service.connect_to_database("fine"));
  // Taken before the query, so the comparison below proves that a passing re-test leaves the
  // reported status exactly as it was.
  auto connected = service.manager().get_status("fine");
  *fixture.switches["dropped"] = false;

  auto statuses = service.get_all_statuses();
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses.at("never"), database::disconnected_status("never"));
  EXPECT_EQ(statuses.at("failing").status, utils::ConnectionState::Error);
  EXPECT_EQ(statuses.at("failing").error, "连接被拒绝，请检查服务器地址和端口");
  EXPECT_EQ(statuses.at("dropped").status, utils::ConnectionState::Error);
  EXPECT_EQ(statuses.at("dropped").error, "连接被拒绝，请检查服务器地址和端口");
  EXPECT_EQ(service.manager().get_status("dropped")->status, utils::ConnectionState::Error)
      << "the re-test is recorded";
  EXPECT_EQ(statuses.at("fine"), *connected) << "a passing re-test reports the snapshot";
  // Asking for statuses must not create clients for connections that nobody has opened.
  EXPECT_FALSE(service.manager().has_connection("never"));

  // A stored connection that was never registered is tested through a temporary client only.
  EXPECT_TRUE(service.test_connection("never")->success);
  EXPECT_FALSE(service.manager().get_status("never"));
  auto missing = service.test_connection("nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "连接配置不存在: nobody");
}

TEST_F(ConnectionServiceTest, AStatusReTestThatHangsBlocksNoChangeOfTheStoredConnections) {
  SwitchedFixture fixture(path());
  auto& service = *fixture.service;
  ASSERT_TRUE(service.create_connection(plain_config("slow")));
  ASSERT_TRUE(service.connect_to_database("slow"));
  // Closed only after connecting is done, because the gate holds back any test of this client.
  fixture.gate->set_closed(true);
  std::thread statuses([&] { (void)service.get_all_statuses(); });
  // Waits until the status shows that the re-test is under way. Without this the changes below
  // could run before the other thread started, and the test would show nothing.
  ASSERT_TRUE(testing::wait_until(
      [&] { return service.manager().get_status("slow")->status == utils::ConnectionState::Connecting; }));
  // The re-test hangs; creating, updating and deleting go on meanwhile.
  EXPECT_TRUE(service.create_connection(plain_config("other")));
  EXPECT_TRUE(service.delete_connection("other"));
  // Still connecting, so the create and the delete really ran while the re-test was held back.
  EXPECT_EQ(service.manager().get_status("slow")->status, utils::ConnectionState::Connecting);
  // Must come before the join, which would otherwise wait for ever on a thread stuck at the gate.
  fixture.gate->set_closed(false);
  statuses.join();
  EXPECT_EQ(service.manager().get_status("slow")->status, utils::ConnectionState::Connected);
}

// Walks one connection through its life and checks the object-storage registry at each step. The
// registry must receive the decrypted secret, follow updates, and lose its entry when the
// connection changes its kind or is deleted.
TEST_F(ConnectionServiceTest, ObjectStorageEntriesFollowRegistrationUpdatesAndDeletion) {
  SwitchedFixture fixture(path());
  auto& service = *fixture.service;
  auto config = plain_config("s3");
  config.db_type = DbType::ObjectStorage;
  utils::S3Config s3;
  s3.access_key = "AK";
  s3.secret_key = "plain-secret-key";
  config.driver_config = utils::DatabaseDriverConfig{std::nullopt, s3};
  ASSERT_TRUE(service.create_connection(config));

  ASSERT_TRUE(service.register_connection("s3", false));
  EXPECT_FALSE(fixture.registry->entry("s3")) << "connecting alone registers no object-storage client";
  // Removes the client made by the first registration, so the second one starts afresh and the
  // entry can only come from its `true` argument.
  service.manager().remove_connection("s3");
  ASSERT_TRUE(service.register_connection("s3", true));
  ASSERT_TRUE(fixture.registry->entry("s3"));
  EXPECT_EQ(fixture.registry->entry("s3")->secret_key, "plain-secret-key");

  // An update that leaves the secret out keeps it, and the registry gets the stored one.
  config.driver_config->s3->secret_key.reset();
  config.driver_config->s3->region = "eu-central-1";
  ASSERT_TRUE(service.update_connection(config));
  EXPECT_EQ(fixture.registry->entry("s3")->secret_key, "plain-secret-key");
  EXPECT_EQ(fixture.registry->entry("s3")->region, "eu-central-1");

  ASSERT_TRUE(service.connect_to_database("s3"));
  auto pool = service.get_connection_pool_stats("s3");
  ASSERT_TRUE(pool);
  EXPECT_EQ((*pool)["available_permits"], 10);

  // Away from object storage: no client of the old kind stays.
  config.db_type = DbType::InfluxDb;
  ASSERT_TRUE(service.update_connection(config));
  EXPECT_FALSE(fixture.registry->entry("s3"));
  EXPECT_FALSE(service.get_connection_pool_stats("s3"));

  // Back to object storage and connected again, so that the deletion has an entry, a pool and a
  // client to remove.
  config.db_type = DbType::ObjectStorage;
  ASSERT_TRUE(service.update_connection(config));
  ASSERT_TRUE(service.connect_to_database("s3"));
  ASSERT_TRUE(fixture.registry->entry("s3"));
  ASSERT_TRUE(service.delete_connection("s3"));
  EXPECT_FALSE(fixture.registry->entry("s3"));
  EXPECT_FALSE(service.get_connection_pool_stats("s3"));
  EXPECT_FALSE(service.manager().has_connection("s3"));
}

// -- health monitor ------------------------------------------------------------------------------------------

TEST_F(ConnectionServiceTest, MonitorRefusesIntervalsOutsideOneSecondToOneDayAndStopsCleanly) {
  auto service = make();
  // The values just outside both ends of the allowed range and the largest possible one, which
  // would overflow if it were converted to a finer unit before the check.
  for (std::uint64_t interval : {std::uint64_t{0}, std::uint64_t{86'401}, std::uint64_t{UINT64_MAX}}) {
    SCOPED_TRACE(interval);
    auto started = service->start_monitoring(interval, nullptr);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), fmt::format("健康监控间隔必须在 1 到 86400 秒之间: {}", interval));
    EXPECT_FALSE(service->monitoring_active());
  }
  // Starts and stops from several threads at once leave at most one monitor, and none at the end.
  std::vector<std::thread> togglers;
  // A start while another thread's monitor runs is accepted too, so the expectation holds whatever
  // the interleaving. Each thread ends with a stop that follows its own last start, so no monitor
  // can be left once all have been joined.
  for (int thread = 0; thread < 8; ++thread)
    togglers.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        EXPECT_TRUE(service->start_monitoring(1, nullptr));
        service->stop_monitoring();
      }
    });
  for (auto& toggler : togglers) toggler.join();
  EXPECT_FALSE(service->monitoring_active());
  // With a whole day between checks, the stop below has to end the monitor without waiting for the
  // interval to pass. The second stop shows that stopping an idle monitor does no harm.
  ASSERT_TRUE(service->start_monitoring(86'400, nullptr));
  EXPECT_TRUE(service->start_monitoring(1, nullptr)) << "a second start only warns";
  EXPECT_TRUE(service->monitoring_active());
  service->stop_monitoring();
  service->stop_monitoring();
  EXPECT_FALSE(service->monitoring_active());
}

// The service's records come from several classes; every one of them logs under the service's name.
TEST_F(ConnectionServiceTest, EveryPartOfTheServiceLogsUnderItsName) {
  // The capture is set up before the service is used, at the finest level and for this one target.
  // A part that logged under another name would have its line missing from the check below.
  tessaline::testing::LogCapture log("Tessaline::services::connection_service=trace");
  ASSERT_TRUE(log.ok());
  auto service = make();
  ASSERT_TRUE(service->load_from_file());
  ASSERT_TRUE(service->create_connection(plain_config("logged")));
  // There is no pool for a connection that was never opened, so the answer is empty. The call is
  // made for the line it logs.
  EXPECT_FALSE(service->get_connection_pool_stats("logged"));
  ASSERT_TRUE(service->start_monitoring(86'400, nullptr));
  service->stop_monitoring();
  const std::string target = "Tessaline::services::connection_service: ";
  for (const std::string& line :
       {"INFO " + target + "⚠️  连接配置文件不存在，跳过加载",
        "DEBUG " + target + "创建连接: name-logged", "INFO " + target + "💾 准备保存 1 个连接到文件",
        "DEBUG " + target + "获取连接池统计信息: logged", "INFO " + target + "健康监控已启动"}) {
    SCOPED_TRACE(line);
    EXPECT_THAT(log.records(), ::testing::Contains(line));
  }
}

// A 1.x server that keeps its own statistics: connecting asks "_internal" with the kind's own check,
// and a server without that database is only noted.
TEST_F(ConnectionServiceTest, ConnectingChecksTheInternalDatabaseOfAServerThatKeepsOne) {
  if (::access("/usr/bin/influxd", X_OK) != 0) GTEST_SKIP() << "influxd is not installed";
  const std::string target = "Tessaline::services::connection_service: ";
  struct Row {
    // The name serves as the connection's id as well, which is why it ends the expected log line.
    const char* name;
    const char* monitor_store;
    std::string logged;
  };
  const Row rows[] = {
      {"kept", "true", "INFO " + target + "_internal 数据库连接验证成功: kept"},
      {"absent", "false", "DEBUG " + target + "未发现 _internal 数据库，可能是较旧版本的 InfluxDB: absent"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Set before the server of this row is built. Each row needs a server of its own because the
    // two differ in this setting.
    testing::ScopedEnv monitor("INFLUXDB1_MONITOR_STORE", row.monitor_store);
    testing::peer_detail::OwnServer server({});
    ASSERT_TRUE(server.peer().has_value());
    tessaline::testing::LogCapture log("Tessaline::services::connection_service=trace");
    ASSERT_TRUE(log.ok());
    auto service = make();
    ASSERT_TRUE(service->load_from_file());
    auto config = plain_config(row.name);
    config.port = server.peer()->port;
    auto created = service->create_connection(config);
    ASSERT_TRUE(created) << created.error().render();
    // The server makes "_internal" when it first stores its figures, a moment after it starts.
    EXPECT_TRUE(testing::wait_until(
        [&] {
          // The check runs on connecting, so each attempt disconnects first and connects anew. In
          // the "kept" row early attempts may find no "_internal" yet; the wait goes on until the
          // expected line appears, or fails after 20 seconds.
          service->disconnect_from_database(row.name);
          EXPECT_TRUE(service->connect_to_database(row.name));
          const auto records = log.records();
          return std::ranges::find(records, row.logged) != records.end();
        },
        std::chrono::seconds(20)))
        << ::testing::PrintToString(log.records());
    // Whichever way the check went, no record may speak of an "_internal" query, so a server
    // without that database is noted and nothing more.
    EXPECT_THAT(log.records(), ::testing::Not(::testing::Contains(::testing::HasSubstr("_internal 数据库查询"))));
  }
}

// The record's times use a numeric offset, "+00:00", where the connections file writes "Z". A
// fraction of 250 milliseconds is printed as ".250", and a whole second gets no fraction at all. A
// failed test still carries its latency and server version, as nulls.
TEST(HealthRecord, HasSortedKeysAndANumericOffset) {
  auto now = utils::parse_rfc3339("2024-05-01T02:03:04.250Z").value();
  auto record = make_health_record("c1", database::failed_test("连接被拒绝"), now);
  EXPECT_EQ(record.dump(),
            R"({"connection_id":"c1","health":{"error":"连接被拒绝","latency":null,"server_version":null,)"
            R"("success":false},"timestamp":"2024-05-01T02:03:04.250+00:00","type":"connection_health_update"})");
  EXPECT_EQ(utils::format_rfc3339_offset(utils::parse_rfc3339("2024-05-01T02:03:04Z").value()),
            "2024-05-01T02:03:04+00:00");
}

}  // namespace
}  // namespace tessaline::services
