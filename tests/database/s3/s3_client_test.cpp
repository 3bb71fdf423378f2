// The object-storage client's own rules (names, media types, addressing, ACL and policy readings)
// as tables, and the answers a real store gives but moto never does (a copy answered 200 with an
// error document, batch deletions past 1000 keys), from a stub server.
#include "database/s3/s3_client.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/model/listing_pages.hpp"
#include "database/s3/s3_api_internal.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_support.hpp"
#include "utils/failure_record.hpp"

namespace tessaline::database::s3 {
namespace {

using testing::StubHttpServer;
using testing::StubRequest;
using testing::StubResponse;

// The name is the last segment once every trailing slash is dropped: "photos/2024/" gives "2024",
// and "photos//" gives "photos" rather than an empty piece between the two slashes. A key made of
// slashes alone leaves nothing, so its name is empty.
TEST(S3Rules, ObjectNames) {
  struct Row {
    const char* key;
    const char* name;
  };
  const Row rows[] = {
      {"photos/2024/a.jpg", "a.jpg"},
      {"photos/2024/", "2024"},
      {"photos//", "photos"},
      {"a.jpg", "a.jpg"},
      {"/", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(object_name(row.key), row.name);
  }
}

// The guess comes from the last extension of the last path segment, whatever its case:
// "backup.tar.gz" is judged by "gz", and "q1.CSV" by "csv". A leading dot (".env"), a trailing dot
// ("notes."), a closing slash and the dot segments "." and ".." hold no extension. "jsonl" and
// "avro" are extensions without a known type, and they also give no value.
TEST(S3Rules, MediaTypeGuesses) {
  struct Row {
    const char* path;
    std::optional<std::string> type;
  };
  const Row rows[] = {
      {"reports/2024/q1.CSV", "text/csv"},
      {"backup.tar.gz", "application/gzip"},
      {"a/b/photo.JPG", "image/jpeg"},
      {"C:\\data\\x.yaml", "text/x-yaml"},
      {"book.xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},
      {"data/.env", std::nullopt},
      {"README", std::nullopt},
      {"folder/", std::nullopt},
      {"notes.", std::nullopt},
      {"a/b/data.jsonl", std::nullopt},
      {"x.avro", std::nullopt},
      {"dir/./", std::nullopt},
      {"a/..", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(guess_content_type(row.path), row.type);
  }
}

// A folder key ends in a slash, added only when missing, so applying the rule twice changes
// nothing. Leading slashes stay, because "//a" and "a" are different keys in a store.
TEST(S3Rules, FolderKeysAndTimestamps) {
  EXPECT_EQ(folder_key("logs"), "logs/");
  EXPECT_EQ(folder_key("logs/"), "logs/");
  EXPECT_EQ(folder_key(""), "/");
  EXPECT_EQ(folder_key("//a"), "//a/");
  // The fraction is cut, not rounded: 00.999 stays second 00. The next row moves an offset to UTC,
  // 10:30 at +02:00 becoming 08:30Z. Text that is no timestamp gives no value instead of being
  // passed through.
  EXPECT_EQ(whole_seconds_timestamp("2024-05-01T08:30:00.999Z"), "2024-05-01T08:30:00Z");
  EXPECT_EQ(whole_seconds_timestamp("2024-05-01T10:30:00+02:00"), "2024-05-01T08:30:00Z");
  EXPECT_EQ(whole_seconds_timestamp("yesterday"), std::nullopt);
  EXPECT_EQ(http_date_to_rfc3339("Wed, 01 May 2024 08:30:00 GMT"), "2024-05-01T08:30:00Z");
  EXPECT_EQ(http_date_to_rfc3339("2024-05-01"), std::nullopt);
  // Outside the nanosecond range of 1678 to 2262, read without overflow.
  EXPECT_EQ(http_date_to_rfc3339("Wed, 01 Jan 1000 00:00:00 GMT"), "1000-01-01T00:00:00Z");
  EXPECT_EQ(http_date_to_rfc3339("Fri, 31 Dec 9999 23:59:59 GMT"), "9999-12-31T23:59:59Z");
  // A day the month does not have is refused; it is not rolled over into 1 March.
  EXPECT_EQ(http_date_to_rfc3339("Sat, 30 Feb 2024 00:00:00 GMT"), std::nullopt);
}

// Each row goes from the user's configuration through api_settings to S3Api::target, which builds
// the address without sending anything. The rows pin how scheme, port, endpoint path, bucket and
// key combine, and when a bucket may move into the host name.
TEST(S3Rules, EndpointsAndAddressing) {
  struct Row {
    const char* name;
    S3ClientConfig config;
    const char* bucket;
    std::optional<std::string> key;
    // An empty address marks a row whose request cannot be built.
    std::string url;
  };
  auto config = [](std::optional<std::string> endpoint, bool use_ssl, bool path_style) {
    S3ClientConfig c;
    c.endpoint = std::move(endpoint);
    c.use_ssl = use_ssl;
    c.path_style = path_style;
    return c;
  };
  // A bare host takes its scheme from use_ssl, while an endpoint that brings its own lower-case
  // scheme keeps it even against use_ssl. With path_style off the bucket becomes a host label,
  // "photos.s3.local", unless the endpoint is an IP address or the name is no valid label, as with
  // "Upper_Case"; then it stays in the path. In keys a space becomes %20 but the slash is kept, so
  // "a b/c" ends as "a%20b/c".
  const Row rows[] = {
      {"bare host, plain", config("127.0.0.1:9000", false, true), "b1", "a b/c", "http://127.0.0.1:9000/b1/a%20b/c"},
      {"bare host, TLS", config("minio.local", true, true), "b1", std::nullopt, "https://minio.local/b1"},
      {"scheme kept against use_ssl", config("https://minio.local:9443", false, true), "b1", "k",
       "https://minio.local:9443/b1/k"},
      {"capital scheme gets a second one", config("HTTP://h", false, true), "b1", "k", ""},
      {"default port dropped", config("http://h:80", false, true), "b1", "k", "http://h/b1/k"},
      {"virtual host", config("http://s3.local:9000", false, false), "photos", "a.jpg",
       "http://photos.s3.local:9000/a.jpg"},
      {"virtual host keeps IP endpoints path-style", config("http://127.0.0.1:9000", false, false), "photos", "a.jpg",
       "http://127.0.0.1:9000/photos/a.jpg"},
      {"virtual host refuses names a host cannot hold", config("http://s3.local", false, false), "Upper_Case", "a",
       "http://s3.local/Upper_Case/a"},
      {"endpoint path kept", config("https://gw.example.com/storage/", true, true), "b1", "k",
       "https://gw.example.com/storage/b1/k"},
      {"AWS default of the region", config(std::nullopt, true, false), "photos", "k",
       "https://photos.s3.eu-west-1.amazonaws.com/k"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto settings = api_settings(row.config);
    // Without an endpoint the host is derived from the region, so the row sets a region other than
    // the default to show that it reaches the address.
    if (!row.config.endpoint) settings.region = "eu-west-1";
    S3Api api(settings);
    auto target = api.target(row.bucket, row.key, {});
    if (row.url.empty()) {
      ASSERT_FALSE(target.has_value());
      EXPECT_EQ(target.error().render(), "failed to construct request");
    } else {
      ASSERT_TRUE(target.has_value()) << target.error().render();
      EXPECT_EQ(target->url, row.url);
    }
  }
  // A configuration that leaves the region unset gets us-east-1; a region that was set is kept as
  // it stands.
  EXPECT_EQ(api_settings(S3ClientConfig{}).region, "us-east-1");
  S3ClientConfig empty_region;
  empty_region.region = "";
  EXPECT_EQ(api_settings(empty_region).region, "");
}

TEST(S3Rules, AnEndpointThatNamesNoPlaceIsAKeyedSettingFault) {
  struct Row {
    const char* endpoint;
    const char* key;
    std::vector<std::string> args;
    const char* text;
  };
  const Row rows[] = {
      {"h:9000", "endpoint_no_scheme", {"h:9000"}, "no scheme in the endpoint h:9000"},
      {"ftp://h", "endpoint_scheme_unsupported", {"ftp"}, "unsupported scheme ftp"},
      {"http://h/a?x=1", "endpoint_query_held", {}, "the endpoint holds a query or fragment"},
      {"http://u@h", "endpoint_host_invalid", {"http://u@h"}, "invalid host in the endpoint http://u@h"},
      {"http://:9000", "endpoint_host_invalid", {"http://:9000"}, "invalid host in the endpoint http://:9000"},
      {"http://[::1", "endpoint_ipv6_unclosed", {}, "unclosed IPv6 literal in the endpoint"},
      {"http://[::1]x", "endpoint_ipv6_port_invalid", {}, "invalid port in the endpoint"},
      {"http://h:", "endpoint_port_invalid", {"http://h:"}, "invalid port in the endpoint http://h:"},
      {"http://h:99999", "endpoint_port_invalid", {"http://h:99999"}, "invalid port in the endpoint http://h:99999"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.endpoint);
    auto settings = api_settings(S3ClientConfig{});
    // The endpoint is written into the settings after api_settings has run, because that step
    // gives a bare host its scheme. Passed through the configuration, "h:9000" would become a
    // valid address and the missing scheme could not be seen here.
    settings.endpoint = row.endpoint;
    settings.path_style = true;
    auto target = S3Api(settings).target("b1", std::string("k"), {});
    ASSERT_FALSE(target.has_value());
    // The user reads the request's failure; the setting's fault is its cause, with its key.
    const auto& error = target.error();
    EXPECT_EQ(error.render(), "failed to construct request");
    EXPECT_EQ(error.kind(), utils::ErrorKind::InvalidInput);
    EXPECT_EQ(error.key(), "store_request_unbuilt");
    EXPECT_EQ(error.detail(), fmt::format("failed to construct request: {}", row.text));
    // This has to stop the test when there is no cause, since the checks after it dereference the
    // pointer.
    ASSERT_NE(error.cause(), nullptr);
    EXPECT_EQ(error.cause()->kind(), utils::ErrorKind::Configuration);
    EXPECT_EQ(error.cause()->key(), row.key);
    EXPECT_EQ(error.cause()->args(), row.args);
    EXPECT_EQ(error.cause()->message(), row.text);
  }
}

// Members left out here, such as the id, stay unset and appear as null in the JSON answer checked
// at the end of AclReadings.
Grant group(const char* uri, const char* permission) {
  return Grant{.has_grantee = true, .type = "Group", .uri = uri, .permission = permission};
}
Grant user(const char* id, const char* permission) {
  return Grant{.has_grantee = true, .type = "CanonicalUser", .id = id, .permission = permission};
}
constexpr const char* ALL = "http://acs.amazonaws.com/groups/global/AllUsers";
constexpr const char* AUTHENTICATED = "http://acs.amazonaws.com/groups/global/AuthenticatedUsers";

// reduce_acl turns a list of grants into the nearest canned name and sets custom when some grant
// is not covered by that name. The name promises no more than the grants give: WRITE for anyone
// without READ is "private" plus custom, not "public-read-write". Of two read grants the wider one
// names the ACL, and the AUTHENTICATED one is left over as custom.
TEST(S3Rules, AclReadings) {
  struct Row {
    const char* name;
    std::vector<Grant> grants;
    const char* acl;
    std::vector<std::string> others;  //!< the permissions of the grants outside the name's own
  };
  const Grant owner = user("owner", "FULL_CONTROL");
  // FULL_CONTROL for anyone includes reading and writing, so it is named "public-read-write", yet
  // it also covers changing the ACL; that is why the row still expects custom. Group URIs are
  // compared with their case, so "allusers" is not the public group.
  const Row rows[] = {
      {"no grants", {}, "private", {}},
      {"owner only", {owner}, "private", {}},
      {"public read", {owner, group(ALL, "READ")}, "public-read", {}},
      {"read and write", {owner, group(ALL, "READ"), group(ALL, "WRITE")}, "public-read-write", {}},
      {"authenticated read", {owner, group(AUTHENTICATED, "READ")}, "authenticated-read", {}},
      {"full control to anyone", {owner, group(ALL, "FULL_CONTROL")}, "public-read-write", {"FULL_CONTROL"}},
      {"anyone may write, not read", {owner, group(ALL, "WRITE")}, "private", {"WRITE"}},
      {"anyone may write, authenticated read",
       {owner, group(ALL, "WRITE"), group(AUTHENTICATED, "READ")},
       "authenticated-read",
       {"WRITE"}},
      {"authenticated and public read",
       {owner, group(AUTHENTICATED, "READ"), group(ALL, "READ")},
       "public-read",
       {"READ"}},
      {"another account", {owner, user("someone-else", "READ")}, "private", {"READ"}},
      {"a second full control account", {owner, user("someone-else", "FULL_CONTROL")}, "private", {"FULL_CONTROL"}},
      {"anyone may rewrite the ACL", {owner, group(ALL, "WRITE_ACP")}, "private", {"WRITE_ACP"}},
      {"URI in other case does not count",
       {owner, group("http://acs.amazonaws.com/groups/global/allusers", "READ")},
       "private",
       {"READ"}},
      {"grant without grantee skipped", {owner, Grant{.permission = "READ"}}, "private", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The owner's id is passed, so only the owner's own full control is taken for granted. The
    // same permission held by "someone-else" makes the reading custom.
    auto reading = reduce_acl(row.grants, std::string("owner"));
    EXPECT_EQ(reading.acl, row.acl);
    EXPECT_EQ(reading.custom, !row.others.empty());
    // Every grant the store listed is answered, in its order.
    std::vector<std::string> listed, answered;
    // Grants without a grantee are left out of the expected list, and the owner's grant is in it.
    // The answer therefore carries the whole usable ACL, not just the part that the name fails to
    // cover.
    for (const auto& grant : row.grants)
      if (grant.has_grantee) listed.push_back(grant.permission.value_or(""));
    for (const auto& grant : reading.grants) answered.push_back(grant.permission.value_or(""));
    EXPECT_EQ(answered, listed);
  }
  // Without the owner's id the first full-control account is the owner's.
  EXPECT_FALSE(reduce_acl({owner}, std::nullopt).custom);
  EXPECT_TRUE(reduce_acl({owner, user("other", "FULL_CONTROL")}, std::nullopt).custom);
  // Both sides are parsed before they are compared, so the order of members does not matter, but
  // each member must be present: an unset one is written as null, not dropped.
  auto answer =
      nlohmann::json::parse(utils::to_json_text(reduce_acl({owner, group(ALL, "WRITE")}, std::string("owner"))));
  EXPECT_EQ(answer, nlohmann::json::parse(R"({"acl":"private","custom":true,"grants":[{"grantee_type":"CanonicalUser",
      "uri":null,"id":"owner","display_name":null,"permission":"FULL_CONTROL"},{"grantee_type":"Group",
      "uri":"http://acs.amazonaws.com/groups/global/AllUsers","id":null,"display_name":null,"permission":"WRITE"}]})"));
  // The check is exact in case and accepts only names this client can work with. S3 itself also
  // knows "bucket-owner-full-control", but here it is not accepted.
  EXPECT_TRUE(is_canned_acl("public-read"));
  EXPECT_FALSE(is_canned_acl("PUBLIC-READ"));
  EXPECT_FALSE(is_canned_acl("bucket-owner-full-control"));
}

// policy_access_level looks for what anyone may do with the bucket's objects. Reading alone gives
// "public-read", and reading together with a writing action such as DeleteObject gives
// "public-read-write". Writing without reading is "private", as are a policy that cannot be parsed
// and a grant to one named account.
TEST(S3Rules, PolicyReadings) {
  struct Row {
    const char* name;
    std::string policy;
    const char* reading;
  };
  // Principal and action are inserted as raw JSON, so a row can pass a string, quotes included, or
  // an object such as {"AWS":"*"}. Effect and resource get their quotes here and must be plain
  // text.
  auto statement = [](const char* effect, const char* principal, const char* action, const char* resource) {
    return std::string(R"({"Effect":")") + effect + R"(","Principal":)" + principal + R"(,"Action":)" + action +
           R"(,"Resource":")" + resource + R"("})";
  };
  auto policy = [](std::vector<std::string> statements) {
    std::string text = R"({"Version":"2012-10-17","Statement":[)";
    for (std::size_t i = 0; i < statements.size(); ++i) text += (i ? "," : "") + statements[i];
    return text + "]}";
  };
  const char* objects = "arn:aws:s3:::photos/*";
  // Wildcards are matched on the action and on the resource: "s3:Get*" covers GetObject, "s3:*"
  // covers writing too, and "arn:aws:s3:::*" covers the objects of "photos". A Deny for anyone
  // cancels an Allow of the same action, although the Allow comes first in the list.
  const Row rows[] = {
      {"empty", "", "private"},
      {"not JSON", "{", "private"},
      {"star principal, GetObject", policy({statement("Allow", R"("*")", R"("s3:GetObject")", objects)}),
       "public-read"},
      {"AWS list principal, pretty printed",
       "{\n  \"Statement\": [{\n \"Effect\": \"Allow\",\n \"Principal\": {\"AWS\": [\"*\"]},\n \"Action\": "
       "[\"s3:GetObject\", \"s3:DeleteObject\"],\n \"Resource\": [\"arn:aws:s3:::photos/*\"]}]}",
       "public-read-write"},
      {"wildcard action", policy({statement("Allow", R"({"AWS":"*"})", R"("s3:*")", objects)}), "public-read-write"},
      {"Get* wildcard", policy({statement("Allow", R"("*")", R"("s3:Get*")", "arn:aws:s3:::*")}), "public-read"},
      {"Deny wins",
       policy({statement("Allow", R"("*")", R"("s3:GetObject")", objects),
               statement("Deny", R"("*")", R"("s3:GetObject")", objects)}),
       "private"},
      {"one account only",
       policy({statement("Allow", R"({"AWS":"arn:aws:iam::1:root"})", R"("s3:GetObject")", objects)}), "private"},
      {"another bucket", policy({statement("Allow", R"("*")", R"("s3:GetObject")", "arn:aws:s3:::other/*")}),
       "private"},
      {"PutObject without GetObject", policy({statement("Allow", R"("*")", R"("s3:PutObject")", objects)}), "private"},
      // A store may answer members of any type: an effect that is no text is no effect.
      {"Effect as a list",
       R"({"Statement":[{"Effect":["Allow"],"Principal":"*","Action":"s3:GetObject","Resource":"arn:aws:s3:::photos/*"}]})",
       "private"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The bucket name decides which resources count, so a public grant on "other" says nothing
    // about "photos".
    EXPECT_EQ(policy_access_level(row.policy, "photos"), row.reading);
  }
}

// merge_policy answers in two layers. The outer value is missing when the existing policy cannot
// be read; the inner one is missing when no statement remains and the policy should be deleted
// instead of written. A caller has to check both before it uses the text.
TEST(S3Rules, PolicyWritesTouchOnlyTheirOwnStatement) {
  std::string theirs =
      R"({"Version":"2012-10-17","Statement":[{"Sid":"Logs","Effect":"Allow","Principal":{"AWS":"arn:aws:iam::1:root"},"Action":"s3:PutObject","Resource":"arn:aws:s3:::photos/logs/*"}]})";
  auto opened = merge_policy(theirs, "photos", "public-read-write");
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(opened->has_value());
  EXPECT_EQ(policy_access_level(**opened, "photos"), "public-read-write");
  EXPECT_NE((*opened)->find("\"Logs\""), std::string::npos);

  // The steps are chained, each working on the result of the one before. Narrowing must replace
  // the statement that opened the bucket; if it were only added beside it, the level would still
  // read "public-read-write".
  auto narrowed = merge_policy(**opened, "photos", "public-read");
  ASSERT_TRUE(narrowed.has_value() && narrowed->has_value());
  EXPECT_EQ(policy_access_level(**narrowed, "photos"), "public-read");

  auto closed = merge_policy(**narrowed, "photos", "private");
  ASSERT_TRUE(closed.has_value() && closed->has_value());
  EXPECT_EQ(policy_access_level(**closed, "photos"), "private");
  // The foreign statement has come through all three rewrites. It grants writing to a named
  // account, which does not make the bucket public, so the level is "private" while the statement
  // stays.
  EXPECT_NE((*closed)->find("\"Logs\""), std::string::npos);

  // Every grant to anyone goes with "private", ours or not; named principals stay.
  std::string open_to_all =
      R"({"Version":"2012-10-17","Statement":[)"
      R"({"Sid":"Theirs","Effect":"Allow","Principal":"*","Action":"s3:GetObject","Resource":"arn:aws:s3:::photos/*"},)"
      R"({"Sid":"Mixed","Effect":"Allow","Principal":{"AWS":["*","arn:aws:iam::1:root"]},"Action":"s3:*","Resource":"arn:aws:s3:::photos/*"},)"
      R"({"Sid":"Everyone","Effect":"Allow","Principal":{"AWS":"*"},"Action":"s3:PutObject","Resource":"arn:aws:s3:::photos/*"},)"
      R"({"Sid":"AllBut","Effect":"Allow","NotPrincipal":{"AWS":"arn:aws:iam::2:root"},"Action":"s3:GetObject","Resource":"arn:aws:s3:::photos/*"},)"
      R"({"Sid":"NoOne","Effect":"Deny","Principal":"*","Action":"s3:DeleteObject","Resource":"arn:aws:s3:::photos/*"}]})";
  // The starting level is asserted first, so that the later "private" is shown to come from the
  // merge and not from a policy that was never public.
  ASSERT_EQ(policy_access_level(open_to_all, "photos"), "public-read-write");
  auto made_private = merge_policy(open_to_all, "photos", "private");
  ASSERT_TRUE(made_private.has_value() && made_private->has_value());
  EXPECT_EQ(policy_access_level(**made_private, "photos"), "private");
  auto left = nlohmann::json::parse(**made_private)["Statement"];
  // Of the five statements "Theirs" and "Everyone" name anyone directly, and "AllBut" does so in
  // effect, because an Allow with NotPrincipal reaches everybody except those listed. These three
  // go. "Mixed" stays for its named account, and "NoOne" stays because a Deny opens nothing.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]["Sid"], "Mixed");
  // Only the star is taken out of the list. The named account keeps its grant, and the principal
  // keeps its list form.
  EXPECT_EQ(left[0]["Principal"], nlohmann::json::parse(R"({"AWS":["arn:aws:iam::1:root"]})"));
  EXPECT_EQ(left[1]["Sid"], "NoOne");
  // A public level replaces the other grants to anyone too, so the bucket is exactly that public.
  auto read_only = merge_policy(open_to_all, "photos", "public-read");
  ASSERT_TRUE(read_only.has_value() && read_only->has_value());
  EXPECT_EQ(policy_access_level(**read_only, "photos"), "public-read");

  // Only the program's own statement there: nothing is left, and the policy goes.
  auto alone = merge_policy(**merge_policy("", "photos", "public-read"), "photos", "private");
  ASSERT_TRUE(alone.has_value());
  EXPECT_FALSE(alone->has_value());
  // A policy that cannot be parsed is refused rather than replaced, since replacing it would lose
  // statements the program could not read.
  EXPECT_FALSE(merge_policy("not json", "photos", "public-read").has_value());
  // A statement id that is no text is not the program's own; the statement is kept.
  auto odd_sid = merge_policy(
      R"({"Statement":[{"Sid":["x"],"Effect":"Deny","Principal":"*","Action":"s3:*","Resource":"arn:aws:s3:::photos/*"}]})",
      "photos", "private");
  ASSERT_TRUE(odd_sid.has_value() && odd_sid->has_value());
  EXPECT_EQ(nlohmann::json::parse(**odd_sid)["Statement"][0]["Sid"], nlohmann::json::array({"x"}));

  EXPECT_TRUE(valid_bucket_name("photos.2024-a"));
  // A quote is not a character of a bucket name. Put into policy text, this one would end its JSON
  // string and add a member of its own. "ab" is one character short of S3's minimum of three.
  EXPECT_FALSE(valid_bucket_name(R"(x","Principal":"*)"));
  EXPECT_FALSE(valid_bucket_name("ab"));
}

// -- answers only a stub can give ------------------------------------------------------------------

void add_stub(S3ClientManager& manager, std::uint16_t port) {
  S3ClientConfig config;
  config.endpoint = "http://127.0.0.1:" + std::to_string(port);
  config.access_key = "key";
  config.secret_key = "secret";
  config.path_style = true;
  manager.add_client("stub", config);
}

// A move is a copy followed by a deletion of the source. S3 can report a failed copy in the body
// of a 200 answer, so the status alone must not count as success: the source would be deleted with
// no copy in place. The stub answers 204 to anything but PUT, so a wrongly sent deletion would
// succeed and show in the request list.
TEST(S3Stub, CopyAnsweredWithAnErrorDocumentFailsAndTheMoveDeletesNothing) {
  StubHttpServer server([](const StubRequest& request) {
    if (request.method == "PUT")
      return StubResponse{.status = 200,
                          .body =
                              "<?xml version=\"1.0\"?><Error><Code>InternalError</Code><Message>We encountered an "
                              "internal error.</Message></Error>"};
    return StubResponse{.status = 204};
  });
  S3ClientManager manager;
  add_stub(manager, server.port());
  auto moved = manager.move_object("stub", "src", "a b%.txt", "dst", "c.txt");
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().render(),
            "Failed to copy object: InternalError: We encountered an internal error. (HTTP 200)");
  EXPECT_NE(failure_description(moved.error()).find("InternalError"), std::string::npos);
  auto requests = server.requests();
  // One request means the move stopped at the copy.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  // The copy source travels in a header as an encoded path: the space becomes %20 and the percent
  // sign itself becomes %25. The slash between bucket and key stays a slash.
  EXPECT_EQ(requests[0].header("x-amz-copy-source"), "src/a%20b%25.txt");
}

TEST(S3Stub, BatchDeletionGoesInChunksOfAThousandAndMergesTheAnswers) {
  StubHttpServer server([](const StubRequest& request) {
    // Deletes every key it is sent but the first of each request.
    std::string body = "<DeleteResult>";
    std::size_t at = 0;
    bool first = true;
    // The search starts from the closing tag of the previous key; "</Key>" does not match "<Key>",
    // so each key is found once. The 5 is the length of "<Key>".
    while ((at = request.body.find("<Key>", at)) != std::string::npos) {
      auto end = request.body.find("</Key>", at);
      auto key = request.body.substr(at + 5, end - at - 5);
      body += first ? "<Error><Key>" + key + "</Key><Code>AccessDenied</Code></Error>"
                    : "<Deleted><Key>" + key + "</Key></Deleted>";
      first = false;
      at = end;
    }
    return StubResponse{.status = 200, .body = body + "</DeleteResult>"};
  });
  S3ClientManager manager;
  add_stub(manager, server.port());
  std::vector<std::string> keys;
  for (int i = 0; i < 2500; ++i) keys.push_back("k" + std::to_string(i));
  auto deleted = manager.delete_objects("stub", "b1", keys);
  // A key the store refuses does not fail the call. It is simply absent from the returned list, so
  // a caller learns of it by comparing that list with the keys it sent.
  ASSERT_TRUE(deleted.has_value()) << deleted.error().render();
  auto requests = server.requests();
  // 2500 keys travel as 1000, 1000 and 500.
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    // S3 demands a checksum of the body for a batch deletion, so each chunk needs its own.
    EXPECT_FALSE(request.header("content-md5").empty());
  }
  // The stub refuses the first key of each request, k0, k1000 and k2000, which leaves 2500 - 3 =
  // 2497. The merged list keeps the order sent, hence k1 at the front and k2499 at the back.
  ASSERT_EQ(deleted->size(), 2497u);
  EXPECT_EQ(deleted->front(), "k1");
  EXPECT_EQ(deleted->back(), "k2499");
}

//! A listing page: one key per page unless `keys` says otherwise, truncated, with `token` (none:
//! no NextContinuationToken element).
std::string listing_page(int keys, const std::optional<std::string>& token, int page) {
  // The page claims to be truncated whatever its content, so the store itself gives the walk no
  // end; only the client's own checks can stop it.
  std::string body = "<ListBucketResult><IsTruncated>true</IsTruncated>";
  for (int index = 0; index < keys; ++index)
    body += "<Contents><Key>k" + std::to_string(page) + "-" + std::to_string(index) + "</Key><Size>1</Size></Contents>";
  if (token) body += "<NextContinuationToken>" + *token + "</NextContinuationToken>";
  return body + "</ListBucketResult>";
}

TEST(S3Stub, ListingsThatNeverEndAreStopped) {
  struct Row {
    const char* name;
    // Gets the number of requests answered before this one, counted from 0, and returns the body
    // to send.
    std::function<std::string(int page)> page;
    const char* why;
  };
  // The second row sends the tokens a, b, a, so comparing with the previous token is not enough:
  // the walk has to remember those already seen. The third row has fresh tokens but no keys, and
  // the last brings both a new key and a new token each time, which leaves only the page limit to
  // end it.
  const Row rows[] = {
      {"the same token again", [](int) { return listing_page(1, "again", 0); }, "it repeated a continuation token"},
      {"an earlier token again", [](int page) { return listing_page(1, page % 2 ? "b" : "a", page); },
       "it repeated a continuation token"},
      {"truncated pages without keys", [](int page) { return listing_page(0, "t" + std::to_string(page), page); },
       "a truncated page brought nothing new"},
      {"truncated without a token", [](int page) { return listing_page(1, std::nullopt, page); },
       "a truncated page holds no continuation token"},
      {"a new token every time", [](int page) { return listing_page(1, "t" + std::to_string(page), page); },
       "more than 10000 pages"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Atomic because the server's handler counts on another thread while the test thread is inside
    // the blocking client call.
    std::atomic<int> pages = 0;
    StubHttpServer server([&](const StubRequest&) { return StubResponse{.status = 200, .body = row.page(pages++)}; });
    S3ClientManager manager;
    add_stub(manager, server.port());
    const std::string expected = std::string("The store's listing does not end: ") + row.why;
    auto stats = manager.bucket_stats("stub", "b1");
    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error().render(), expected);
    EXPECT_LE(pages.load(), 10'000);
    // The search walks the same way (the page limit once is enough: ten thousand requests).
    if (std::string_view(row.why).starts_with("more than")) continue;
    auto found = manager.search_objects("stub", "b1", "k", std::nullopt);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().render(), expected);
  }
  // The limit counts pages, whatever their tokens.
  ::tessaline::database::ListingPages pages(3);
  EXPECT_TRUE(pages.next(1, "a").has_value());
  EXPECT_TRUE(pages.next(1, "b").has_value());
  // The third page brings an entry and a new token, so nothing but the count is wrong with it.
  // With a limit of 3, a third page that still asks for more is already one too many.
  auto third = pages.next(1, "c");
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().render(), "The store's listing does not end: more than 3 pages");
  // A walk that deletes what it lists may start over without a token.
  ::tessaline::database::ListingPages emptying;
  auto restart = emptying.next(5, std::nullopt, true);
  ASSERT_TRUE(restart.has_value());
  // The outer value says the walk may go on; the missing inner token says it goes on from the
  // beginning. Without the third argument, a truncated page that holds no token is a failure, as
  // in the rows above.
  EXPECT_FALSE(restart->has_value());
}

// A store that lacks bucket policies, object tagging and ACLs, or names "nothing there" with its own
// code: what each operation answers to what the store says.
TEST(S3Stub, StoresThatLackAFeatureAreToldApartFromRefusals) {
  auto error = [](int status, const char* code, const char* message) {
    return StubResponse{
        .status = status,
        .body = fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>{}</Code><Message>{}</Message>"
                            "<Resource>/photos</Resource><RequestId>4442587FB7D0A2F9</RequestId></Error>",
                            code, message)};
  };
  const StubResponse not_implemented =
      error(501, "NotImplemented", "A header you provided implies functionality that is not implemented");
  const StubResponse silent{.never_answer = true};
  using Outcome = std::function<std::string(const S3ClientManager&)>;
  // Brings results of different types to one text that a row can compare: the rendered error,
  // "null" for a success without a value, or the value as JSON. A level therefore appears with its
  // quotes, "private" in quotation marks, and an empty tag set appears as {}.
  auto text = [](const auto& result) -> std::string {
    if (!result) return result.error().render();
    // The choice must be made at compile time, because a void result has no value to dereference
    // and the other branch would not compile for it.
    if constexpr (std::is_void_v<typename std::decay_t<decltype(result)>::value_type>)
      return "null";
    else
      return nlohmann::json(*result).dump();
  };
  auto get_policy = [&](const S3ClientManager& m) { return text(m.get_bucket_policy("stub", "photos")); };
  auto put_policy = [&](const char* level) {
    // Captured by value because the returned function runs after put_policy has returned, when the
    // parameter no longer exists.
    return [=](const S3ClientManager& m) { return text(m.put_bucket_policy("stub", "photos", level)); };
  };
  auto get_tags = [&](const S3ClientManager& m) { return text(m.get_object_tagging("stub", "photos", "a.txt")); };
  auto put_tags = [&](const S3ClientManager& m) {
    return text(m.put_object_tagging("stub", "photos", "a.txt", {{"team", "ops"}}));
  };
  struct Row {
    const char* name;
    StubResponse read;   //!< the answer to GET ?policy / ?tagging / ?acl
    StubResponse write;  //!< the answer to PUT and DELETE of them
    Outcome outcome;
    std::string expected;
    // The HTTP methods the store must have received, in order. They show not only the answer but
    // also which step was not attempted.
    std::vector<std::string> methods;
  };
  const std::string unsupported =
      "NotImplemented: A header you provided implies functionality that is not "
      "implemented (HTTP 501)";
  // A 404 whose code says that nothing is there is an answer, "private" or an empty tag set, while
  // 501 and 403 remain failures in the store's own words. Writing a policy reads the existing one
  // first, so a row that cannot read it expects GET alone: a PUT at that point could overwrite
  // statements nobody has seen. Tags and bucket ACLs are written without that first read.
  const Row rows[] = {
      {"no policy, as AWS says it",
       error(404, "NoSuchBucketPolicy", "The bucket policy does not exist"),
       {},
       get_policy,
       R"("private")",
       {"GET"}},
      {"no policy, as other stores say it",
       error(404, "NoSuchPolicy", "The specified policy does not exist"),
       {},
       get_policy,
       R"("private")",
       {"GET"}},
      {"policies not implemented",
       not_implemented,
       {},
       get_policy,
       "Failed to get bucket policy: " + unsupported,
       {"GET"}},
      {"a refused policy read keeps the store's words",
       error(403, "AccessDenied", "Access Denied"),
       {},
       get_policy,
       "Failed to get bucket policy: AccessDenied: Access Denied (HTTP 403)",
       {"GET"}},
      {"private on a bucket without policy removes nothing",
       error(404, "NoSuchPolicy", "none"),
       {},
       put_policy("private"),
       "null",
       {"GET"}},
      {"public read where the store cannot store policies",
       error(404, "NoSuchPolicy", "none"),
       not_implemented,
       put_policy("public-read"),
       "Failed to put bucket policy: " + unsupported,
       {"GET", "PUT"}},
      {"public read where policies cannot even be read",
       not_implemented,
       {},
       put_policy("public-read"),
       "Failed to get bucket policy: " + unsupported,
       {"GET"}},
      {"no tag set",
       error(404, "NoSuchTagSet", "There is no tag set associated with the object."),
       {},
       get_tags,
       "{}",
       {"GET"}},
      {"tagging not implemented",
       not_implemented,
       {},
       get_tags,
       "Failed to get object tagging: " + unsupported,
       {"GET"}},
      {"tagging writes not implemented",
       {},
       not_implemented,
       put_tags,
       "Failed to put object tagging: " + unsupported,
       {"PUT"}},
      {"an error answer without a document",
       {},
       StubResponse{.status = 405},
       put_tags,
       "Failed to put object tagging: Method Not Allowed (HTTP 405)",
       {"PUT"}},
      {"object ACLs not implemented",
       not_implemented,
       {},
       [&](const S3ClientManager& m) {
         auto read = m.get_object_acl("stub", "photos", "a.txt");
         return read ? utils::to_json_text(*read) : read.error().render();
       },
       "Failed to get object ACL: " + unsupported,
       {"GET"}},
      {"bucket ACL writes not implemented",
       {},
       not_implemented,
       [&](const S3ClientManager& m) { return text(m.put_bucket_acl("stub", "photos", "public-read")); },
       "Failed to put bucket ACL: " + unsupported,
       {"PUT"}},
      {"a store that never answers",
       silent,
       {},
       get_policy,
       "Failed to get bucket policy: request has timed out: ",
       {"GET"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StubHttpServer server([&](const StubRequest& request) { return request.method == "GET" ? row.read : row.write; });
    S3ClientManager manager;
    S3ClientConfig config;
    config.endpoint = "http://127.0.0.1:" + std::to_string(server.port());
    config.path_style = true;
    // A short limit, so that the row whose store does not answer ends in about half a second.
    config.timeout = std::chrono::milliseconds(500);
    manager.add_client("stub", config);
    auto outcome = row.outcome(manager);
    // An expected text that ends in ": " is only a beginning; what follows a timeout is wording
    // the row does not fix.
    if (row.expected.ends_with(": "))
      EXPECT_TRUE(outcome.starts_with(row.expected)) << outcome;
    else
      EXPECT_EQ(outcome, row.expected);
    std::vector<std::string> methods;
    for (const auto& request : server.requests()) methods.push_back(request.method);
    EXPECT_EQ(methods, row.methods);
  }
}

// What a hostile or broken store answers is read within a bound and named by its fault: a listing
// page past 16 MiB is refused (declared or not), an error answer past 2 MiB is told by its status
// alone, a store's message is cut to a few lines, a malformed answer names its line, and a
// failure on the way names the system's reason.
TEST(S3Stub, HostileAnswersAreBoundedAndFailuresNameTheirCause) {
  // The page is filled to 17 MiB of well-formed XML, one past the bound of 16, so size is the only
  // ground for refusing it.
  std::string page = "<ListBucketResult><IsTruncated>false</IsTruncated>";
  while (page.size() < (std::size_t{17} << 20)) page += "<Contents><Key>photos/2024/a-long-key.jpg</Key></Contents>";
  page += "</ListBucketResult>";
  auto refusal = [](int status, const std::string& code, const std::string& message) {
    return StubResponse{.status = status,
                        .body = "<Error><Code>" + code + "</Code><Message>" + message + "</Message></Error>"};
  };
  // 100,000 characters stay well below the 2 MiB bound of an error answer. The document is
  // therefore read and its code kept, and only the message is cut, to 512 characters and an
  // ellipsis.
  const std::string long_words(100'000, 'w');
  struct Row {
    const char* name;
    StubResponse answer;
    std::string text;  //!< the whole text, or its beginning when `prefix`
    bool prefix = false;
    std::string reason;  //!< the record's reason of the cause under the display text
  };
  const std::string unreadable = "Failed to list objects: response error: ";
  // A chunked answer declares no length, so the bound must also hold while the body is being read.
  // In the malformed listing the wrong closing tag stands on the third line, the one the text
  // names. The 50 MB error is past its bound, so its code and message are not used and the status
  // alone gives "Forbidden (HTTP 403)".
  const Row rows[] = {
      {"a listing page past the bound",
       {.body = page},
       unreadable + "the answer is larger than 16 MiB",
       false,
       "too_large"},
      {"the same without a length",
       {.body = page, .chunked = true},
       unreadable + "the answer is larger than 16 MiB",
       false,
       "too_large"},
      {"a malformed listing",
       {.body = "<ListBucketResult>\n<Contents>\n<Key>a</Kee>\n</ListBucketResult>"},
       unreadable + "malformed answer at line 3: ",
       true,
       "malformed"},
      {"not a listing", {.body = "<Other/>"}, unreadable + "not a ListBucketResult", false, "unexpected"},
      {"an error answer of 50 MB", refusal(403, "AccessDenied", std::string(50'000'000, 'x')),
       "Failed to list objects: Forbidden (HTTP 403)"},
      {"a long message of the store", refusal(403, "AccessDenied", long_words),
       "Failed to list objects: AccessDenied: " + std::string(512, 'w') + "\u2026 (HTTP 403)"},
      {"a reset connection",
       {.reset = true},
       "Failed to list objects: dispatch failure: connection reset: ",
       true,
       "reset"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StubHttpServer server([&](const StubRequest&) { return row.answer; });
    S3ClientManager manager;
    add_stub(manager, server.port());
    auto listed = manager.list_objects("stub", "photos", {});
    ASSERT_FALSE(listed.has_value());
    auto text = listed.error().render();
    if (row.prefix)
      EXPECT_TRUE(text.starts_with(row.text)) << text;
    else
      EXPECT_EQ(text, row.text);
    if (!row.reason.empty()) {
      auto record = utils::failure_record(listed.error());
      // The first cause is the display text and the one under it carries the reason, so at least
      // two must be there before the second is read.
      ASSERT_GE(record["causes"].size(), 2u) << record.dump();
      EXPECT_EQ(record["causes"][1].value("reason", ""), row.reason) << record.dump();
    }
  }
  // Nothing listens: the system's reason.
  S3ClientManager manager;
  add_stub(manager, testing::closed_loopback_port());
  auto refused = manager.list_buckets("stub");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().render().starts_with("Failed to list buckets: dispatch failure: connection refused: "))
      << refused.error().render();
  // The listing and the connection test put their own words in front of the same cause, so a
  // refused connection reads alike in both.
  auto refused_test = manager.test_connection("stub");
  ASSERT_FALSE(refused_test.has_value());
  EXPECT_TRUE(refused_test.error().render().starts_with("连接测试失败: dispatch failure: connection refused: "))
      << refused_test.error().render();
}

// A page is read a slice of its entries at a time: every entry, prefix and member of a page far
// past one slice comes out as a tree of the whole page gives it.
TEST(S3Rules, ALargeListingPageIsReadWhole) {
  // The declaration takes the first line, and the root element shares the second with entry 0.
  // Each entry ends in a line break, so entry n stands on line n + 2.
  std::string body =
      "<?xml version=\"1.0\"?>\n<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
      "<Name>b</Name><KeyCount>20000</KeyCount>";
  // Each key and each ETag holds an escaped character, so decoding is checked along the whole run
  // and not only in the first slice.
  for (int index = 0; index < 20'000; ++index)
    body += fmt::format("<Contents><Key>k &amp; {}</Key><Size>{}</Size><ETag>&quot;e{}&quot;</ETag></Contents>\n",
                        index, index, index);
  body +=
      "<CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes><IsTruncated>true</IsTruncated>"
      "<NextContinuationToken>next</NextContinuationToken></ListBucketResult>";
  auto page = read_object_page(body);
  ASSERT_TRUE(page.has_value()) << page.error().render();
  ASSERT_EQ(page->contents.size(), 20'000u);
  for (int index : {0, 1, 9'999, 19'999}) {
    const auto& entry = page->contents[static_cast<std::size_t>(index)];
    EXPECT_EQ(entry.key, fmt::format("k & {}", index));
    EXPECT_EQ(entry.size, index);
    EXPECT_EQ(entry.etag, fmt::format("\"e{}\"", index));
  }
  // The prefix, the truncation flag and the token come after the 20,000 entries, and the key count
  // comes before them. All must survive the reading in slices.
  EXPECT_EQ(page->common_prefixes, std::vector<std::string>{"p/"});
  EXPECT_TRUE(page->is_truncated);
  EXPECT_EQ(page->next_continuation_token, "next");
  EXPECT_EQ(page->key_count, 20'000);
  // A fault deep in the run names its own line.
  auto broken = body;
  broken.replace(broken.find("<Key>k &amp; 15000<"), 5, "<Kex>");
  auto refused = read_object_page(broken);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().render().starts_with("response error: malformed answer at line 15002: "))
      << refused.error().render();
}

// A connection test names what the store answered, as the listings do.
TEST(S3Stub, AConnectionTestNamesTheStoresCode) {
  struct Row {
    const char* name;
    StubResponse answer;
    const char* text;
  };
  // The redirect is reported, not followed: the expected text holds the code and message of the
  // 307 itself, where following the Location would lead to another answer. Without a document the
  // text falls back to the status phrase.
  const Row rows[] = {
      {"busy",
       {.status = 503,
        .body = "<Error><Code>ServiceUnavailable</Code><Message>Please reduce your request rate.</Message></Error>"},
       "连接测试失败: ServiceUnavailable: Please reduce your request rate. (HTTP 503)"},
      {"elsewhere",
       {.status = 307,
        .headers = {{"Location", "http://127.0.0.1:1/"}},
        .body = "<Error><Code>TemporaryRedirect</Code><Message>Please re-send this request to the specified temporary "
                "endpoint.</Message><Endpoint>127.0.0.1:1</Endpoint></Error>"},
       "连接测试失败: TemporaryRedirect: Please re-send this request to the specified temporary endpoint. (HTTP 307)"},
      {"busy without a document", {.status = 503}, "连接测试失败: Service Unavailable (HTTP 503)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StubHttpServer server([&](const StubRequest&) { return row.answer; });
    S3ClientManager manager;
    add_stub(manager, server.port());
    auto tested = manager.test_connection("stub");
    ASSERT_FALSE(tested.has_value());
    EXPECT_EQ(tested.error().render(), row.text);
  }
}

// A store that sends an answer's head and three bytes and then nothing holds a download, an
// upload, a listing or a connection test only for the connection's time limit.
TEST(S3Stub, StalledStoresEndAtTheConnectionsTimeLimit) {
  testing::TempDir folder;
  auto file = folder.path() / "upload.bin";
  // The temporary stream is closed at the end of this statement, so the full 1 MiB is in the file
  // before an upload opens it.
  std::ofstream(file, std::ios::binary) << std::string(1 << 20, 'u');
  using Call = std::function<utils::Status(const S3ClientManager&)>;
  // Drops the value and keeps only the error, so that calls with different result types fit the
  // one signature of Call.
  auto status = [](auto result) -> utils::Status {
    if (!result) return std::unexpected(std::move(result).error());
    return {};
  };
  struct Row {
    const char* name;
    Call call;
    const char* text;
  };
  const Row rows[] = {
      {"a download",
       [](const S3ClientManager& m) {
         return m.download_object("stub", "b", "k", [](std::string_view) { return utils::Status{}; });
       },
       "Failed to download object: request has timed out: "},
      {"an upload from memory",
       [](const S3ClientManager& m) {
         return m.upload_object("stub", "b", "k", UploadBody{.bytes = "abc"}, std::nullopt);
       },
       "Failed to upload object: request has timed out: "},
      {"an upload of a file",
       [&](const S3ClientManager& m) { return m.upload_file("stub", "b", "k", file.string(), std::nullopt); },
       "Failed to upload object: request has timed out: "},
      {"a listing", [&](const S3ClientManager& m) { return status(m.list_objects("stub", "b", {})); },
       "Failed to list objects: request has timed out: "},
      {"a connection test", [&](const S3ClientManager& m) { return status(m.test_connection("stub")); },
       "连接测试失败: request has timed out: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Ended in this order: the stand-in (which lets a call still waiting go), the call, the client.
    S3ClientManager manager;
    // A future from std::async waits in its destructor until the call has ended. When an assertion
    // leaves the loop body early, the server must already be gone to release that call, and the
    // manager must still exist because the call is using it. Moving one of these declarations can
    // hang the test or leave the call with a destroyed manager.
    std::future<utils::Status> outcome;
    // The answer promises 1000 bytes and stops after 3. The client has thus already received data
    // when the silence begins, so a limit on the wait for the first byte alone would not end the
    // call.
    StubHttpServer server(
        [](const StubRequest&) { return StubResponse{.body = std::string(1000, 'x'), .stall_after = 3}; });
    S3ClientConfig config;
    config.endpoint = "http://127.0.0.1:" + std::to_string(server.port());
    config.path_style = true;
    config.timeout = std::chrono::seconds(1);
    config.connect_timeout = std::chrono::seconds(1);
    manager.add_client("stub", config);
    const auto started = std::chrono::steady_clock::now();
    outcome = std::async(std::launch::async, [&] { return row.call(manager); });
    // The stand-in holds the connection until the client gives up: far past the limit means none.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the call did not end";
    auto ended = outcome.get();
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().kind(), utils::ErrorKind::Timeout) << ended.error().render();
    EXPECT_TRUE(ended.error().render().starts_with(row.text)) << ended.error().render();
    // The configured limit is one second; ten leave room for a slow machine and still show that
    // the limit ended the call.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
}

// A store that stops taking an upload's body ends it as soon as nothing has moved for the limit,
// however fast the body went before.
TEST(S3Stub, AStoreThatStopsReadingAnUploadEndsItAtTheLimit) {
  // Declared before the acceptor, whose handler reads it, so it is destroyed after it. It is
  // atomic because the handler and the test use it from different threads.
  std::atomic<bool> done = false;
  S3ClientManager manager;
  std::future<utils::Status> outcome;
  testing::LoopbackAcceptor store([&](int client) {
    std::string head;
    char buffer[4096];
    // Reads up to the blank line that ends the request head. Part of the body may arrive in the
    // same read, but nothing is taken from the socket afterwards, so the client's sends come to a
    // halt once the buffers are full.
    while (head.find("\r\n\r\n") == std::string::npos) {
      auto got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    // Keeps the connection open without reading until the test is done. The cap is 600 waits of 50
    // ms, 30 seconds, which is longer than the 20 the test waits for the upload, so the client has
    // to give up first.
    for (int waited = 0; !done && waited < 600; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  S3ClientConfig config;
  config.endpoint = "http://127.0.0.1:" + std::to_string(store.port());
  config.path_style = true;
  config.timeout = std::chrono::seconds(1);
  manager.add_client("stub", config);
  // Far more than the sockets' buffers hold.
  const std::string body(32 << 20, 'b');
  const auto started = std::chrono::steady_clock::now();
  outcome = std::async(std::launch::async, [&] {
    return manager.upload_object("stub", "b", "k", UploadBody{.bytes = body}, std::nullopt);
  });
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the upload did not end";
  // Releases the handler from its waiting loop, which would otherwise run on to its cap.
  done = true;
  auto ended = outcome.get();
  ASSERT_FALSE(ended.has_value());
  EXPECT_TRUE(ended.error().render().starts_with("Failed to upload object: request has timed out: "))
      << ended.error().render();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(S3Stub, SilentStoreTimesOut) {
  StubHttpServer server([](const StubRequest&) { return StubResponse{.never_answer = true}; });
  S3ClientConfig config;
  config.endpoint = "http://127.0.0.1:" + std::to_string(server.port());
  config.path_style = true;
  auto settings = api_settings(config);
  // The limit is set on the settings and the call goes to S3Api directly, without the manager.
  // That is why the expected text starts with the timeout itself and has no "Failed to list
  // buckets: " in front.
  settings.timeout = std::chrono::milliseconds(300);
  S3Api api(settings);
  auto listed = api.list_buckets(std::nullopt);
  ASSERT_FALSE(listed.has_value());
  EXPECT_TRUE(listed.error().render().starts_with("request has timed out: ")) << listed.error().render();
}

}  // namespace
}  // namespace tessaline::database::s3
