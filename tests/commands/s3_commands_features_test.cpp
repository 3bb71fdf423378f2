// The object-storage commands against real S3 stores: a store that lacks a feature, presigned URLs
// fetched with curl, and the page's parted upload.
#include "commands/s3_commands_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace s3_commands_tests;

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
