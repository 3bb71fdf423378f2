// The object-storage commands against a real S3 store: local files, buckets and batch deletion,
// refusals, metadata, ACLs, policies and tags.
#include "commands/s3_commands_fixture.hpp"

namespace tessaline::commands {
namespace {

using namespace s3_commands_tests;

// One small object, uploaded first, is the source of the downloads that should succeed. The
// refused rows run before any good download, because they rely on kept.txt still holding its old
// content; the umask and mode checks come last.
TEST_F(S3Commands, LocalFilesAreCheckedAndReplacedOnlyWhole) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("files");
  // An ASSERT inside a helper only returns from that helper. The wrapper stops the test as well,
  // so nothing below runs against a bucket that was never made.
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  TempDir dir;
  write_file(dir.path / "report", "a,b\n");
  // The local file is named "report" with no extension while the key ends in .json. The
  // application/json expected below can therefore not come from the local name.
  ASSERT_EQ(ipc.call("s3_upload_file", {{"connectionId", "moto"},
                                        {"bucket", bucket},
                                        {"key", "reports/r1.json"},
                                        {"filePath", (dir.path / "report").string()}})
                .text,
            "null");
  EXPECT_EQ(call_json("s3_get_object_metadata",
                      {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "reports/r1.json"}})["ContentType"],
            "application/json");

  // kept.txt is both a download target and what link.txt points to. A command that followed the
  // link would change this file, which the check after each row would notice.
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
  // Only the start of each message is compared, since the rest is the store's or the system's own
  // wording. The "missing object" row aims at the existing kept.txt, so it also shows that a
  // failed download does not empty or truncate its target first.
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
    // Uploads take the local path as filePath and downloads as savePath. The command is wrapped in
    // a std::string because comparing two const char* with == would compare addresses, not text.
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
  // The three entries are report, kept.txt and link.txt. A temporary file left by the download or
  // by a refused row would make it four, as would a "no" folder created for the missing path.
  EXPECT_EQ(entries, 3u);

  // A new file follows the user's umask; a replaced one keeps its own mode.
  auto download_to = [&](const std::filesystem::path& path) {
    return ipc
        .call("s3_download_file",
              {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "reports/r1.json"}, {"savePath", path.string()}})
        .text;
  };
  // The mask 07777 drops the file type bits and keeps the permission bits with setuid, setgid and
  // sticky. A failed stat gives -1, which no real mode equals, so a missing file fails the
  // comparison.
  auto mode_of = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
  };
  // With 027 the expected mode is 0666 & ~027 = 0640, with 0 it is 0666 and with 077 it is 0600.
  // Each pass needs a path that does not exist yet, so the mask goes into the name in decimal:
  // fresh-23, fresh-0, fresh-63.
  for (mode_t mask : {mode_t{027}, mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    auto fresh = dir.path / ("fresh-" + std::to_string(mask));
    // The umask belongs to the whole process, so it is changed for the download alone and put back
    // before any check. Otherwise it would also shape files made later by other tests.
    const mode_t before = ::umask(mask);
    auto answer = download_to(fresh);
    ::umask(before);
    EXPECT_EQ(answer, "null");
    EXPECT_EQ(mode_of(fresh), static_cast<int>(0666 & ~mask));
  }
  ::chmod(kept.c_str(), 0600);
  // Under a common umask such as 022 a newly created file would get 0644. Reading 0600 here shows
  // that the old mode was carried over to the replacement.
  EXPECT_EQ(download_to(kept), "null");
  EXPECT_EQ(mode_of(kept), 0600);
}

// Covers creating buckets, one of them in another region, then deleting more keys than a single S3
// request may name, and finally removing both buckets.
TEST_F(S3Commands, BucketsAndBatchDeletion) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("batch");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  // The connection is configured for us-east-1, so this bucket's region has to come from the
  // call's own argument.
  auto regional = unique_bucket("eu");
  EXPECT_EQ(
      ipc.call("s3_create_bucket", {{"connectionId", "moto"}, {"bucketName", regional}, {"region", "eu-west-1"}}).text,
      "null");
  // S3 bucket names need at least three characters, so "ab" is refused. The text keeps the store's
  // code, message and status after the operation's name.
  EXPECT_EQ(ipc.call("s3_create_bucket", {{"connectionId", "moto"}, {"bucketName", "ab"}}).text,
            "Failed to create bucket: InvalidBucketName: The specified bucket is not valid. (HTTP 400)");
  std::vector<std::string> keys;
  // S3 takes at most 1000 keys in one DeleteObjects request, so 2500 keys need at least three, for
  // example 1000, 1000 and 500. A command that sent only the first batch would leave objects
  // behind.
  for (int index = 0; index < 2500; ++index) keys.push_back("k/" + std::to_string(index));
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, keys));
  auto deleted =
      call_json("s3_delete_objects", {{"request", {{"connection_id", "moto"}, {"bucket", bucket}, {"keys", keys}}}});
  // The answer has to cover the keys of all the batches together, not just those of the last one.
  EXPECT_EQ(deleted.size(), keys.size());
  auto left = call_json("s3_list_objects", {{"request", {{"connection_id", "moto"}, {"bucket", bucket}}}});
  EXPECT_TRUE(left["objects"].empty());
  EXPECT_EQ(ipc.call("s3_delete_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}}).text, "null");
  EXPECT_EQ(ipc.call("s3_delete_bucket", {{"connectionId", "moto"}, {"bucketName", regional}}).text, "null");
  // The regional bucket is already gone by now, yet the message speaks of the client. The unknown
  // connection id is thus reported instead of any answer from a store.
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
  // This second client signs with the peer's limited keys. It is added to the manager under its
  // own id, so a row chooses between full and limited rights just by the connection id it sends.
  database::s3::S3ClientConfig no_rights;
  no_rights.endpoint = "127.0.0.1:" + std::to_string(peer.port);
  no_rights.access_key = peer.limited_access_key;
  no_rights.secret_key = peer.limited_secret_key;
  no_rights.use_ssl = false;
  no_rights.path_style = true;
  manager->add_client("limited", no_rights);
  // This is only a name; the bucket is never created, so requests that use it meet the store's
  // answer for a missing bucket.
  const auto absent = unique_bucket("nowhere");
  // boto3 makes the same failing calls, so the expected texts follow the store's wording instead
  // of repeating it here. In the format string {0} is the existing bucket, {1} the absent one, and
  // doubled braces become single Python braces. Each call is a lambda so that it runs inside the
  // try block of refused().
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
  // Some rows share one reference answer: the statistics command lists objects, so it expects the
  // listing's refusal, and creating a folder expects that of a put. The upload's data {120} is the
  // single byte 'x', the same body boto3 sends. Had boto3 met no refusal, refusal_text would yield
  // a fixed sentence in place of the store's answer, and the row would fail.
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
  // Nothing listens on this port, so the connection fails before any HTTP answer exists. There is
  // no code or status to quote, and the end of the text is left open by matching only its start.
  closed.endpoint = "127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  manager->add_client("closed", closed);
  EXPECT_THAT(ipc.call("s3_list_buckets", {{"connectionId", "closed"}}).text,
              ::testing::StartsWith("Failed to list buckets: dispatch failure: connection refused: "));
  // Failures of the program's own, before any request, are not the store's.
  EXPECT_EQ(ipc.call("s3_list_buckets", {{"connectionId", "nobody"}}).text, "S3 client not found: nobody");
}

// The object's metadata holds the user's own entries beside the fixed ones, as the store keeps them.
TEST_F(S3Commands, MetadataCarriesTheUsersOwnEntries) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("usermeta");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  // boto3 writes the object, so the command reads metadata the program did not produce itself. The
  // doubled backslash reaches Python as \n, which makes the body four bytes long and the expected
  // ContentLength "4".
  auto reference =
      boto3(peer, peer.access_key, peer.secret_key,
            fmt::format("s3.put_object(Bucket='{0}', Key='r.csv', Body=b'a,b\\n', ContentType='text/csv',\n"
                        "              Metadata={{'team': 'data', 'Source-System': 'meter 7'}})\n"
                        "head = s3.head_object(Bucket='{0}', Key='r.csv')\n"
                        "out = {{'meta': head['Metadata'], 'etag': head['ETag'], 'size': head['ContentLength']}}",
                        bucket));
  auto metadata = call_json("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "r.csv"}});
  json users = json::object();
  // The prefix "x-amz-meta-" is 11 characters long, so "x-amz-meta-team" becomes "team". Names are
  // compared as they stand, so the letter case of Source-System must agree with boto3's reading
  // too.
  for (auto& [name, value] : metadata.items())
    if (name.starts_with("x-amz-meta-")) users[name.substr(11)] = value;
  EXPECT_EQ(users, reference["meta"]);
  EXPECT_EQ(metadata["ETag"], reference["etag"]);
  // The command gives its values as strings while boto3 gives the size as a number, so the number
  // is turned into digits first.
  EXPECT_EQ(metadata["ContentLength"], std::to_string(reference["size"].get<int>()));
  EXPECT_EQ(metadata["ContentType"], "text/csv");
}

// Every standard header the store keeps for an object is in its metadata, with the value boto3's
// head_object reads: the cache, content and expiry headers, the version, the redirect.
TEST_F(S3Commands, MetadataHoldsEveryStandardHeaderAsBoto3ReadsIt) {
  // Each store is held as a function, so its peer is asked for only when its turn comes. Both
  // passes connect under the id "moto", so the second one relies on the new connection taking the
  // place of the first.
  struct Store {
    const char* name;
    const std::optional<testing::MotoPeer>& (*peer)();
  };
  for (const Store store : {Store{"moto", testing::moto_peer}, Store{"s3rver", testing::s3rver_peer}}) {
    SCOPED_TRACE(store.name);
    const auto& slot = store.peer();
    ASSERT_TRUE(slot.has_value()) << store.name << " did not start";
    const auto& peer = *slot;
    auto bucket = unique_bucket("standard");
    ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
    // The strings of head_object, the numbers as their digits; the dates boto3 parses are compared
    // by their own tests.
    auto reference =
        boto3(peer, peer.access_key, peer.secret_key,
              fmt::format(
                  "s3.put_object(Bucket='{0}', Key='page.html', Body=b'<p>hi</p>', ContentType='text/html',\n"
                  "    CacheControl='max-age=3600, public', ContentDisposition='attachment; filename=\"page.html\"',\n"
                  "    ContentEncoding='identity', ContentLanguage='de-CH', Expires='Wed, 21 Oct 2037 07:28:00 GMT',\n"
                  "    WebsiteRedirectLocation='/other.html')\n"
                  "head = s3.head_object(Bucket='{0}', Key='page.html')\n"
                  "out = {{name: (value if isinstance(value, str) else str(value)) for name, value in head.items()\n"
                  "       if isinstance(value, (str, int)) and not isinstance(value, bool)}}\n"
                  "out.update({{name: ('true' if value else 'false') for name, value in head.items()\n"
                  "            if isinstance(value, bool)}})\n"
                  "if 'ExpiresString' in head: out['Expires'] = head['ExpiresString']",
                  bucket));
    // If the script failed, the result is not an object, and the erase below would throw instead
    // of giving a clear failure.
    ASSERT_TRUE(reference.is_object());
    // The script has already copied this text into Expires. ExpiresString is an entry boto3 adds
    // itself and not a header, so the command is not expected to return it.
    reference.erase("ExpiresString");
    auto metadata =
        call_json("s3_get_object_metadata", {{"connectionId", "moto"}, {"bucket", bucket}, {"key", "page.html"}});
    // The loop below walks only what boto3 returned. Without this check, a header the store had
    // dropped would be left out of the comparison and the test would still pass.
    for (const auto& name : {"CacheControl", "ContentDisposition", "ContentEncoding", "ContentLanguage"})
      EXPECT_TRUE(reference.contains(name)) << name << " not kept by the store: " << reference.dump();
    // The comparison is on text: numbers as digits, booleans as lower-case true or false. A
    // missing name reads as "(absent)" and fails with its name shown. Entries that only the
    // command returns are not counted as errors.
    for (auto& [name, value] : reference.items()) EXPECT_EQ(metadata.value(name, "(absent)"), value) << name;
    // The bucket still holds page.html at this point, and the command is expected to succeed all
    // the same.
    EXPECT_EQ(ipc.call("s3_delete_bucket", {{"connectionId", "moto"}, {"bucketName", bucket}}).text, "null");
  }
}

// Three parts run in turn on one bucket: ACLs, then the bucket policy, then object tags. The
// policy part depends on its order, since each step starts from the policy the previous one left.
TEST_F(S3Commands, AclsPoliciesAndTagsRoundTrip) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("access");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, {"a.txt"}));
  // These two are the plain read requests for the object and for the bucket. Writes work on copies
  // with an added acl or tags field, so the reads stay unchanged throughout.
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
    // Parsing without exceptions lets an error text pass through unchanged and show up in the
    // failed comparison. An answer with acl "private" and custom false reads as "private"; with
    // custom true it reads as "private (custom)".
    auto parsed = json::parse(text, nullptr, false);
    if (!parsed.is_object()) return text;
    return parsed["acl"].get<std::string>() + (parsed["custom"].get<bool>() ? " (custom)" : "");
  };
  EXPECT_EQ(reading(ipc.call("s3_get_object_acl", {{"request", object}}).text), "private");
  // moto keeps only the READ grant of public-read-write, so that one is left to the reduction table.
  for (const char* acl : {"public-read", "authenticated-read", "private"}) {
    SCOPED_TRACE(acl);
    // "private" comes last in the list on purpose of the check: the object starts out private, so
    // only after a wider ACL does it show that grants are taken back.
    auto with = object;
    with["acl"] = acl;
    EXPECT_EQ(ipc.call("s3_put_object_acl", {{"request", with}}).text, "null");
    EXPECT_EQ(reading(ipc.call("s3_get_object_acl", {{"request", object}}).text), acl);
    auto bucket_acl = whole;
    bucket_acl["acl"] = acl;
    EXPECT_EQ(ipc.call("s3_put_bucket_acl", {{"request", bucket_acl}}).text, "null");
    EXPECT_EQ(reading(ipc.call("s3_get_bucket_acl", {{"request", whole}}).text), acl);
  }
  // Canned ACL names are matched with their letter case. The answer is the program's own sentence,
  // without a store code or HTTP status.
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
  // The second "public-read" follows "public-read-write", so it checks that access can be narrowed
  // again and not only widened. The answer is a JSON string, which is why dump() is used to add
  // the quotes.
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
  // Asking through the client directly tells a removed policy from one that merely reads as
  // "private". The call must fail because no policy is left.
  EXPECT_FALSE(manager->get_client("moto").value()->get_bucket_policy(bucket).has_value());
  // "private" removes grants to anyone that another tool wrote as well, and keeps the rest.
  auto api = manager->get_client("moto");
  ASSERT_TRUE(api.has_value());
  // The policy has two statements: "Anyone" opens reading to every principal, "Partner" allows a
  // single account. The doubled braces are for fmt::format, and {0} puts the bucket into both
  // resources.
  const std::string foreign = fmt::format(
      R"({{"Version":"2012-10-17","Statement":[)"
      R"({{"Sid":"Anyone","Effect":"Allow","Principal":"*","Action":"s3:GetObject","Resource":"arn:aws:s3:::{0}/*"}},)"
      R"({{"Sid":"Partner","Effect":"Allow","Principal":{{"AWS":"arn:aws:iam::123456789012:root"}},)"
      R"("Action":"s3:GetObject","Resource":"arn:aws:s3:::{0}/*"}}]}})",
      bucket);
  ASSERT_TRUE((*api)->put_bucket_policy(bucket, foreign).has_value());
  // This policy was not written through s3_put_bucket_policy, yet its open read statement must
  // count as "public-read".
  EXPECT_EQ(ipc.call("s3_get_bucket_policy", {{"request", whole}}).text, "\"public-read\"");
  EXPECT_EQ(ipc.call("s3_put_bucket_policy", {{"request", closed}}).text, "null");
  EXPECT_EQ(ipc.call("s3_get_bucket_policy", {{"request", whole}}).text, "\"private\"");
  auto left = (*api)->get_bucket_policy(bucket);
  ASSERT_TRUE(left.has_value());
  // Only the statement for everyone may go. Partner's stays, and since it names one account the
  // bucket still reads as "private".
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
  // The request is the same "private" write, sent with the limited keys. The expected error names
  // the reading of the policy, because the write has to know the present statements before it can
  // keep the foreign ones.
  auto limited = closed;
  limited["connection_id"] = "limited";
  auto limited_refusal = boto3(peer, peer.limited_access_key, peer.limited_secret_key,
                               fmt::format("out = refused(lambda: s3.get_bucket_policy(Bucket='{}'))", bucket));
  EXPECT_EQ(ipc.call("s3_put_bucket_policy", {{"request", limited}}).text,
            refusal_text("Failed to get bucket policy", limited_refusal));
  EXPECT_TRUE((*api)->get_bucket_policy(bucket).has_value());
  // Clears the Partner policy so that the bucket carries none into the remaining checks.
  ASSERT_TRUE((*api)->delete_bucket_policy(bucket).has_value());

  auto odd = whole;
  // This name is accepted as a canned ACL above but is not a level for the bucket policy, so the
  // two commands take different sets of names.
  odd["acl"] = "authenticated-read";
  EXPECT_EQ(ipc.call("s3_put_bucket_policy", {{"request", odd}}).text,
            "Unsupported access level for bucket policy: authenticated-read");

  EXPECT_EQ(ipc.call("s3_get_object_tagging", {{"request", object}}).text, "{}");
  auto tagged = object;
  // Values within AWS's tag alphabet (moto also fails on empty values and empty sets, which AWS takes).
  tagged["tags"] = {{"team", "data"}, {"stage", "raw data: v1.2 +/-=@_"}};
  EXPECT_EQ(ipc.call("s3_put_object_tagging", {{"request", tagged}}).text, "null");
  // Compared as JSON values, so the order in which the store returns the tags does not matter.
  EXPECT_EQ(call_json("s3_get_object_tagging", {{"request", object}}), tagged["tags"]);
  // A put replaces the whole tag set: "stage" must be gone afterwards, not merged with the new
  // "team" value.
  tagged["tags"] = {{"team", "ops"}};
  EXPECT_EQ(ipc.call("s3_put_object_tagging", {{"request", tagged}}).text, "null");
  EXPECT_EQ(ipc.call("s3_get_object_tagging", {{"request", object}}).text, R"({"team":"ops"})");
  // Tag values must be strings, so the number 1 is refused. Only the refusal is checked, not its
  // wording.
  tagged["tags"] = {{"n", 1}};
  EXPECT_FALSE(ipc.call("s3_put_object_tagging", {{"request", tagged}}).resolved);
  tagged["bucket"] = absent;
  // The empty set matches the empty TagSet boto3 sent to the same missing bucket, so both refusals
  // answer the same request. It also replaces the numeric tag, which would be refused for its own
  // reason.
  tagged["tags"] = json::object();
  EXPECT_EQ(ipc.call("s3_put_object_tagging", {{"request", tagged}}).text,
            refusal_text("Failed to put object tagging", refusals["tags"]));
}

// Compares full grant lists, not just canned names. No expected grants are written down: boto3
// reads the same store, so whatever the store makes of a canned ACL holds for both sides.
TEST_F(S3Commands, AclReadingsListTheGrantsTheStoreHolds) {
  TESSALINE_REQUIRE_MOTO(peer, moto_peer);
  auto bucket = unique_bucket("grants");
  ASSERT_NO_FATAL_FAILURE(connect(peer, bucket));
  const std::vector<std::string> acls = {"private", "public-read", "public-read-write", "authenticated-read"};
  std::vector<std::string> keys;
  for (const auto& acl : acls) keys.push_back("k-" + acl);
  ASSERT_NO_FATAL_FAILURE(put_keys(bucket, keys));
  // Grants are gathered under the object's key, with the empty key standing for the bucket itself.
  // The reference script uses the same keys, so the two can be compared entry by entry.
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

  // The dumped JSON array of keys is also a valid Python list, so it goes straight into the
  // script. Fields read with get() become None and then null, so the command must return null for
  // a missing field as well, not leave it out.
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
    // Two empty lists would be equal and prove nothing, so the reference must hold at least one
    // grant. The comparison below covers the order of the grants too.
    EXPECT_FALSE(grants.empty());
    EXPECT_EQ(answers[key], grants);
  }
}

}  // namespace
}  // namespace tessaline::commands
