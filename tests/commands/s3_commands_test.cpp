// The object-storage commands through the real dispatcher against a real S3 store (moto's server
// mode, tests/peers/moto.sh): connecting, listing, transfer, local files, buckets, batch deletion,
// metadata, presigned URLs fetched with curl, ACLs, policies and tags.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/s3/multipart_upload.hpp"
#include "database/s3/s3_client.hpp"
#include "ipc/body_pipe.hpp"
#include "support/peer_process.hpp"
#include "peers/moto_peer.hpp"
#include "services/connection_service.hpp"
#include "support/ipc_harness.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_cipher.hpp"
#include "support/test_support.hpp"

namespace tessaline::commands {
namespace {

using database::s3::S3ClientManager;
using nlohmann::json;
using testing::MotoPeer;

std::string unique_bucket(std::string_view stem) {
  return std::string("tl-") + std::string(stem) + "-" + std::to_string(::getpid());
}

json config_of(const MotoPeer& peer, const std::string& access, const std::string& secret) {
  return {{"endpoint", "127.0.0.1:" + std::to_string(peer.port)},
          {"region", "us-east-1"},
          {"access_key", access},
          {"secret_key", secret},
          {"use_ssl", false},
          {"path_style", true}};
}

// Peak resident memory of this process, in bytes.
std::int64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

struct TempDir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tessaline-s3-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string run(const std::string& command) { return tessaline::testing::command_output(command); }

//! The peers' own boto3 as the reference reader: runs `body` with `s3` a client of the store and
//! `refused(call)` the store's error answer to a call (or None), and answers what it leaves in `out`.
json boto3(const MotoPeer& peer, const std::string& access, const std::string& secret, const std::string& body) {
  testing::TempDir folder;
  auto script = folder.path() / "reference.py";
  std::ofstream(script) << "import json, sys, boto3, botocore\n"
                           "s3 = boto3.client('s3', endpoint_url=sys.argv[1], region_name='us-east-1',\n"
                           "                  aws_access_key_id=sys.argv[2], aws_secret_access_key=sys.argv[3])\n"
                           "def refused(call):\n"
                           "    try:\n"
                           "        call()\n"
                           "        return None\n"
                           "    except botocore.exceptions.ClientError as failure:\n"
                           "        error = failure.response['Error']\n"
                           "        return {'code': error['Code'], 'message': error.get('Message', ''),\n"
                           "                'status': failure.response['ResponseMetadata']['HTTPStatusCode']}\n"
                           "out = None\n"
                        << body << "\nprint(json.dumps(out))\n";
  auto output = run(fmt::format("'{}' '{}' '{}' '{}' '{}'", testing::peer_python(), script.string(), peer.endpoint(),
                                access, secret));
  auto parsed = json::parse(output, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << output;
  return parsed;
}

//! What the program answers for a refused request, from the store's answer as boto3 read it.
std::string refusal_text(std::string_view context, const json& answer) {
  if (!answer.is_object()) return "boto3 saw no refusal";
  return fmt::format("{}: {}: {} (HTTP {})", context, answer["code"].get<std::string>(),
                     answer["message"].get<std::string>(), answer["status"].get<int>());
}

class S3Commands : public ::testing::Test {
 protected:
  testing::IpcHarness ipc{testing::IpcOptions{.answer_limit = std::chrono::minutes(5)}};
  std::shared_ptr<S3ClientManager> manager =
      ipc.manage_as<database::s3::ObjectStore>(std::make_shared<S3ClientManager>());
  testing::TempDir config_folder;
  std::shared_ptr<services::ConnectionService> connections = ipc.manage(
      services::ConnectionService::create_at(config_folder.path() / "connections.json", testing::test_cipher()));

  //! Connects "moto" with the peer's full keys and makes `bucket`.
  void connect(const MotoPeer& peer, const std::string& bucket = {}) {
    auto answer = ipc.call("s3_connect",
                           {{"connectionId", "moto"}, {"config", config_of(peer, peer.access_key, peer.secret_key)}});
    ASSERT_TRUE(answer.resolved) << answer.text;
    if (!bucket.empty()) {
      auto made = ipc.call("s3_create_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}});
      ASSERT_TRUE(made.resolved) << made.text;
    }
  }

  //! Puts the keys with a few threads, each object holding its key.
  void put_keys(const std::string& bucket, const std::vector<std::string>& keys) {
    std::atomic<std::size_t> next = 0;
    std::atomic<int> failures = 0;
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 8; ++worker)
      workers.emplace_back([&] {
        for (std::size_t index; (index = next++) < keys.size();) {
          database::s3::UploadBody body{.bytes = keys[index]};
          if (!manager->upload_object("moto", bucket, keys[index], body, std::nullopt)) ++failures;
        }
      });
    for (auto& worker : workers) worker.join();
    ASSERT_EQ(failures.load(), 0);
  }

  json call_json(const std::string& name, json args) {
    auto answer = ipc.call(name, std::move(args));
    EXPECT_TRUE(answer.resolved) << name << ": " << answer.text;
    return answer.resolved ? json::parse(answer.text) : json();
  }
};

TEST_F(S3Commands, ConnectTellsWrongKeysMissingRightsAndUnreachableStores) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  struct Row {
    const char* name;
    json config;
    bool resolved;
    const char* text;
  };
  auto closed = config_of(peer, peer.access_key, peer.secret_key);
  closed["endpoint"] = "127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  const Row rows[] = {
      {"right keys", config_of(peer, peer.access_key, peer.secret_key), true, "true"},
      {"wrong secret", config_of(peer, peer.access_key, "wrong"), false, "认证失败: Access Key 或 Secret Key 错误"},
      {"unknown key", config_of(peer, "AKIANOBODY", peer.secret_key), false, "认证失败: Access Key 或 Secret Key 错误"},
      {"no rights", config_of(peer, peer.limited_access_key, peer.limited_secret_key), false, "认证失败: 没有权限访问"},
      {"closed port", closed, false, "连接测试失败: dispatch failure"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = ipc.call("s3_connect", {{"connectionId", "c1"}, {"config", row.config}});
    EXPECT_EQ(answer.resolved, row.resolved);
    EXPECT_EQ(answer.text, row.text);
    // The client stays registered whatever the test said.
    auto listed = ipc.call("s3_list_buckets", {{"connectionId", "c1"}});
    EXPECT_EQ(listed.resolved, row.resolved) << listed.text;
    if (!row.resolved) {
      EXPECT_NE(listed.text, "S3 client not found: c1");
    }
  }
  auto tested = ipc.call("s3_test_connection", {{"connectionId", "c1"}});
  EXPECT_EQ(tested.text, "连接测试失败: dispatch failure");
  // A closed port is a failed connection, its cause the store's unreachable address.
  auto record = json::parse(tested.record, nullptr, false);
  EXPECT_EQ(record.value("kind", ""), "connection") << tested.record;
  EXPECT_EQ(record.value("key", ""), "connection_test_failed") << tested.record;
  ASSERT_EQ(record.value("causes", json::array()).size(), 1u) << tested.record;
  EXPECT_EQ(record["causes"][0].value("kind", ""), "network") << tested.record;
  EXPECT_EQ(record["causes"][0].value("key", ""), "store_unreachable") << tested.record;
  EXPECT_EQ(ipc.call("s3_disconnect", {{"connectionId", "c1"}}).text, "null");
  EXPECT_EQ(ipc.call("s3_list_buckets", {{"connectionId", "c1"}}).text, "S3 client not found: c1");
  auto no_key = config_of(peer, "a", "b");
  no_key.erase("access_key");
  EXPECT_EQ(ipc.call("s3_connect", {{"connectionId", "c1"}, {"config", no_key}}).text,
            "invalid args `config` for command `s3_connect`: missing field `access_key`");
}

// A store that takes the connection and never answers holds each call only for the connection's
// own time limit: the harness waits 20 s, where the client's default limits (60 s a try, two tries)
// would outlast it.
TEST(S3SilentStore, ConnectingAndListingEndWithinTheConnectionsTimeLimit) {
  testing::StubHttpServer silent(
      [](const testing::StubRequest&) { return testing::StubResponse{.never_answer = true}; });
  testing::IpcHarness ipc{testing::IpcOptions{.answer_limit = std::chrono::seconds(20)}};
  ipc.manage_as<database::s3::ObjectStore>(std::make_shared<S3ClientManager>());
  testing::TempDir folder;
  auto connections =
      ipc.manage(services::ConnectionService::create_at(folder.path() / "connections.json", testing::test_cipher()));
  utils::ConnectionConfig stored;
  stored.id = "silent";
  stored.name = "silent store";
  stored.db_type = utils::DbType::ObjectStorage;
  stored.host = "127.0.0.1";
  stored.port = silent.port();
  stored.timeout = 1;
  stored.connection_timeout = 1;
  utils::S3Config store;
  store.endpoint = "127.0.0.1:" + std::to_string(silent.port());
  store.access_key = "key";
  store.secret_key = "secret";
  store.use_ssl = false;
  store.path_style = true;
  stored.driver_config = utils::DatabaseDriverConfig{.s3 = store};
  ASSERT_TRUE(connections->create_connection(stored).has_value());

  json config = {{"endpoint", *store.endpoint},
                 {"access_key", "key"},
                 {"secret_key", "secret"},
                 {"use_ssl", false},
                 {"path_style", true}};
  struct Row {
    const char* name;
    const char* command;
    json args;
    const char* text;
  };
  const Row rows[] = {
      {"s3_connect",
       "s3_connect",
       {{"connectionId", "silent"}, {"config", config}},
       "连接测试失败: request has timed out"},
      {"listing the buckets",
       "s3_list_buckets",
       {{"connectionId", "silent"}},
       "Failed to list buckets: request has timed out"},
      {"listing a bucket",
       "s3_list_objects",
       {{"request", {{"connection_id", "silent"}, {"bucket", "photos"}}}},
       "Failed to list objects: request has timed out"},
      {"connecting the stored connection",
       "connect_to_database",
       {{"connectionId", "silent"}},
       "连接数据库失败: 连接测试失败: 连接超时，请检查网络连接或增加超时时间"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto before = silent.requests().size();
    auto answer = ipc.call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.text);
    if (row.command == std::string("s3_connect")) {
      // The page's advice reads the kind; the store's own failure goes with it as the cause.
      auto record = json::parse(answer.record, nullptr, false);
      EXPECT_EQ(record.value("kind", ""), "timeout") << answer.record;
      EXPECT_EQ(record.value("key", ""), "connection_test_failed") << answer.record;
      EXPECT_EQ(record.value("causes", json::array()).size(), 1u) << answer.record;
    }
    // One try: a second listing would wait as long again.
    EXPECT_EQ(silent.requests().size() - before, 1u);
  }
}

TEST_F(S3Commands, ListingsPageSearchAndCountThousandsOfKeys) {
  // moto's key checking mis-signs "+", "%", non-ASCII keys, a "/" delimiter and empty headers
  // (boto3's requests fail there too), so this runs on the open store.
  TESSALINE_REQUIRE_MOTO(peer, moto_open_peer);
  auto bucket = unique_bucket("listing");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  std::vector<std::string> keys;
  for (int month = 1; month <= 10; ++month)
    for (int index = 0; index < 250; ++index)
      keys.push_back("data/2024/m" + std::to_string(month) + "/file-" + std::to_string(index) + ".csv");
  keys.push_back("reports/Q1.pdf");
  keys.push_back("old/report-2023.txt");
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, keys));
  ASSERT_TRUE(
      ipc.call("s3_create_folder", {{"connectionId", "moto"}, {"bucket", bucket}, {"folderPath", "data"}}).resolved);

  // Every page, through the tokens, to the end.
  std::size_t seen = 0;
  json token = nullptr;
  int pages = 0;
  do {
    auto page = call_json(
        "s3_list_objects",
        {{"request",
          {{"connection_id", "moto"}, {"bucket", bucket}, {"max_keys", 1000}, {"continuation_token", token}}}});
    seen += page["objects"].size();
    EXPECT_EQ(page["keyCount"].get<std::size_t>(), page["objects"].size());
    token = page["isTruncated"].get<bool>() ? page["nextContinuationToken"] : json(nullptr);
    ++pages;
  } while (!token.is_null() && pages < 10);
  EXPECT_EQ(seen, keys.size() + 1);
  EXPECT_EQ(pages, 3);

  auto top = call_json("s3_list_objects", {{"request", json::array({"moto", bucket, nullptr, "/", nullptr, nullptr})}});
  EXPECT_EQ(top["commonPrefixes"], json::array({"data/", "old/", "reports/"}));
  EXPECT_TRUE(top["objects"].empty());
  auto folder = call_json(
      "s3_list_objects",
      {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"prefix", "data/"}, {"delimiter", "/"}}}});
  ASSERT_EQ(folder["objects"].size(), 1u);
  EXPECT_EQ(folder["objects"][0]["key"], "data/");
  EXPECT_EQ(folder["objects"][0]["name"], "data");
  EXPECT_EQ(folder["objects"][0]["is_directory"], true);
  EXPECT_EQ(folder["commonPrefixes"], json::array({"data/2024/"}));
  auto& first = folder["objects"][0];
  EXPECT_TRUE(first["etag"].get<std::string>().starts_with("\""));
  EXPECT_EQ(first["last_modified"].get<std::string>().size(), 20u);

  auto found = call_json("s3_search_objects",
                         {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"search_term", "REPORT"}}}});
  std::vector<std::string> found_keys;
  for (const auto& object : found) found_keys.push_back(object["key"].get<std::string>());
  EXPECT_EQ(found_keys, (std::vector<std::string>{"old/report-2023.txt", "reports/Q1.pdf"}));
  auto everything = call_json(
      "s3_search_objects",
      {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"search_term", ""}, {"prefix", "data/2024/"}}}});
  EXPECT_EQ(everything.size(), 2500u);

  // Counted as boto3 lists the bucket, the folder marker "data/" included.
  auto stats = ipc.call("s3_get_bucket_stats", {{"connectionId", "moto"}, {"bucket", bucket}});
  auto listed = boto3(peer, peer.access_key, peer.secret_key,
                      fmt::format("out = {{'count': 0, 'size': 0}}\n"
                                  "for page in s3.get_paginator('list_objects_v2').paginate(Bucket='{}'):\n"
                                  "    for entry in page.get('Contents', []):\n"
                                  "        out['count'] += 1\n"
                                  "        out['size'] += entry['Size']\n",
                                  bucket));
  ASSERT_EQ(listed["count"].get<std::size_t>(), keys.size() + 1);
  EXPECT_EQ(stats.text, R"({"bucket_name":")" + bucket + R"(","total_count":)" + listed["count"].dump() +
                            R"(,"total_size":)" + listed["size"].dump() + "}");

  // Emptied one object at a time, then gone.
  auto deleted = ipc.call("s3_delete_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}});
  EXPECT_EQ(deleted.text, "null");
  for (const auto& entry : call_json("s3_list_buckets", {{"connectionId", "moto"}})) EXPECT_NE(entry["name"], bucket);
}

TEST_F(S3Commands, LargeFilesStreamBothWaysInFlatMemory) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("large");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  TempDir dir;
  auto source = dir.path / "big.bin";
  constexpr std::size_t SIZE = 200u << 20;
  {
    std::ofstream file(source, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t chunk = 0; chunk < SIZE / block.size(); ++chunk) {
      for (std::size_t at = 0; at < block.size(); at += 4096) block[at] = static_cast<char>(chunk + at / 4096);
      file.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  auto before = peak_resident_bytes();
  auto uploaded =
      ipc.call("s3_upload_file",
               {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "big/data.csv"}, {"filePath", source.string()}});
  ASSERT_EQ(uploaded.text, "null");
  auto target = dir.path / "copy.bin";
  auto downloaded =
      ipc.call("s3_download_file",
               {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "big/data.csv"}, {"savePath", target.string()}});
  ASSERT_EQ(downloaded.text, "null");
  auto grown = peak_resident_bytes() - before;
  EXPECT_LT(grown, 64 << 20) << "peak memory grew by " << grown << " bytes";
  ASSERT_EQ(std::filesystem::file_size(target), SIZE);
  std::ifstream left(source, std::ios::binary), right(target, std::ios::binary);
  std::string a(1 << 20, '\0'), b(1 << 20, '\0');
  bool same = true;
  while (same && left.read(a.data(), a.size()) && right.read(b.data(), b.size())) same = a == b;
  EXPECT_TRUE(same);
  // The local file's name chose the media type: .bin, not the key's .csv.
  auto metadata =
      call_json("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "big/data.csv"}});
  EXPECT_EQ(metadata["ContentType"], "application/octet-stream");
  EXPECT_EQ(metadata["ContentLength"], std::to_string(SIZE));
}

TEST_F(S3Commands, ByteArraysContentTypesAndMetadata) {
  // moto's key checking mis-signs "+", "%", non-ASCII keys, a "/" delimiter and empty headers
  // (boto3's requests fail there too), so this runs on the open store.
  TESSALINE_REQUIRE_MOTO(peer, moto_open_peer);
  auto bucket = unique_bucket("bytes");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  struct Row {
    const char* key;
    json content_type;
    json data;
    std::optional<std::string> stored_type;
  };
  const Row rows[] = {
      {"a/b/photo.JPG", nullptr, json::array({0, 255}), "image/jpeg"},
      {"a/b/data.jsonl", nullptr, json::array({1}), std::nullopt},
      {"empty.txt", "", json::array(), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    auto put = ipc.call("s3_upload_object", {{"request",
                                              {{"connection_id", "moto"},
                                               {"bucket", bucket},
                                               {"key", row.key},
                                               {"data", row.data},
                                               {"content_type", row.content_type}}}});
    ASSERT_EQ(put.text, "null");
    auto got = ipc.call("s3_download_object",
                        {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"key", row.key}}}});
    EXPECT_EQ(got.text, row.data.dump());
    auto metadata =
        call_json("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", row.key}});
    EXPECT_EQ(metadata["ContentLength"], std::to_string(row.data.size()));
    EXPECT_EQ(metadata["LastModified"].get<std::string>().size(), 20u);
    EXPECT_TRUE(metadata["ETag"].get<std::string>().starts_with("\""));
    // moto answers a default type for objects stored without one.
    if (row.stored_type && !row.stored_type->empty()) {
      EXPECT_EQ(metadata["ContentType"], *row.stored_type);
    }
  }
  for (const auto& bad : {json::array({256}), json::array({-1}), json::array({1.5})}) {
    auto put = ipc.call("s3_upload_object",
                        {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"key", "bad"}, {"data", bad}}}});
    EXPECT_FALSE(put.resolved);
    EXPECT_TRUE(put.text.starts_with("invalid args `request` for command `s3_upload_object`")) << put.text;
  }
  // A HEAD answer carries no error document: the status is all the store says.
  EXPECT_EQ(ipc.call("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "bad"}}).text,
            "Failed to get object metadata: NotFound (HTTP 404)");
}

TEST_F(S3Commands, CopiesAndMovesKeepAwkwardKeysApart) {
  // moto's key checking mis-signs "+", "%", non-ASCII keys, a "/" delimiter and empty headers
  // (boto3's requests fail there too), so this runs on the open store.
  TESSALINE_REQUIRE_MOTO(peer, moto_open_peer);
  auto bucket = unique_bucket("copy");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  const char* keys[] = {"with blank.txt", "100%.txt", "a+b.txt", "hash#tag.txt", "ünïcødé/日本.txt", "q?x=1.txt"};
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, std::vector<std::string>(std::begin(keys), std::end(keys))));
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    std::string dest = std::string("copies/") + key;
    auto copied = ipc.call("s3_copy_object", {{"request",
                                               {{"connection_id", "moto"},
                                                {"source_bucket", bucket},
                                                {"source_key", key},
                                                {"dest_bucket", bucket},
                                                {"dest_key", dest}}}});
    ASSERT_EQ(copied.text, "null");
    auto got =
        call_json("s3_download_object", {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"key", dest}}}});
    std::string bytes;
    for (const auto& byte : got) bytes.push_back(static_cast<char>(byte.get<int>()));
    EXPECT_EQ(bytes, key);
  }
  // A move onto itself would delete the only copy.
  auto onto_itself = ipc.call("s3_move_object", {{"request",
                                                  {{"connection_id", "moto"},
                                                   {"source_bucket", bucket},
                                                   {"source_key", "a+b.txt"},
                                                   {"dest_bucket", bucket},
                                                   {"dest_key", "a+b.txt"}}}});
  EXPECT_FALSE(onto_itself.resolved);
  EXPECT_EQ(onto_itself.text, "源对象与目标对象相同，无法移动");
  EXPECT_TRUE(
      ipc.call("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "a+b.txt"}}).resolved);
  auto moved = ipc.call("s3_move_object", {{"request", json::array({"moto", bucket, "a+b.txt", bucket, "moved/a+b"})}});
  EXPECT_EQ(moved.text, "null");
  EXPECT_EQ(ipc.call("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "a+b.txt"}}).text,
            "Failed to get object metadata: NotFound (HTTP 404)");
  // A copy the store refuses moves nothing.
  auto refused = ipc.call("s3_move_object", {{"request", json::array({"moto", bucket, "absent", bucket, "x"})}});
  EXPECT_EQ(refused.text, "Failed to copy object: NoSuchKey: The specified key does not exist. (HTTP 404)");
}

// Keys with "." and ".." segments or empty ones name exactly their object in every kind of request:
// nothing folds them into another key, or into the bucket itself.
class S3DotKeys : public S3Commands, public ::testing::WithParamInterface<bool> {};

TEST_P(S3DotKeys, AddressExactlyTheirObject) {
  const bool checking = GetParam();
  const auto& slot = checking ? testing::moto_peer() : testing::moto_open_peer();
  ASSERT_TRUE(slot.has_value()) << "tests/peers/moto.sh did not start moto";
  auto bucket = unique_bucket(checking ? "dots-k" : "dots-o");
  ASSERT_NO_FATAL_FAILURE(connect(*slot, bucket));
  const std::vector<std::string> keys = {"x/../victim.txt", "x/..", "x/.", "a//b", "a/./b", ".", "..", "./y", "z/"};
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, {"victim.txt", "x", "a/b"}));
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, keys));
  auto body_of = [&](const std::string& key) {
    std::string bytes;
    auto got = manager->download_object("moto", bucket, key, [&](std::string_view piece) -> utils::Status {
      bytes.append(piece);
      return {};
    });
    return got ? bytes : "failed: " + got.error().render();
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(body_of(key), key);
    auto head = manager->get_object_metadata("moto", bucket, key);
    ASSERT_TRUE(head.has_value()) << head.error().render();
    EXPECT_EQ(head->at("ContentLength"), std::to_string(key.size()));
    ASSERT_TRUE(manager->copy_object("moto", bucket, key, bucket, "copy/" + key).has_value());
    EXPECT_EQ(body_of("copy/" + key), key);
    ASSERT_TRUE(manager->copy_object("moto", bucket, "copy/" + key, bucket, key + ".back").has_value());
    EXPECT_EQ(body_of(key + ".back"), key);
  }
  // The objects the keys would fold into are untouched.
  EXPECT_EQ(body_of("victim.txt"), "victim.txt");
  EXPECT_EQ(body_of("x"), "x");
  EXPECT_EQ(body_of("a/b"), "a/b");
  auto listed = manager->search_objects("moto", bucket, "", std::nullopt);
  ASSERT_TRUE(listed.has_value()) << listed.error().render();
  EXPECT_EQ(listed->size(), 3 + keys.size() * 3);

  if (!checking) {
    // A presigned URL names the same object, for a client that sends the path as it stands.
    auto url = manager->generate_presigned_url("moto", bucket, "x/../victim.txt", "get", 60);
    ASSERT_TRUE(url.has_value()) << url.error().render();
    EXPECT_EQ(run("curl -s --path-as-is '" + url->url + "'"), "x/../victim.txt");
  }
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(manager->delete_object("moto", bucket, key).has_value());
    EXPECT_TRUE(body_of(key).starts_with("failed: "));
  }
  EXPECT_EQ(body_of("victim.txt"), "victim.txt");
  EXPECT_EQ(body_of("x"), "x");
  EXPECT_EQ(body_of("a/b"), "a/b");
  // The bucket is still there, and can be emptied and removed as usual.
  EXPECT_EQ(ipc.call("s3_delete_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}}).text, "null");
}

INSTANTIATE_TEST_SUITE_P(OpenAndKeyChecking, S3DotKeys, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "KeyChecking" : "Open"; });

TEST_F(S3Commands, LocalFilesAreCheckedAndReplacedOnlyWhole) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("files");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  TempDir dir;
  write_file(dir.path / "report", "a,b\n");
  ASSERT_EQ(ipc.call("s3_upload_file", {{"connectionId", "moto"},
                                        {"bucket", bucket},
                                        {"key", "reports/r1.json"},
                                        {"filePath", (dir.path / "report").string()}})
                .text,
            "null");
  EXPECT_EQ(call_json("s3_get_object_metadata",
                      {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "reports/r1.json"}})["ContentType"],
            "application/json");

  auto kept = dir.path / "kept.txt";
  write_file(kept, "the old content");
  auto link = dir.path / "link.txt";
  std::filesystem::create_symlink(kept, link);
  struct Row {
    const char* name;
    const char* command;
    std::string path;
    const char* key;
    std::string prefix;
  };
  const Row rows[] = {
      {"missing object", "s3_download_file", kept.string(), "absent", "Failed to download object: NoSuchKey: "},
      {"missing folder", "s3_download_file", (dir.path / "no/such/x").string(), "reports/r1.json",
       "Failed to save file: No such file or directory"},
      {"folder as target", "s3_download_file", dir.path.string(), "reports/r1.json",
       "Failed to save file: Is a directory"},
      {"symlinked target", "s3_download_file", link.string(), "reports/r1.json",
       "Failed to save file: the path is a symbolic link"},
      {"missing file", "s3_upload_file", (dir.path / "absent").string(), "x", "Failed to read file: No such file"},
      {"device", "s3_upload_file", "/dev/zero", "x", "Failed to read file: the path is not a regular file"},
      {"symlinked source", "s3_upload_file", link.string(), "x", "Failed to read file: the path is a symbolic link"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    json args = {{"connectionId", "moto"}, {"bucket", bucket}, {"key", row.key}};
    args[std::string(row.command) == "s3_upload_file" ? "filePath" : "savePath"] = row.path;
    auto answer = ipc.call(row.command, args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_TRUE(answer.text.starts_with(row.prefix)) << answer.text;
    EXPECT_EQ(read_file(kept), "the old content");
  }
  // A good download replaces the file whole; no temporary file is left beside it.
  ASSERT_EQ(
      ipc.call("s3_download_file",
               {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "reports/r1.json"}, {"savePath", kept.string()}})
          .text,
      "null");
  EXPECT_EQ(read_file(kept), "a,b\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path)) ++entries;
  EXPECT_EQ(entries, 3u);

  // A new file follows the user's umask; a replaced one keeps its own mode.
  auto download_to = [&](const std::filesystem::path& path) {
    return ipc
        .call("s3_download_file",
              {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "reports/r1.json"}, {"savePath", path.string()}})
        .text;
  };
  auto mode_of = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
  };
  for (mode_t mask : {mode_t{027}, mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    auto fresh = dir.path / ("fresh-" + std::to_string(mask));
    const mode_t before = ::umask(mask);
    auto answer = download_to(fresh);
    ::umask(before);
    EXPECT_EQ(answer, "null");
    EXPECT_EQ(mode_of(fresh), static_cast<int>(0666 & ~mask));
  }
  ::chmod(kept.c_str(), 0600);
  EXPECT_EQ(download_to(kept), "null");
  EXPECT_EQ(mode_of(kept), 0600);
}

TEST_F(S3Commands, BucketsAndBatchDeletion) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("batch");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  auto regional = unique_bucket("eu");
  EXPECT_EQ(
      ipc.call("s3_create_bucket", {{"connectionId", "moto"}, {"bucketName", regional}, {"region", "eu-west-1"}}).text,
      "null");
  EXPECT_EQ(ipc.call("s3_create_bucket", {{"connectionId", "moto"}, {"bucketName", "ab"}}).text,
            "Failed to create bucket: InvalidBucketName: The specified bucket is not valid. (HTTP 400)");
  std::vector<std::string> keys;
  for (int index = 0; index < 2500; ++index) keys.push_back("k/" + std::to_string(index));
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, keys));
  auto deleted =
      call_json("s3_delete_objects", {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"keys", keys}}}});
  EXPECT_EQ(deleted.size(), keys.size());
  auto left = call_json("s3_list_objects", {{"request", {{"connection_id", "moto"}, {"bucket", bucket}}}});
  EXPECT_TRUE(left["objects"].empty());
  EXPECT_EQ(ipc.call("s3_delete_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}}).text, "null");
  EXPECT_EQ(ipc.call("s3_delete_bucket", {{"connectionId", "moto"}, {"bucketName", regional}}).text, "null");
  EXPECT_EQ(ipc.call("s3_delete_bucket", {{"connectionId", "nobody"}, {"bucketName", regional}}).text,
            "S3 client not found: nobody");
}

// A refused listing, transfer, bucket change, batch deletion or metadata read names its operation
// and keeps what the store answered (its code, message and status, as boto3 reads them), so the
// page can show the reason instead of a bare "service error".
TEST_F(S3Commands, RefusedRequestsNameTheOperationAndKeepTheStoresAnswer) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("refusals");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, {"a.txt"}));
  database::s3::S3ClientConfig no_rights;
  no_rights.endpoint = "127.0.0.1:" + std::to_string(peer.port);
  no_rights.access_key = peer.limited_access_key;
  no_rights.secret_key = peer.limited_secret_key;
  no_rights.use_ssl = false;
  no_rights.path_style = true;
  manager->add_client("limited", no_rights);
  const auto absent = unique_bucket("nowhere");
  auto full = boto3(peer, peer.access_key, peer.secret_key,
                    fmt::format("out = {{'list': refused(lambda: s3.list_objects_v2(Bucket='{1}')),\n"
                                "       'get': refused(lambda: s3.get_object(Bucket='{0}', Key='absent')),\n"
                                "       'put': refused(lambda: s3.put_object(Bucket='{1}', Key='x', Body=b'x')),\n"
                                "       'copy': refused(lambda: s3.copy_object(Bucket='{0}', Key='c',\n"
                                "                                             CopySource='{0}/absent')),\n"
                                "       'delete_bucket': refused(lambda: s3.delete_bucket(Bucket='{1}')),\n"
                                "       'delete_objects': refused(lambda: s3.delete_objects(Bucket='{1}',\n"
                                "                                   Delete={{'Objects': [{{'Key': 'a.txt'}}]}}))}}",
                                bucket, absent));
  auto limited = boto3(peer, peer.limited_access_key, peer.limited_secret_key,
                       fmt::format("out = {{'buckets': refused(lambda: s3.list_buckets()),\n"
                                   "       'delete': refused(lambda: s3.delete_object(Bucket='{0}', Key='a.txt'))}}",
                                   bucket));
  const json object = {{"connection_id", "moto"}, {"bucket", bucket}, {"key", "absent"}};
  struct Row {
    const char* name;
    const char* command;
    json args;
    std::string expected;
  };
  const Row rows[] = {
      {"a listing of a missing bucket",
       "s3_list_objects",
       {{"request", {{"connection_id", "moto"}, {"bucket", absent}}}},
       refusal_text("Failed to list objects", full["list"])},
      {"a refused bucket listing",
       "s3_list_buckets",
       {{"connectionId", "limited"}},
       refusal_text("Failed to list buckets", limited["buckets"])},
      {"the statistics walk a refused listing",
       "s3_get_bucket_stats",
       {{"connectionId", "moto"}, {"bucket", absent}},
       refusal_text("Failed to list objects", full["list"])},
      {"a missing object's download",
       "s3_download_object",
       {{"request", object}},
       refusal_text("Failed to download object", full["get"])},
      {"an upload into a missing bucket",
       "s3_upload_object",
       {{"request", {{"connection_id", "moto"}, {"bucket", absent}, {"key", "x"}, {"data", {120}}}}},
       refusal_text("Failed to upload object", full["put"])},
      {"a copy of a missing object",
       "s3_copy_object",
       {{"request",
         {{"connection_id", "moto"},
          {"source_bucket", bucket},
          {"source_key", "absent"},
          {"dest_bucket", bucket},
          {"dest_key", "c"}}}},
       refusal_text("Failed to copy object", full["copy"])},
      {"a refused deletion",
       "s3_delete_object",
       {{"connectionId", "limited"}, {"bucket", bucket}, {"key", "a.txt"}},
       refusal_text("Failed to delete object", limited["delete"])},
      {"a batch deletion in a missing bucket",
       "s3_delete_objects",
       {{"request", {{"connection_id", "moto"}, {"bucket", absent}, {"keys", {"a.txt"}}}}},
       refusal_text("Failed to delete objects", full["delete_objects"])},
      {"a missing bucket's deletion",
       "s3_delete_bucket",
       {{"connectionId", "moto"}, {"bucketName", absent}},
       refusal_text("Failed to delete bucket", full["delete_bucket"])},
      {"a folder in a missing bucket",
       "s3_create_folder",
       {{"connectionId", "moto"}, {"bucket", absent}, {"folderPath", "f"}},
       refusal_text("Failed to create folder", full["put"])},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = ipc.call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.expected);
  }
  // What never reached a store keeps its own words after the operation.
  database::s3::S3ClientConfig closed = no_rights;
  closed.endpoint = "127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  manager->add_client("closed", closed);
  EXPECT_EQ(ipc.call("s3_list_buckets", {{"connectionId", "closed"}}).text, "Failed to list buckets: dispatch failure");
  // Failures of the program's own, before any request, are not the store's.
  EXPECT_EQ(ipc.call("s3_list_buckets", {{"connectionId", "nobody"}}).text, "S3 client not found: nobody");
}

// The object's metadata holds the user's own entries beside the fixed ones, as the store keeps them.
TEST_F(S3Commands, MetadataCarriesTheUsersOwnEntries) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("usermeta");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  auto reference =
      boto3(peer, peer.access_key, peer.secret_key,
            fmt::format("s3.put_object(Bucket='{0}', Key='r.csv', Body=b'a,b\\n', ContentType='text/csv',\n"
                        "              Metadata={{'team': 'data', 'Source-System': 'meter 7'}})\n"
                        "head = s3.head_object(Bucket='{0}', Key='r.csv')\n"
                        "out = {{'meta': head['Metadata'], 'etag': head['ETag'], 'size': head['ContentLength']}}",
                        bucket));
  auto metadata = call_json("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "r.csv"}});
  json users = json::object();
  for (auto& [name, value] : metadata.items())
    if (name.starts_with("x-amz-meta-")) users[name.substr(11)] = value;
  EXPECT_EQ(users, reference["meta"]);
  EXPECT_EQ(metadata["ETag"], reference["etag"]);
  EXPECT_EQ(metadata["ContentLength"], std::to_string(reference["size"].get<int>()));
  EXPECT_EQ(metadata["ContentType"], "text/csv");
}

TEST_F(S3Commands, AclsPoliciesAndTagsRoundTrip) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("access");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, {"a.txt"}));
  json object = {{"connection_id", "moto"}, {"bucket", bucket}, {"key", "a.txt"}};
  json whole = {{"connection_id", "moto"}, {"bucket", bucket}};
  const auto absent = unique_bucket("absent");
  // The store's own answers to what is refused or not there, as boto3 reads them.
  auto refusals = boto3(peer, peer.access_key, peer.secret_key,
                        fmt::format("out = {{'acl': refused(lambda: s3.get_object_acl(Bucket='{1}', Key='a.txt')),\n"
                                    "       'tags': refused(lambda: s3.put_object_tagging(Bucket='{1}', Key='a.txt',\n"
                                    "                                                     Tagging={{'TagSet': []}})),\n"
                                    "       'policy': refused(lambda: s3.get_bucket_policy(Bucket='{0}'))}}",
                                    bucket, absent));
  // The canned name and whether grants outside it exist; the grants themselves are checked below.
  auto reading = [](const std::string& text) {
    auto parsed = json::parse(text, nullptr, false);
    if (!parsed.is_object()) return text;
    return parsed["acl"].get<std::string>() + (parsed["custom"].get<bool>() ? " (custom)" : "");
  };
  EXPECT_EQ(reading(ipc.call("s3_get_object_acl", {{"request", object}}).text), "private");
  // moto keeps only the READ grant of public-read-write, so that one is left to the reduction table.
  for (const char* acl : {"public-read", "authenticated-read", "private"}) {
    SCOPED_TRACE(acl);
    auto with = object;
    with["acl"] = acl;
    EXPECT_EQ(ipc.call("s3_put_object_acl", {{"request", with}}).text, "null");
    EXPECT_EQ(reading(ipc.call("s3_get_object_acl", {{"request", object}}).text), acl);
    auto bucket_acl = whole;
    bucket_acl["acl"] = acl;
    EXPECT_EQ(ipc.call("s3_put_bucket_acl", {{"request", bucket_acl}}).text, "null");
    EXPECT_EQ(reading(ipc.call("s3_get_bucket_acl", {{"request", whole}}).text), acl);
  }
  auto misspelt = object;
  misspelt["acl"] = "Public-Read";
  EXPECT_EQ(ipc.call("s3_put_object_acl", {{"request", misspelt}}).text, "Unsupported canned ACL: Public-Read");
  auto elsewhere = object;
  elsewhere["bucket"] = absent;
  EXPECT_EQ(ipc.call("s3_get_object_acl", {{"request", elsewhere}}).text,
            refusal_text("Failed to get object ACL", refusals["acl"]));

  // No policy yet: moto says so with its code, which reads as no public access.
  EXPECT_EQ(refusals["policy"]["code"], "NoSuchBucketPolicy");
  EXPECT_EQ(ipc.call("s3_get_bucket_policy", {{"request", whole}}).text, "\"private\"");
  for (const char* level : {"public-read", "public-read-write", "public-read"}) {
    SCOPED_TRACE(level);
    auto with = whole;
    with["acl"] = level;
    EXPECT_EQ(ipc.call("s3_put_bucket_policy", {{"request", with}}).text, "null");
    EXPECT_EQ(ipc.call("s3_get_bucket_policy", {{"request", whole}}).text, json(level).dump());
  }
  // "private" takes the program's statement out; with nothing left the policy goes.
  auto closed = whole;
  closed["acl"] = "private";
  EXPECT_EQ(ipc.call("s3_put_bucket_policy", {{"request", closed}}).text, "null");
  EXPECT_EQ(ipc.call("s3_get_bucket_policy", {{"request", whole}}).text, "\"private\"");
  EXPECT_FALSE(manager->get_client("moto").value()->get_bucket_policy(bucket).has_value());
  // "private" removes grants to anyone that another tool wrote as well, and keeps the rest.
  auto api = manager->get_client("moto");
  ASSERT_TRUE(api.has_value());
  const std::string foreign = fmt::format(
      R"({{"Version":"2012-10-17","Statement":[)"
      R"({{"Sid":"Anyone","Effect":"Allow","Principal":"*","Action":"s3:GetObject","Resource":"arn:aws:s3:::{0}/*"}},)"
      R"({{"Sid":"Partner","Effect":"Allow","Principal":{{"AWS":"arn:aws:iam::123456789012:root"}},)"
      R"("Action":"s3:GetObject","Resource":"arn:aws:s3:::{0}/*"}}]}})",
      bucket);
  ASSERT_TRUE((*api)->put_bucket_policy(bucket, foreign).has_value());
  EXPECT_EQ(ipc.call("s3_get_bucket_policy", {{"request", whole}}).text, "\"public-read\"");
  EXPECT_EQ(ipc.call("s3_put_bucket_policy", {{"request", closed}}).text, "null");
  EXPECT_EQ(ipc.call("s3_get_bucket_policy", {{"request", whole}}).text, "\"private\"");
  auto left = (*api)->get_bucket_policy(bucket);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->find("Anyone"), std::string::npos) << *left;
  EXPECT_NE(left->find("Partner"), std::string::npos) << *left;
  // A policy that cannot be read is not guessed at: the write fails and changes nothing.
  database::s3::S3ClientConfig no_rights;
  no_rights.endpoint = "127.0.0.1:" + std::to_string(peer.port);
  no_rights.access_key = peer.limited_access_key;
  no_rights.secret_key = peer.limited_secret_key;
  no_rights.use_ssl = false;
  no_rights.path_style = true;
  manager->add_client("limited", no_rights);
  auto limited = closed;
  limited["connection_id"] = "limited";
  auto limited_refusal = boto3(peer, peer.limited_access_key, peer.limited_secret_key,
                               fmt::format("out = refused(lambda: s3.get_bucket_policy(Bucket='{}'))", bucket));
  EXPECT_EQ(ipc.call("s3_put_bucket_policy", {{"request", limited}}).text,
            refusal_text("Failed to get bucket policy", limited_refusal));
  EXPECT_TRUE((*api)->get_bucket_policy(bucket).has_value());
  ASSERT_TRUE((*api)->delete_bucket_policy(bucket).has_value());

  auto odd = whole;
  odd["acl"] = "authenticated-read";
  EXPECT_EQ(ipc.call("s3_put_bucket_policy", {{"request", odd}}).text,
            "Unsupported access level for bucket policy: authenticated-read");

  EXPECT_EQ(ipc.call("s3_get_object_tagging", {{"request", object}}).text, "{}");
  auto tagged = object;
  // Values within AWS's tag alphabet (moto also fails on empty values and empty sets, which AWS takes).
  tagged["tags"] = {{"team", "data"}, {"stage", "raw data: v1.2 +/-=@_"}};
  EXPECT_EQ(ipc.call("s3_put_object_tagging", {{"request", tagged}}).text, "null");
  EXPECT_EQ(call_json("s3_get_object_tagging", {{"request", object}}), tagged["tags"]);
  tagged["tags"] = {{"team", "ops"}};
  EXPECT_EQ(ipc.call("s3_put_object_tagging", {{"request", tagged}}).text, "null");
  EXPECT_EQ(ipc.call("s3_get_object_tagging", {{"request", object}}).text, R"({"team":"ops"})");
  tagged["tags"] = {{"n", 1}};
  EXPECT_FALSE(ipc.call("s3_put_object_tagging", {{"request", tagged}}).resolved);
  tagged["bucket"] = absent;
  tagged["tags"] = json::object();
  EXPECT_EQ(ipc.call("s3_put_object_tagging", {{"request", tagged}}).text,
            refusal_text("Failed to put object tagging", refusals["tags"]));
}

TEST_F(S3Commands, AclReadingsListTheGrantsTheStoreHolds) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("grants");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  const std::vector<std::string> acls = {"private", "public-read", "public-read-write", "authenticated-read"};
  std::vector<std::string> keys;
  for (const auto& acl : acls) keys.push_back("k-" + acl);
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, keys));
  json answers = json::object();
  for (std::size_t index = 0; index < acls.size(); ++index) {
    json request = {{"connection_id", "moto"}, {"bucket", bucket}, {"key", keys[index]}};
    auto with = request;
    with["acl"] = acls[index];
    ASSERT_EQ(ipc.call("s3_put_object_acl", {{"request", with}}).text, "null");
    answers[keys[index]] = call_json("s3_get_object_acl", {{"request", request}})["grants"];
  }
  ASSERT_EQ(ipc.call("s3_put_bucket_acl",
                     {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"acl", "public-read"}}}})
                .text,
            "null");
  answers[""] =
      call_json("s3_get_bucket_acl", {{"request", {{"connection_id", "moto"}, {"bucket", bucket}}}})["grants"];

  auto reference =
      boto3(peer, peer.access_key, peer.secret_key,
            fmt::format("def grants(answer):\n"
                        "    return [{{'grantee_type': g['Grantee'].get('Type'), 'uri': g['Grantee'].get('URI'),\n"
                        "             'id': g['Grantee'].get('ID'),\n"
                        "             'display_name': g['Grantee'].get('DisplayName'),\n"
                        "             'permission': g.get('Permission')}} for g in answer['Grants']]\n"
                        "out = {{key: grants(s3.get_object_acl(Bucket='{0}', Key=key)) for key in {1}}}\n"
                        "out[''] = grants(s3.get_bucket_acl(Bucket='{0}'))",
                        bucket, json(keys).dump()));
  for (const auto& [key, grants] : reference.items()) {
    SCOPED_TRACE(key.empty() ? "the bucket" : key);
    EXPECT_FALSE(grants.empty());
    EXPECT_EQ(answers[key], grants);
  }
}

// s3rver implements no bucket policies, bucket ACLs or bucket tagging: each such call answers the
// store's own refusal, which boto3 reads the same, while listing, counting, object ACLs and object
// tags answer what the store holds.
TEST_F(S3Commands, AStoreThatLacksAFeatureSaysSoWithItsOwnCode) {
  TESSALINE_REQUIRE_MOTO(peer, s3rver_peer);
  auto bucket = unique_bucket("lacking");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, {"data/a.txt", "data/b.txt", "top.txt"}));
  ASSERT_TRUE(
      ipc.call("s3_create_folder", {{"connectionId", "moto"}, {"bucket", bucket}, {"folderPath", "empty"}}).resolved);
  json whole = {{"connection_id", "moto"}, {"bucket", bucket}};
  json object = {{"connection_id", "moto"}, {"bucket", bucket}, {"key", "top.txt"}};

  auto reference = boto3(
      peer, peer.access_key, peer.secret_key,
      fmt::format("out = {{'get_policy': refused(lambda: s3.get_bucket_policy(Bucket='{0}')),\n"
                  "       'put_policy': refused(lambda: s3.put_bucket_policy(Bucket='{0}', Policy='{{}}')),\n"
                  "       'get_bucket_acl': refused(lambda: s3.get_bucket_acl(Bucket='{0}')),\n"
                  "       'put_bucket_acl': refused(lambda: s3.put_bucket_acl(Bucket='{0}', ACL='public-read')),\n"
                  "       'put_object_acl': refused(lambda: s3.put_object_acl(Bucket='{0}', Key='top.txt',\n"
                  "                                                           ACL='public-read'))}}\n"
                  "listed = [entry for page in s3.get_paginator('list_objects_v2').paginate(Bucket='{0}')\n"
                  "          for entry in page.get('Contents', [])]\n"
                  "out['count'] = len(listed)\n"
                  "out['size'] = sum(entry['Size'] for entry in listed)\n"
                  "out['grants'] = [g['Grantee'].get('ID') for g in\n"
                  "                 s3.get_object_acl(Bucket='{0}', Key='top.txt')['Grants'] if 'Grantee' in g]",
                  bucket));
  struct Row {
    const char* name;
    const char* command;
    json request;
    const char* context;
    const char* refusal;
  };
  auto with = [](json request, const char* key, const char* value) {
    request[key] = value;
    return request;
  };
  const Row rows[] = {
      {"reading the bucket policy", "s3_get_bucket_policy", whole, "Failed to get bucket policy", "get_policy"},
      {"writing the bucket policy", "s3_put_bucket_policy", with(whole, "acl", "public-read"),
       "Failed to get bucket policy", "get_policy"},
      {"reading the bucket ACL", "s3_get_bucket_acl", whole, "Failed to get bucket ACL", "get_bucket_acl"},
      {"writing the bucket ACL", "s3_put_bucket_acl", with(whole, "acl", "public-read"), "Failed to put bucket ACL",
       "put_bucket_acl"},
      {"writing an object ACL", "s3_put_object_acl", with(object, "acl", "public-read"), "Failed to put object ACL",
       "put_object_acl"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(reference[row.refusal].is_object()) << "boto3 saw s3rver take it: " << reference.dump();
    auto answer = ipc.call(row.command, {{"request", row.request}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, refusal_text(row.context, reference[row.refusal]));
  }

  // What the store does hold reads as the store holds it.
  auto stats = ipc.call("s3_get_bucket_stats", {{"connectionId", "moto"}, {"bucket", bucket}});
  EXPECT_EQ(stats.text, R"({"bucket_name":")" + bucket + R"(","total_count":)" + reference["count"].dump() +
                            R"(,"total_size":)" + reference["size"].dump() + "}");
  EXPECT_EQ(reference["count"], 4);
  json ids = json::array();
  auto acl_answer = call_json("s3_get_object_acl", {{"request", object}});
  for (const auto& grant : acl_answer["grants"]) ids.push_back(grant["id"]);
  EXPECT_EQ(ids, reference["grants"]);
  json tags = object;
  tags["tags"] = {{"team", "ops"}};
  EXPECT_EQ(ipc.call("s3_put_object_tagging", {{"request", tags}}).text, "null");
  EXPECT_EQ(call_json("s3_get_object_tagging", {{"request", object}}), json({{"team", "ops"}}));
}

TEST_F(S3Commands, PresignedUrlsWorkWithCurl) {
  TESSALINE_REQUIRE_MOTO(peer, moto_open_peer);
  auto bucket = unique_bucket("presign");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  TempDir dir;
  write_file(dir.path / "up.bin", "uploaded through a presigned URL");
  auto request = [&](const char* operation, std::uint64_t seconds) {
    return json{{"request",
                 {{"connection_id", "moto"},
                  {"bucket", bucket},
                  {"key", "in/a b+ü.bin"},
                  {"operation", operation},
                  {"expires_in_seconds", seconds}}}};
  };
  auto put = call_json("s3_generate_presigned_url", request("put", 600));
  auto put_url = put["url"].get<std::string>();
  EXPECT_NE(put_url.find("X-Amz-Signature="), std::string::npos);
  EXPECT_EQ(put["expires_at"].get<std::string>().back(), 'Z');
  auto status =
      run("curl -s -o /dev/null -w '%{http_code}' -T '" + (dir.path / "up.bin").string() + "' '" + put_url + "'");
  EXPECT_EQ(status, "200");
  auto get = call_json("s3_generate_presigned_url", request("get", 604800));
  EXPECT_EQ(run("curl -s '" + get["url"].get<std::string>() + "'"), "uploaded through a presigned URL");

  EXPECT_EQ(ipc.call("s3_generate_presigned_url", request("get", 604801)).text,
            "Failed to create presigning config: `expires_in` must be no longer than one week");
  EXPECT_EQ(ipc.call("s3_generate_presigned_url", request("GET", 60)).text, "Unsupported presigned URL operation: GET");
  auto unknown = request("get", 60);
  unknown["request"]["connection_id"] = "nobody";
  EXPECT_EQ(ipc.call("s3_generate_presigned_url", unknown).text, "S3 config not found: nobody");
  auto negative = request("get", 60);
  negative["request"]["expires_in_seconds"] = -1;
  EXPECT_FALSE(ipc.call("s3_generate_presigned_url", negative).resolved);

  // A custom domain signs for its own host, path-style.
  auto config = config_of(peer, peer.access_key, peer.secret_key);
  config["custom_domain"] = "https://cdn.example.com/";
  ASSERT_TRUE(ipc.call("s3_connect", {{"connectionId", "cdn"}, {"config", config}}).resolved);
  auto on_cdn = request("get", 60);
  on_cdn["request"]["connection_id"] = "cdn";
  auto cdn = call_json("s3_generate_presigned_url", on_cdn);
  EXPECT_TRUE(cdn["url"].get<std::string>().starts_with("http://cdn.example.com/" + bucket + "/in/a%20b%2B%C3%BC.bin?"))
      << cdn["url"];
}

//! Calls `name` with `bytes` as its raw body, fed as a shell feeds one: a piece at a time, waiting
//! whenever the command's window is full.
//! Past `cut_at` bytes the connection breaks off.
std::shared_ptr<testing::AnswerRecorder> call_with_body(testing::IpcHarness& ipc, const std::string& name, json args,
                                                        const std::string& bytes, std::vector<std::jthread>& feeders,
                                                        std::size_t cut_at = std::string::npos) {
  auto recorder = std::make_shared<testing::AnswerRecorder>(false);
  auto call = testing::make_call(name, std::move(args), "main", recorder);
  auto pipe = std::make_shared<ipc::BodyPipe>(bytes.size());
  call.body = pipe;
  ipc.dispatcher().submit(std::move(call));
  feeders.emplace_back([pipe, &bytes, cut_at] {
    for (std::size_t at = 0; at < std::min(bytes.size(), cut_at) && !pipe->abandoned();) {
      auto piece = std::string_view(bytes).substr(at, 1 << 20);
      at += piece.size();
      auto room = std::make_shared<std::promise<void>>();
      if (!pipe->push(piece, [room] { room->set_value(); })) room->get_future().wait();
    }
    pipe->end("the connection broke off");
  });
  return recorder;
}

TEST_F(S3Commands, ThePagesPartedUploadGoesInStreamsAndCompletesInPartOrder) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("parted");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  const std::string key = "uploads/parted file.bin";
  auto object = [&](json extra = json::object()) {
    json request = {{"connection_id", "moto"}, {"bucket", bucket}, {"key", key}};
    request.update(extra);
    return json{{"request", request}};
  };
  constexpr std::size_t PART = 8u << 20;
  std::string first(2 * PART, '\0'), second(PART / 2 + 7, '\0');
  for (std::size_t at = 0; at < first.size(); ++at) first[at] = static_cast<char>(at * 13 + at / 8191);
  for (std::size_t at = 0; at < second.size(); ++at) second[at] = static_cast<char>(at * 5 + 1);

  auto upload = call_json("s3_create_multipart_upload", object({{"size", first.size() + second.size()}}));
  ASSERT_EQ(upload["part_size"], PART);
  const auto id = upload["upload_id"].get<std::string>();
  std::vector<std::jthread> feeders;
  // Two streams at once: parts 1-2, and part 3 (the last, short).
  auto one = call_with_body(ipc, "s3_upload_parts", object({{"upload_id", id}, {"first_part", 1}, {"part_size", PART}}),
                            first, feeders);
  auto two = call_with_body(ipc, "s3_upload_parts", object({{"upload_id", id}, {"first_part", 3}, {"part_size", PART}}),
                            second, feeders);
  auto sent_one = one->wait(std::chrono::minutes(2));
  auto sent_two = two->wait(std::chrono::minutes(2));
  feeders.clear();
  ASSERT_TRUE(sent_one && sent_one->resolved) << (sent_one ? sent_one->text : "no answer");
  ASSERT_TRUE(sent_two && sent_two->resolved) << (sent_two ? sent_two->text : "no answer");
  auto parts = json::parse(sent_one->text);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]["part_number"], 1);
  EXPECT_EQ(parts[1]["part_number"], 2);
  EXPECT_EQ(parts[0]["checksum_crc32"], database::s3::crc32_base64(std::string_view(first).substr(0, PART)));
  auto last = json::parse(sent_two->text);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0]["part_number"], 3);
  EXPECT_EQ(last[0]["checksum_crc32"], database::s3::crc32_base64(second));

  struct Row {
    const char* name;
    const char* command;
    json args;
    const char* text;
  };
  const Row refused[] = {
      {"parts too small", "s3_upload_parts", object({{"upload_id", id}, {"first_part", 1}, {"part_size", 1 << 20}}),
       "invalid part size 1048576"},
      {"parts too large", "s3_upload_parts", object({{"upload_id", id}, {"first_part", 1}, {"part_size", 65 << 20}}),
       "invalid part size 68157440"},
      {"no part zero", "s3_upload_parts", object({{"upload_id", id}, {"first_part", 0}, {"part_size", PART}}),
       "invalid part numbers from 0"},
      {"past the last part", "s3_upload_parts", object({{"upload_id", id}, {"first_part", 10000}, {"part_size", PART}}),
       "invalid part numbers from 10000"},
      {"a part missing", "s3_complete_multipart_upload", object({{"upload_id", id}, {"parts", {parts[0], last[0]}}}),
       "part 2 is missing"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    auto answer = std::string(row.command) == "s3_upload_parts"
                      ? *call_with_body(ipc, row.command, row.args, first, feeders)->wait(std::chrono::minutes(1))
                      : ipc.call(row.command, row.args);
    feeders.clear();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, row.text);
  }

  // Handed back in any order, the parts are completed in theirs.
  json all = {last[0], parts[1], parts[0]};
  ASSERT_EQ(ipc.call("s3_complete_multipart_upload", object({{"upload_id", id}, {"parts", all}})).text, "null");
  std::string stored;
  ASSERT_TRUE(manager->download_object("moto", bucket, key, [&](std::string_view piece) -> utils::Status {
    stored.append(piece);
    return {};
  }));
  EXPECT_TRUE(stored == first + second);
  auto metadata = call_json("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", key}});
  EXPECT_TRUE(metadata["ETag"].get<std::string>().ends_with("-3\"")) << metadata["ETag"];
  EXPECT_EQ(metadata["ContentType"], "application/octet-stream");

  // A stream whose body breaks off (the page gone) aborts its upload: nothing would complete it.
  auto cut_id = call_json("s3_create_multipart_upload", object({{"size", first.size()}}))["upload_id"];
  auto cut =
      call_with_body(ipc, "s3_upload_parts", object({{"upload_id", cut_id}, {"first_part", 1}, {"part_size", PART}}),
                     first, feeders, PART + PART / 2)
          ->wait(std::chrono::minutes(1));
  feeders.clear();
  ASSERT_TRUE(cut.has_value());
  EXPECT_FALSE(cut->resolved);
  EXPECT_EQ(cut->text, "The upload broke off: the connection broke off");
  EXPECT_TRUE(ipc.call("s3_abort_multipart_upload", object({{"upload_id", cut_id}}))
                  .text.starts_with("Failed to abort upload: NoSuchUpload: "));

  // An aborted upload is gone: its parts can no longer be completed.
  auto again = call_json("s3_create_multipart_upload", object({{"size", first.size()}, {"content_type", "text/csv"}}));
  const auto second_id = again["upload_id"].get<std::string>();
  EXPECT_EQ(ipc.call("s3_abort_multipart_upload", object({{"upload_id", second_id}})).text, "null");
  // moto answers this one without an error document.
  EXPECT_EQ(ipc.call("s3_complete_multipart_upload", object({{"upload_id", second_id}, {"parts", parts}})).text,
            "Failed to upload object: Internal Server Error (HTTP 500)");
  // The store keeps its objects in memory.
  EXPECT_EQ(ipc.call("s3_delete_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}}).text, "null");
}

}  // namespace
}  // namespace tessaline::commands
