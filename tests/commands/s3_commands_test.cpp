// The object-storage commands through the real dispatcher against a real S3 store (moto's server
// mode, tests/peers/moto.sh): connecting, listing, streamed transfer, byte arrays and copies.
#include "commands/s3_commands_fixture.hpp"
#include "database/connections/connection_http.hpp"

namespace tessaline::commands {
namespace {

using namespace s3_commands_tests;

// The rows share the id "c1", so each connect takes over from the one before it. The closed-port
// row has to stay last: the checks after the loop test, disconnect and list the client it leaves
// behind.
TEST_F(S3Commands, ConnectTellsWrongKeysMissingRightsAndUnreachableStores) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  struct Row {
    const char* name;
    json config;
    bool resolved;
    const char* text;
  };
  auto closed = config_of(peer, peer.access_key, peer.secret_key);
  // Nothing listens on this port, so the attempt ends in a refusal at once instead of waiting for
  // a time limit.
  closed["endpoint"] = "127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  const Row rows[] = {
      {"right keys", config_of(peer, peer.access_key, peer.secret_key), true, "true"},
      {"wrong secret", config_of(peer, peer.access_key, "wrong"), false, "认证失败: Access Key 或 Secret Key 错误"},
      {"unknown key", config_of(peer, "AKIANOBODY", peer.secret_key), false, "认证失败: Access Key 或 Secret Key 错误"},
      {"no rights", config_of(peer, peer.limited_access_key, peer.limited_secret_key), false, "认证失败: 没有权限访问"},
      // The system's reason after the kind of failure.
      {"closed port", closed, false, "连接测试失败: dispatch failure: connection refused: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = ipc.call("s3_connect", {{"connectionId", "c1"}, {"config", row.config}});
    EXPECT_EQ(answer.resolved, row.resolved);
    // An expected text ending in ": " is only a beginning, because the operating system's own
    // wording follows it. Any other row has to match in full.
    if (std::string_view(row.text).ends_with(": "))
      EXPECT_THAT(answer.text, ::testing::StartsWith(row.text));
    else
      EXPECT_EQ(answer.text, row.text);
    // The client stays registered whatever the test said.
    auto listed = ipc.call("s3_list_buckets", {{"connectionId", "c1"}});
    // Listing with the same client succeeds or fails as the connect did, since it meets the same
    // keys and the same endpoint.
    EXPECT_EQ(listed.resolved, row.resolved) << listed.text;
    if (!row.resolved) {
      // A failed listing must carry the store's reason. The text excluded here is the one for an
      // id without a client, which the end of this test gets after disconnecting.
      EXPECT_NE(listed.text, "S3 client not found: c1");
    }
  }
  auto tested = ipc.call("s3_test_connection", {{"connectionId", "c1"}});
  EXPECT_THAT(tested.text, ::testing::StartsWith("连接测试失败: dispatch failure: connection refused: "));
  // A closed port is a failed connection, its cause the store's unreachable address, refused.
  auto record = json::parse(tested.record, nullptr, false);
  // The record is the structured form of the failure whose text was matched above, so callers can
  // tell the kind without reading the message.
  EXPECT_EQ(record.value("kind", ""), "connection") << tested.record;
  EXPECT_EQ(record.value("key", ""), "connection_test_failed") << tested.record;
  // An assertion and not an expectation, because the lines below index both causes. The outer
  // cause is the unreachable store, the inner one the refusal itself.
  ASSERT_EQ(record.value("causes", json::array()).size(), 2u) << tested.record;
  EXPECT_EQ(record["causes"][0].value("kind", ""), "network") << tested.record;
  EXPECT_EQ(record["causes"][0].value("key", ""), "store_unreachable") << tested.record;
  EXPECT_EQ(record["causes"][1].value("reason", ""), "refused") << tested.record;
  EXPECT_EQ(ipc.call("s3_disconnect", {{"connectionId", "c1"}}).text, "null");
  // Only the disconnect removes the registration. Before it the same call failed with a network
  // error, now it fails because the id is unknown.
  EXPECT_EQ(ipc.call("s3_list_buckets", {{"connectionId", "c1"}}).text, "S3 client not found: c1");
  auto no_key = config_of(peer, "a", "b");
  // A missing field is refused while the arguments are decoded, before a client is built, so the
  // message names the argument, the command and the field.
  no_key.erase("access_key");
  EXPECT_EQ(ipc.call("s3_connect", {{"connectionId", "c1"}, {"config", no_key}}).text,
            "invalid args `config` for command `s3_connect`: missing field `access_key`");
}

// A store that takes the connection and never answers holds each call only for the connection's
// own time limit: the harness waits 20 s, where the client's default limits (60 s a try, two tries)
// would outlast it.
TEST(S3SilentStore, ConnectingAndListingEndWithinTheConnectionsTimeLimit) {
  // The request is accepted and recorded but gets no answer, so only a time limit on the client's
  // side can end a call. The recorded requests are counted further down.
  testing::StubHttpServer silent(
      [](const testing::StubRequest&) { return testing::StubResponse{.never_answer = true}; });
  testing::IpcHarness ipc{testing::IpcOptions{.answer_limit = std::chrono::seconds(20)}};
  ipc.manage_as<database::s3::ObjectStore>(std::make_shared<S3ClientManager>());
  testing::TempDir folder;
  // The connection service has to be managed too: the time limits belong to the stored connection,
  // and the S3 commands are given nothing but its id.
  auto connections =
      ipc.manage(services::ConnectionService::create_at(folder.path() / "connections.json", testing::test_cipher()));
  utils::ConnectionConfig stored;
  // This id has to equal the connection id in the rows below. Under another id the calls would run
  // with the limits of a new connection instead of these.
  stored.id = "silent";
  stored.name = "silent store";
  stored.db_type = utils::DbType::ObjectStorage;
  stored.host = "127.0.0.1";
  stored.port = silent.port();
  // Both limits are set, as the store does accept the connection: the wait that has to be cut
  // short here is the one for the answer.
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

  // The same store once more, in the form s3_connect takes. The stored connection carries it in
  // its driver configuration, which the last row uses.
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
  // The order matters. The first row fails but leaves its client registered, and the two listings
  // then use that client. The last row goes through the general connect command, which answers a
  // fixed text and so is compared in full.
  const Row rows[] = {
      {"s3_connect",
       "s3_connect",
       {{"connectionId", "silent"}, {"config", config}},
       "连接测试失败: request has timed out: "},
      {"listing the buckets",
       "s3_list_buckets",
       {{"connectionId", "silent"}},
       "Failed to list buckets: request has timed out: "},
      {"listing a bucket",
       "s3_list_objects",
       {{"request", {{"connection_id", "silent"}, {"bucket", "photos"}}}},
       "Failed to list objects: request has timed out: "},
      {"connecting the stored connection",
       "connect_to_database",
       {{"connectionId", "silent"}},
       "连接数据库失败: 连接测试失败: 连接超时，请检查网络连接或增加超时时间"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The stub's list of requests grows through the whole loop, so each row is judged by the
    // difference. If one request is recorded before a row and two after it, the row made one try.
    auto before = silent.requests().size();
    auto answer = ipc.call(row.command, row.args);
    EXPECT_FALSE(answer.resolved);
    if (std::string_view(row.text).ends_with(": "))
      EXPECT_THAT(answer.text, ::testing::StartsWith(row.text));
    else
      EXPECT_EQ(answer.text, row.text);
    // The command is a C string, and comparing two of those with == would compare addresses.
    // Making one side a std::string compares the characters.
    if (row.command == std::string("s3_connect")) {
      // The page's advice reads the kind; the store's own failure goes with it as the cause.
      auto record = json::parse(answer.record, nullptr, false);
      EXPECT_EQ(record.value("kind", ""), "timeout") << answer.record;
      // The key names the operation that failed and is the same as for a refused connection. The
      // kind is what sets the two apart: "timeout" here, "connection" there.
      EXPECT_EQ(record.value("key", ""), "connection_test_failed") << answer.record;
      EXPECT_EQ(record.value("causes", json::array()).size(), 2u) << answer.record;
    }
    // One try: a second listing would wait as long again.
    EXPECT_EQ(silent.requests().size() - before, 1u);
  }
}

// A client of no stored connection waits as long as a new connection would (its request and
// connect limits), not the HTTP client's 60 s.
TEST(S3UnstoredConnection, TakesTheTimeLimitsOfANewConnection) {
  testing::IpcHarness ipc;
  auto manager = ipc.manage_as<database::s3::ObjectStore>(std::make_shared<S3ClientManager>());
  testing::TempDir folder;
  // The service starts on a file in a fresh folder and nothing is added to it, so looking up
  // "unstored" finds no connection to take limits from.
  ipc.manage(services::ConnectionService::create_at(folder.path() / "connections.json", testing::test_cipher()));
  json config = {{"endpoint", "127.0.0.1:" + std::to_string(testing::closed_loopback_port())},
                 {"access_key", "key"},
                 {"secret_key", "secret"},
                 {"use_ssl", false},
                 {"path_style", true}};
  // The connect is expected to fail, as nothing listens on the port. That doesn't matter here,
  // since the client is registered with its limits whatever the test of the connection says.
  EXPECT_FALSE(ipc.call("s3_connect", {{"connectionId", "unstored"}, {"config", config}}).resolved);
  auto registered = manager->get_config("unstored");
  ASSERT_TRUE(registered.has_value());
  // A default-constructed connection stands for a new one, so the expected limits follow its
  // defaults and needn't be repeated here as numbers.
  const utils::ConnectionConfig fresh;
  EXPECT_EQ(registered->timeout, database::connection_request_timeout(fresh));
  EXPECT_EQ(registered->connect_timeout, database::connection_connect_timeout(fresh));
  // The two equalities alone would also pass if a new connection's own limit were 60 s. This line
  // keeps the limit below that of the HTTP client.
  EXPECT_LT(registered->timeout, std::chrono::seconds(60));
}

TEST_F(S3Commands, ListingsPageSearchAndCountThousandsOfKeys) {
  // moto's key checking mis-signs "+", "%", non-ASCII keys, a "/" delimiter and empty headers
  // (boto3's requests fail there too), so this runs on the open store.
  TESSALINE_REQUIRE_MOTO(peer, moto_open_peer);
  // The bucket gets a name of its own, so that the exact counts below aren't disturbed by objects
  // of other tests.
  auto bucket = unique_bucket("listing");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  // Ten months of 250 files make 2500 keys, and the two single ones make 2502. The folder marker
  // "data/" created below is not in this list, which is why the totals are compared with
  // keys.size() + 1, or 2503.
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
  // A null token asks for the first page. Each later request sends the token of the page before
  // it.
  json token = nullptr;
  // The count also bounds the loop: if a token kept coming back, the test would stop after ten
  // pages and fail instead of running on.
  int pages = 0;
  do {
    auto page = call_json(
        "s3_list_objects",
        {{"request",
          {{"connection_id", "moto"}, {"bucket", bucket}, {"max_keys", 1000}, {"continuation_token", token}}}});
    seen += page["objects"].size();
    EXPECT_EQ(page["keyCount"].get<std::size_t>(), page["objects"].size());
    // The token is read only when the page says that more follows. A null one ends the loop.
    token = page["isTruncated"].get<bool>() ? page["nextContinuationToken"] : json(nullptr);
    ++pages;
  } while (!token.is_null() && pages < 10);
  EXPECT_EQ(seen, keys.size() + 1);
  // 2503 objects at 1000 a page come as 1000, 1000 and 503.
  EXPECT_EQ(pages, 3);

  // A request can also be an array, which fills the fields by position: connection, bucket,
  // prefix, delimiter, and two more left null.
  auto top = call_json("s3_list_objects", {{"request", json::array({"moto", bucket, nullptr, "/", nullptr, nullptr})}});
  // With "/" as delimiter each key folds into its part up to the first slash. The marker "data/"
  // folds into its own prefix as well, so no object is left to list.
  EXPECT_EQ(top["commonPrefixes"], json::array({"data/", "old/", "reports/"}));
  EXPECT_TRUE(top["objects"].empty());
  auto folder = call_json(
      "s3_list_objects",
      {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"prefix", "data/"}, {"delimiter", "/"}}}});
  // Under the prefix "data/" only the marker has no further slash, so it comes back as the one
  // object. The 2500 files fold into "data/2024/".
  ASSERT_EQ(folder["objects"].size(), 1u);
  EXPECT_EQ(folder["objects"][0]["key"], "data/");
  // The name is the last segment without the closing slash, while the key keeps it. An object with
  // such a key is reported as a directory.
  EXPECT_EQ(folder["objects"][0]["name"], "data");
  EXPECT_EQ(folder["objects"][0]["is_directory"], true);
  EXPECT_EQ(folder["commonPrefixes"], json::array({"data/2024/"}));
  auto& first = folder["objects"][0];
  EXPECT_TRUE(first["etag"].get<std::string>().starts_with("\""));
  // Twenty characters is the length of a UTC time to the second, as in 2024-01-02T03:04:05Z.
  // Fractions or a numeric offset would make it longer.
  EXPECT_EQ(first["last_modified"].get<std::string>().size(), 20u);

  auto found = call_json("s3_search_objects",
                         {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"search_term", "REPORT"}}}});
  std::vector<std::string> found_keys;
  for (const auto& object : found) found_keys.push_back(object["key"].get<std::string>());
  // The search ignores case and looks at the whole key: "REPORT" is found in the file name of the
  // first and in the folder name of the second. The results come in key order.
  EXPECT_EQ(found_keys, (std::vector<std::string>{"old/report-2023.txt", "reports/Q1.pdf"}));
  auto everything = call_json(
      "s3_search_objects",
      {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"search_term", ""}, {"prefix", "data/2024/"}}}});
  // An empty term matches every key under the prefix. 2500 is more than one page of 1000, so the
  // search has to follow the pages itself. The marker "data/" lies outside this prefix.
  EXPECT_EQ(everything.size(), 2500u);

  // Counted as boto3 lists the bucket, the folder marker "data/" included.
  auto stats = ipc.call("s3_get_bucket_stats", {{"connectionId", "moto"}, {"bucket", bucket}});
  // The expected numbers come from another client, so an error in the command's own paging can't
  // hide in both sides of the comparison.
  auto listed = boto3(peer, peer.access_key, peer.secret_key,
                      fmt::format("out = {{'count': 0, 'size': 0}}\n"
                                  "for page in s3.get_paginator('list_objects_v2').paginate(Bucket='{}'):\n"
                                  "    for entry in page.get('Contents', []):\n"
                                  "        out['count'] += 1\n"
                                  "        out['size'] += entry['Size']\n",
                                  bucket));
  // This checks the reference itself before it is used: had boto3 missed a page, the comparison
  // below would mean nothing.
  ASSERT_EQ(listed["count"].get<std::size_t>(), keys.size() + 1);
  // Compared as text, which also fixes the order of the fields and the compact form.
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
  // 200 MiB, or 209715200 bytes, written below as 200 blocks of 1 MiB.
  constexpr std::size_t SIZE = 200u << 20;
  {
    // The inner scope closes the file before the upload reads it. Otherwise its last bytes could
    // still sit in the stream's buffer.
    std::ofstream file(source, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t chunk = 0; chunk < SIZE / block.size(); ++chunk) {
      // One byte in each 4096 depends on both the block and the position: block 3 at offset 8192
      // gets 3 + 2 = 5. Neighbouring blocks therefore differ, and a part that is swapped, repeated
      // or lost shows up in the comparison.
      for (std::size_t at = 0; at < block.size(); at += 4096) block[at] = static_cast<char>(chunk + at / 4096);
      file.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  // Taken after the source is written, so the cost of making the file isn't counted. A peak
  // doesn't fall again, so one reading after both transfers covers the upload and the download.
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
  // The allowance of 64 MiB is less than a third of the file. Holding the whole file in memory in
  // either direction would go far beyond it.
  EXPECT_LT(grown, 64 << 20) << "peak memory grew by " << grown << " bytes";
  // The size is checked first because the loop below stops at the end of the shorter file and
  // would call a cut-off copy equal.
  ASSERT_EQ(std::filesystem::file_size(target), SIZE);
  std::ifstream left(source, std::ios::binary), right(target, std::ios::binary);
  // The file is an exact multiple of this buffer, so every read fills it. With another size, the
  // last partial read would end the loop without being compared.
  std::string a(1 << 20, '\0'), b(1 << 20, '\0');
  bool same = true;
  while (same && left.read(a.data(), a.size()) && right.read(b.data(), b.size())) same = a == b;
  EXPECT_TRUE(same);
  // The local file's name chose the media type: .bin, not the key's .csv.
  auto metadata =
      call_json("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "big/data.csv"}});
  EXPECT_EQ(metadata["ContentType"], "application/octet-stream");
  // The length comes back as a string, since the metadata is a map of texts: "209715200".
  EXPECT_EQ(metadata["ContentLength"], std::to_string(SIZE));
}

TEST_F(S3Commands, ByteArraysContentTypesAndMetadata) {
  // moto's key checking mis-signs "+", "%", non-ASCII keys, a "/" delimiter and empty headers
  // (boto3's requests fail there too), so this runs on the open store.
  TESSALINE_REQUIRE_MOTO(peer, moto_open_peer);
  auto bucket = unique_bucket("bytes");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  // The content type is JSON so that a row can send null as well as an empty string. A stored type
  // that is absent or empty means the answer's type isn't compared.
  struct Row {
    const char* key;
    json content_type;
    json data;
    std::optional<std::string> stored_type;
  };
  // The upper-case .JPG shows that the ending is matched without regard to case. The bytes 0 and
  // 255 are the ends of the range, where a zero terminator or a signed char would do damage. The
  // last row sends an empty body with an empty type.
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
    // The download answers the bytes as a JSON array, so the first row has to come back as [0,255]
    // and the empty object as [].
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
  // One above the range of a byte, one below it, and a fraction. Each is refused while the
  // arguments are decoded, so nothing reaches the store, and the key "bad" is still missing at the
  // end of the test.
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
  // Each key holds something with a meaning of its own in a URL or needing percent-encoding. Sent
  // unescaped, "q?x=1.txt" would end at the question mark, and "a+b.txt" could be read as having a
  // blank.
  const char* keys[] = {"with blank.txt", "100%.txt", "a+b.txt", "hash#tag.txt", "ünïcødé/日本.txt", "q?x=1.txt"};
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, std::vector<std::string>(std::begin(keys), std::end(keys))));
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    // The key appears on both sides of the copy: as the source, which S3 takes in a header, and as
    // part of the destination in the request path. Both places have to encode it.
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
    // The numbers run from 0 to 255 and are narrowed back to chars. The Japanese key needs this,
    // as its UTF-8 bytes lie above 127.
    for (const auto& byte : got) bytes.push_back(static_cast<char>(byte.get<int>()));
    // Each object's body is its own key, so a copy taken from the wrong object would show as
    // another key's text.
    EXPECT_EQ(bytes, key);
  }
  // A move onto itself would delete the only copy.
  auto onto_itself = ipc.call("s3_move_object", {{"request",
                                                  {{"connection_id", "moto"},
                                                   {"source_bucket", bucket},
                                                   {"source_key", "a+b.txt"},
                                                   {"dest_bucket", bucket},
                                                   {"dest_key", "a+b.txt"}}}});
  // The refusal comes before anything is sent to be deleted, and the lookup that follows confirms
  // that the object is still there.
  EXPECT_FALSE(onto_itself.resolved);
  EXPECT_EQ(onto_itself.text, "源对象与目标对象相同，无法移动");
  EXPECT_TRUE(
      ipc.call("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "a+b.txt"}}).resolved);
  // By position the fields are connection, source bucket, source key, destination bucket and
  // destination key.
  auto moved = ipc.call("s3_move_object", {{"request", json::array({"moto", bucket, "a+b.txt", bucket, "moved/a+b"})}});
  EXPECT_EQ(moved.text, "null");
  EXPECT_EQ(ipc.call("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "a+b.txt"}}).text,
            "Failed to get object metadata: NotFound (HTTP 404)");
  // A copy the store refuses moves nothing.
  auto refused = ipc.call("s3_move_object", {{"request", json::array({"moto", bucket, "absent", bucket, "x"})}});
  // The error is the one of the copy step. A move copies first and deletes the source only after
  // that succeeded.
  EXPECT_EQ(refused.text, "Failed to copy object: NoSuchKey: The specified key does not exist. (HTTP 404)");
}

// Keys with "." and ".." segments or empty ones name exactly their object in every kind of request:
// nothing folds them into another key, or into the bucket itself.
class S3DotKeys : public S3Commands, public ::testing::WithParamInterface<bool> {};

// Runs once against the open store and once against the one that checks keys. A path folded after
// signing would fail the signature on the second, while on the first it would quietly reach
// another object.
TEST_P(S3DotKeys, AddressExactlyTheirObject) {
  const bool checking = GetParam();
  const auto& slot = checking ? testing::moto_peer() : testing::moto_open_peer();
  ASSERT_TRUE(slot.has_value()) << "tests/peers/moto.sh did not start moto";
  auto bucket = unique_bucket(checking ? "dots-k" : "dots-o");
  ASSERT_NO_FATAL_FAILURE(connect(*slot, bucket));
  // Folded as a file path, "x/../victim.txt" becomes "victim.txt", "a//b" and "a/./b" become
  // "a/b", and "x/..", "." and ".." leave only the bucket.
  const std::vector<std::string> keys = {"x/../victim.txt", "x/..", "x/.", "a//b", "a/./b", ".", "..", "./y", "z/"};
  // The objects that folded keys would hit are stored first. If a later upload were folded, it
  // would overwrite one of them, and the body of "victim.txt" would read "x/../victim.txt".
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, {"victim.txt", "x", "a/b"}));
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, keys));
  // Returns the body, or a text starting with "failed: " and the error. None of the keys starts
  // that way, so a failure can't pass for a body, and pieces received before the failure are
  // dropped.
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
    // The length belongs to the body, which is the key itself: 15 for "x/../victim.txt". A lookup
    // folded to "victim.txt" would give 10.
    EXPECT_EQ(head->at("ContentLength"), std::to_string(key.size()));
    // The first copy has the awkward key as its source, the second below has it in its destination
    // too, so both roles are tested.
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
  // Three plain objects, and for each of the nine keys the original, the copy and the ".back"
  // copy: 3 + 27 = 30. Two names folded into one would make the number smaller.
  EXPECT_EQ(listed->size(), 3 + keys.size() * 3);

  if (!checking) {
    // A presigned URL names the same object, for a client that sends the path as it stands.
    auto url = manager->generate_presigned_url("moto", bucket, "x/../victim.txt", "get", 60);
    ASSERT_TRUE(url.has_value()) << url.error().render();
    // curl removes "/../" from a path by itself unless told to send it as it is. The quotes keep
    // the shell from acting on the "&" in the query.
    EXPECT_EQ(run("curl -s --path-as-is '" + url->url + "'"), "x/../victim.txt");
  }
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(manager->delete_object("moto", bucket, key).has_value());
    // The delete has to take away this very object. Had it been folded, the object would still be
    // readable here and one of the plain ones below would be gone.
    EXPECT_TRUE(body_of(key).starts_with("failed: "));
  }
  EXPECT_EQ(body_of("victim.txt"), "victim.txt");
  EXPECT_EQ(body_of("x"), "x");
  EXPECT_EQ(body_of("a/b"), "a/b");
  // The bucket is still there, and can be emptied and removed as usual.
  EXPECT_EQ(ipc.call("s3_delete_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}}).text, "null");
}

// Bool() gives false and then true. The names replace the plain index in the test's name, so a
// failure tells which of the two stores it met.
INSTANTIATE_TEST_SUITE_P(OpenAndKeyChecking, S3DotKeys, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "KeyChecking" : "Open"; });

}  // namespace
}  // namespace tessaline::commands
