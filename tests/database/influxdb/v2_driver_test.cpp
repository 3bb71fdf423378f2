// The 2.x driver against a recording HTTP server that answers in the documented InfluxDB 2.x formats
// (annotated Flux CSV, the 1.x-compatible query JSON, bucket and organisation lists, error documents).
#include "database/influxdb/v2_driver_internal.hpp"

#include <functional>
#include <map>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/influxdb/v1_driver.hpp"
#include "peers/influxdb1_peer.hpp"
#include "support/stub_http_server.hpp"

namespace tessaline::database::influxdb {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::StubHttpServer;
using testing::StubRequest;
using testing::StubResponse;

// Shared by the bucket listing, the organisation lookup and the expected creation body, so an id
// that the driver picks up in one answer can be recognised in a later request.
const std::string ORG_ID = "0a1b2c3d4e5f6789";

// Builds a complete response with a single Content-Type header. The closing false is the flag that
// the silent server in QueryFailures sets to true to take a request and leave it unanswered.
StubResponse answer(int status, std::string body = "", std::string type = "application/json") {
  return {status, {{"Content-Type", std::move(type)}}, std::move(body), false};
}

//! Answers by "METHOD path?query" prefix; the first matching route wins.
class Routes {
 public:
  // Registration order decides between overlapping prefixes, so a longer, more specific prefix has
  // to be added before a shorter one that also matches it.
  Routes& on(std::string prefix, std::function<StubResponse(const StubRequest&)> handler) {
    routes_.emplace_back(std::move(prefix), std::move(handler));
    return *this;
  }
  Routes& on(std::string prefix, StubResponse response) {
    // The response is captured by value, so the route outlives the caller's temporary and repeats
    // the same answer however often it is asked.
    return on(std::move(prefix), [response](const StubRequest&) { return response; });
  }
  StubResponse operator()(const StubRequest& request) const {
    // The key looks like "GET /query?q=...". Because it is compared by prefix, a route may leave
    // out the query string and let the test check the full target afterwards.
    auto key = request.method + " " + request.target;
    for (const auto& [prefix, handler] : routes_)
      if (key.starts_with(prefix)) return handler(request);
    // A request without a route gets a JSON 404 in the style of the API, so a driver calling an
    // unexpected path sees a refusal and not a transport failure.
    return answer(404, R"({"code":"not found","message":"path not found"})");
  }

 private:
  std::vector<std::pair<std::string, std::function<StubResponse(const StubRequest&)>>> routes_;
};

// The token "tok-2" and the organisation "acme" reappear in the expected headers and targets
// below, so changing either default means changing those expectations too.
ConnectionConfig config_for(std::uint16_t port, std::uint64_t timeout = 10, std::string organization = "acme") {
  ConnectionConfig config;
  config.id = "c2";
  config.name = "two";
  config.version = "2.x";
  config.host = "127.0.0.1";
  config.port = port;
  config.timeout = timeout;
  config.v2_config = InfluxDBV2Config{"tok-2", std::move(organization), std::nullopt, false};
  return config;
}

std::shared_ptr<const InfluxDBV2Driver> make_driver(ConnectionConfig config) {
  auto driver = InfluxDBV2Driver::create(std::move(config));
  // The error text is streamed after the macro, which evaluates it only when the expectation
  // fails; a created driver is therefore never asked for its error.
  EXPECT_TRUE(driver) << driver.error().render();
  return *driver;
}

//! `count` buckets "b000", "b001", ... served page by page as a 2.x server does.
StubResponse bucket_page(const StubRequest& request, int count) {
  // Reads the integer after "key=". std::stoi stops at the first character that is not a digit, so
  // "limit=100&offset=0" gives 100 for limit. A key that is absent gives the fallback.
  auto query_value = [&](const std::string& key, int fallback) {
    auto at = request.target.find(key + "=");
    return at == std::string::npos ? fallback : std::stoi(request.target.substr(at + key.size() + 1));
  };
  int offset = query_value("offset", 0);
  int limit = query_value("limit", 20);
  json buckets = json::array();
  // The end is clamped to the bucket total: with 250 buckets, offset 200 and limit 100 the page
  // holds b200 to b249. An offset past the total gives an empty page.
  for (int index = offset; index < std::min(count, offset + limit); ++index)
    buckets.push_back(
        {{"id", fmt::format("id{:03}", index)}, {"name", fmt::format("b{:03}", index)}, {"orgID", ORG_ID}});
  json links = {{"self", "/api/v2/buckets"}};
  // The next link is present only while buckets remain. For 160 buckets and a limit of 100, offset
  // 0 links to offset 100, and offset 100 has no link because 200 is not below 160.
  if (offset + limit < count) links["next"] = fmt::format("/api/v2/buckets?offset={}&limit={}", offset + limit, limit);
  return answer(200, json{{"links", links}, {"buckets", buckets}}.dump());
}

// One table with three rows. The result cell of each row is empty and falls back to the "_result"
// given in the #default line, while the #datatype line declares _value as string, which is what
// keeps 42 and true from being read as a number and a boolean.
const std::string SCHEMA_ANSWER =
    "#datatype,string,long,string\r\n"
    "#group,false,false,false\r\n"
    "#default,_result,,\r\n"
    ",result,table,_value\r\n"
    ",,0,cpu\r\n"
    ",,0,42\r\n"
    ",,0,true\r\n"
    "\r\n";

TEST(V2DriverTest, InfoIsTheFixedTwoX) {
  // Nothing listens on this port, so both creating the driver and asking for its info have to work
  // without a reachable server.
  auto info = make_driver(config_for(testing::closed_loopback_port()))->info();
  EXPECT_EQ(info.version, "2.x");
  EXPECT_EQ(info.kind, InfluxVersion::V2);
  EXPECT_TRUE(info.supports_flux);
  EXPECT_FALSE(info.supports_sql);
}

TEST(V2DriverTest, FluxQueriesPostTheProgramAndReadEveryTable) {
  // Two tables with different columns, each with its own annotation block and parted by a blank
  // line. The first exercises NaN and a quoted cell containing a comma; the second has two rows
  // and integer values.
  const std::string csv =
      "#datatype,string,long,dateTime:RFC3339,double,string\r\n"
      "#group,false,false,false,false,true\r\n"
      "#default,_result,,,,\r\n"
      ",result,table,_time,_value,host\r\n"
      ",,0,2024-01-01T00:00:00Z,NaN,\"a,b\"\r\n"
      "\r\n"
      "#datatype,string,long,dateTime:RFC3339,long\r\n"
      "#group,false,false,false,false\r\n"
      "#default,_result,,,\r\n"
      ",result,table,_time,_value\r\n"
      ",,1,2024-01-01T00:00:00Z,7\r\n"
      ",,1,2024-01-01T00:01:00Z,8\r\n"
      "\r\n";
  StubHttpServer server(Routes().on("POST /api/v2/query", answer(200, csv, "text/csv; charset=utf-8")));
  auto result =
      make_driver(config_for(server.port()))
          ->query({std::nullopt, "from(bucket: \"b\") |> range(start: -1h)", std::nullopt, QueryLanguage::Flux});
  ASSERT_TRUE(result) << result.error().render();
  EXPECT_TRUE(result->execution_time_ms.has_value());
  // Rows are counted across tables: one in the first plus two in the second.
  EXPECT_EQ(result->row_count, 3u);
  // Both tables come back as series of a single result, not as one result per table.
  ASSERT_EQ(result->results.size(), 1u);
  ASSERT_TRUE(result->results[0].series);
  const auto& tables = *result->results[0].series;
  ASSERT_EQ(tables.size(), 2u);
  // The empty result cell has become the default "_result", the long column a number, NaN a null,
  // and the quoted "a,b" one value instead of two.
  EXPECT_EQ(json(tables[0].values).dump(), R"([["_result",0,"2024-01-01T00:00:00Z",null,"a,b"]])");
  // The unnamed leading column of the CSV, which carries the annotation names, does not appear
  // among the columns.
  EXPECT_EQ(json(tables[1].columns).dump(), R"(["result","table","_time","_value"])");
  EXPECT_EQ(json(tables[1].values).dump(),
            R"([["_result",1,"2024-01-01T00:00:00Z",7],["_result",1,"2024-01-01T00:01:00Z",8]])");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/v2/query?org=acme");
  // Flux requests use the "Bearer" scheme, whereas the InfluxQL endpoint below is expected to
  // receive the same token under "Token".
  EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-2");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("accept"), "application/csv");
  auto body = json::parse(requests[0].body);
  EXPECT_EQ(body["query"], "from(bucket: \"b\") |> range(start: -1h)");
  EXPECT_EQ(body["type"], "flux");
  // The annotations have to be asked for in the dialect. Reading the answer depends on them:
  // datatype tells how to convert a cell, and default fills the empty ones.
  EXPECT_EQ(body["dialect"]["annotations"], json({"datatype", "group", "default"}));
}

TEST(V2DriverTest, InfluxqlGoesToTheCompatibilityEndpoint) {
  struct Case {
    std::string name;
    StubResponse response;
    std::optional<std::string> database;
    // The full request target, so percent-encoding and the order of the parameters are checked as
    // well.
    std::string target;
    std::string outcome;  // rows as JSON text, or the error text
  };
  // Two series share the name "cpu" and differ in their tags. With one row each, losing or
  // overwriting the second series would show up as a missing row.
  const std::string series =
      R"({"results":[{"statement_id":0,"series":[{"name":"cpu","columns":["time","v"],"values":[["2024-01-01T00:00:00Z",1.5]]},)"
      R"({"name":"cpu","tags":{"host":"b"},"columns":["time","v"],"values":[["2024-01-01T00:00:00Z",2]]}]}]})";
  const Case cases[] = {
      {"every series kept", answer(200, series), std::string("telegraf"),
       "/query?q=SELECT%20v%20FROM%20cpu&db=telegraf&chunked=true&chunk_size=10000",
       R"([["2024-01-01T00:00:00Z",1.5],["2024-01-01T00:00:00Z",2]])"},
      // Asked for chunks, the server sends a document per chunk; a partial series goes on in the next.
      {"chunked answer",
       answer(
           200,
           R"({"results":[{"statement_id":0,"series":[{"name":"cpu","columns":["time","v"],"values":[["2024-01-01T00:00:00Z",1.5]],"partial":true}],"partial":true}]})"
           "\n"
           R"({"results":[{"statement_id":0,"series":[{"name":"cpu","columns":["time","v"],"values":[["2024-01-01T00:00:01Z",2]]}]}]})"
           "\n"),
       std::string("telegraf"), "/query?q=SELECT%20v%20FROM%20cpu&db=telegraf&chunked=true&chunk_size=10000",
       R"([["2024-01-01T00:00:00Z",1.5],["2024-01-01T00:00:01Z",2]])"},
      // Without a database the key is still sent, empty.
      {"statement error", answer(200, R"({"results":[{"statement_id":0,"error":"database not found: x"}]})"),
       std::nullopt, "/query?q=SELECT%20v%20FROM%20cpu&db=&chunked=true&chunk_size=10000",
       "解析 InfluxQL 结果失败: 查询错误: database not found: x"},
      {"no results member", answer(200, R"({"error":"oops"})"), std::nullopt,
       "/query?q=SELECT%20v%20FROM%20cpu&db=&chunked=true&chunk_size=10000",
       "解析 InfluxQL 结果失败: 查询错误: 响应格式错误：缺少 results 字段"},
      {"refused", answer(401, R"({"code":"unauthorized","message":"unauthorized access"})"), std::nullopt,
       "/query?q=SELECT%20v%20FROM%20cpu&db=&chunked=true&chunk_size=10000",
       R"(查询失败 (401 Unauthorized): {"code":"unauthorized","message":"unauthorized access"})"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The prefix matches whatever parameters are sent; a wrong parameter is reported by the target
    // comparison below and not as a 404.
    StubHttpServer server(Routes().on("GET /query", test.response));
    auto result = make_driver(config_for(server.port()))
                      ->query({std::nullopt, "SELECT v FROM cpu", test.database, QueryLanguage::InfluxQL});
    // The same outcome text serves both branches, so a case that succeeds when it should fail, or
    // the reverse, is caught by the comparison.
    if (result) {
      std::vector<Row> rows;
      // Rows are gathered across series and chunks in the order visited, which is why the expected
      // text is one flat list of rows.
      result->for_each_row([&](RowRef row) { rows.push_back(row.to_json()); });
      EXPECT_EQ(json(rows).dump(), test.outcome);
      // Holds for both successful cases: two series of one row, and one series whose two rows
      // arrive in separate chunks.
      EXPECT_EQ(result->row_count, 2u);
    } else {
      EXPECT_EQ(result.error().render(), test.outcome);
    }
    // One request per query, including the chunked case, where all the documents arrive in the
    // body of a single response.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, test.target);
    EXPECT_EQ(server.requests()[0].header("authorization"), "Token tok-2");
  }
}

TEST(V2DriverTest, QueryFailures) {
  // The Flux route refuses with an error document, while the InfluxQL route answers 200 with HTML,
  // as a proxy in between might, so the failure has to come from parsing the body.
  StubHttpServer server(Routes()
                            .on("POST /api/v2/query", answer(400, R"({"code":"invalid","message":"error @1:1-1:5"})"))
                            .on("GET /query", answer(200, "<html>proxy error</html>", "text/html")));
  auto two = make_driver(config_for(server.port()));
  auto sql = two->query({std::nullopt, "SELECT 1", std::nullopt, QueryLanguage::SQL});
  EXPECT_EQ(sql.error().render(), "InfluxDB 2.x 不支持 SQL 查询语言");
  // SQL is turned down before anything is sent. This check has to stay ahead of the queries below,
  // since the server records those too.
  EXPECT_TRUE(server.requests().empty());

  // A refused query reports the status line and the server's body unchanged, so the position
  // inside the Flux error stays visible to the user.
  EXPECT_EQ(two->query({std::nullopt, "bad", std::nullopt, QueryLanguage::Flux}).error().render(),
            R"(查询失败 (400 Bad Request): {"code":"invalid","message":"error @1:1-1:5"})");
  EXPECT_THAT(two->query({std::nullopt, "SHOW DATABASES", std::nullopt, QueryLanguage::InfluxQL}).error().render(),
              StartsWith("解析响应失败: "));

  // With nothing listening, the failure is one of transport. It has its own prefix, distinct from
  // the one for an answer with an error status.
  auto unreachable = make_driver(config_for(testing::closed_loopback_port()));
  EXPECT_THAT(unreachable->query({std::nullopt, "x", std::nullopt, QueryLanguage::Flux}).error().render(),
              StartsWith("查询请求失败: "));

  // A server that takes the request and never answers is cut off at the connection's time limit.
  StubHttpServer silent([](const StubRequest&) { return StubResponse{200, {}, "", true}; });
  // The short limit replaces the default of 10 so that the test does not wait long for the two
  // calls below, each of which runs into it.
  auto stalled = make_driver(config_for(silent.port(), 1));
  EXPECT_THAT(stalled->query({std::nullopt, "x", std::nullopt, QueryLanguage::Flux}).error().render(),
              StartsWith("查询请求失败: "));
  // Listing must be cut off by the limit as well. Only the presence of an error text is required
  // here, not its wording.
  EXPECT_THAT(stalled->list_databases().error().render(), ::testing::Not(::testing::IsEmpty()));
}

TEST(V2DriverTest, ConnectionTest) {
  struct Case {
    std::string name;
    StubResponse response;
    // The start of the expected error, or nullopt for success. A prefix is enough because what
    // follows a parse failure is the parser's own text.
    std::optional<std::string> error;
  };
  // A success status alone does not pass: the body is inspected too, so a 200 carrying the code
  // "unauthorized" counts as failed authentication, and one that is not JSON as a parse failure.
  const Case cases[] = {
      {"buckets answered", answer(200, R"({"buckets":[]})"), std::nullopt},
      {"401", answer(401, R"({"code":"unauthorized"})"), "认证失败: API Token 无效或没有权限"},
      {"403", answer(403, ""), "认证失败: API Token 无效或没有权限"},
      {"500", answer(500, "boom"), "连接测试失败 (500 Internal Server Error): boom"},
      {"2xx carrying unauthorized", answer(200, R"({"code":"unauthorized","message":"x"})"),
       "认证失败: API Token 无效或没有权限"},
      {"2xx not JSON", answer(200, "hello"), "解析响应失败: "},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    StubHttpServer server(Routes().on("GET /api/v2/buckets", test.response));
    auto latency = make_driver(config_for(server.port()))->test_connection();
    if (test.error) {
      ASSERT_FALSE(latency);
      EXPECT_THAT(latency.error().render(), StartsWith(*test.error));
    } else {
      EXPECT_TRUE(latency) << latency.error().render();
    }
    ASSERT_EQ(server.requests().size(), 1u);
    // One bucket is enough to prove the token works. The target carries no organisation, unlike
    // the full listing.
    EXPECT_EQ(server.requests()[0].target, "/api/v2/buckets?limit=1");
  }
}

TEST(V2DriverTest, BucketListIsReadPageByPageToTheEnd) {
  // The handler honours the offset and limit it receives, so the names come out complete only if
  // the driver advances the offset correctly.
  StubHttpServer server(
      Routes().on("GET /api/v2/buckets", [](const StubRequest& request) { return bucket_page(request, 250); }));
  auto names = make_driver(config_for(server.port()))->list_databases();
  ASSERT_TRUE(names) << names.error().render();
  ASSERT_EQ(names->size(), 250u);
  EXPECT_EQ(names->front(), "b000");
  EXPECT_EQ(names->back(), "b249");
  // Pages of 100, 100 and 50 buckets. The last has no next link, since 200 + 100 is past 250, and
  // no fourth request may follow. ElementsAre fixes the number and order of the requests.
  EXPECT_THAT(server.targets(), ElementsAre("/api/v2/buckets?org=acme&limit=100&offset=0",
                                            "/api/v2/buckets?org=acme&limit=100&offset=100",
                                            "/api/v2/buckets?org=acme&limit=100&offset=200"));
}

TEST(V2DriverTest, BucketListFailuresAndOddAnswers) {
  struct Case {
    std::string name;
    StubResponse response;
    std::string outcome;
  };
  // A refusal gives the status without the body. A missing buckets member means an empty list and
  // not an error. Of the four elements in the last case, the one without a name and the bare
  // number are dropped, while the system bucket "_monitoring" is kept.
  const Case cases[] = {
      {"refused", answer(401, R"({"code":"unauthorized"})"), "获取存储桶列表失败: 401 Unauthorized"},
      {"no buckets member", answer(200, R"({"links":{}})"), "[]"},
      {"elements without names skipped",
       answer(200, R"({"buckets":[{"name":"a"},{"id":"x"},7,{"name":"_monitoring"}]})"), R"(["a","_monitoring"])"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // This route ignores the offset and repeats its answer, so asking for a further page would
    // show up as duplicated names.
    StubHttpServer server(Routes().on("GET /api/v2/buckets", test.response));
    auto names = make_driver(config_for(server.port()))->list_databases();
    EXPECT_EQ(names ? json(*names).dump() : names.error().render(), test.outcome);
  }
}

TEST(V2DriverTest, CreateBucketResolvesTheOrganisationId) {
  struct Case {
    std::string name;
    std::string organization;
    // The expected organisation lookups in order: first by name, then by id if the name is not
    // found.
    std::vector<std::string> lookups;
    std::optional<std::string> error;
  };
  auto orgs = [](const StubRequest& request) {
    json org = {{"id", ORG_ID}, {"name", "acme"}};
    // The whole target is compared, so an id passed as a name is not found. This forces the second
    // lookup for an organisation configured by its id.
    if (request.target == "/api/v2/orgs?org=acme" || request.target == "/api/v2/orgs?orgID=" + ORG_ID)
      return answer(200, json{{"orgs", {org}}}.dump());
    return answer(404, R"({"code":"not found","message":"organization not found"})");
  };
  const Case cases[] = {
      {"configured by name", "acme", {"/api/v2/orgs?org=acme"}, std::nullopt},
      {"configured by id", ORG_ID, {"/api/v2/orgs?org=" + ORG_ID, "/api/v2/orgs?orgID=" + ORG_ID}, std::nullopt},
      {"unknown", "nobody", {"/api/v2/orgs?org=nobody", "/api/v2/orgs?orgID=nobody"}, "组织不存在: nobody"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    StubHttpServer server(
        Routes().on("GET /api/v2/orgs", orgs).on("POST /api/v2/buckets", answer(201, R"({"id":"new"})")));
    auto created = make_driver(config_for(server.port(), 10, test.organization))->create_database("new bucket");
    auto requests = server.requests();
    std::vector<std::string> lookups;
    // Lookups are the GET requests; the POST that creates the bucket is filtered out.
    for (const auto& request : requests)
      if (request.method == "GET") lookups.push_back(request.target);
    // Checked ahead of the error branch, so the unknown organisation also has to be tried both
    // ways before it is reported.
    EXPECT_EQ(lookups, test.lookups);
    if (test.error) {
      EXPECT_EQ(created.error().render(), *test.error);
      continue;
    }
    ASSERT_TRUE(created) << created.error().render();
    // The creation follows the lookups, because the body needs the id they return; it is therefore
    // the last request recorded.
    const auto& post = requests.back();
    EXPECT_EQ(post.target, "/api/v2/buckets");
    EXPECT_EQ(post.header("content-type"), "application/json");
    // Compared as text, so the order of the keys counts. The resolved id is sent even when the
    // organisation was configured by name, and retentionRules is sent as an empty array.
    EXPECT_EQ(post.body, R"({"name":"new bucket","orgID":")" + ORG_ID + R"(","retentionRules":[]})");
  }

  // Here the organisation resolves and the creation itself is refused, so the error has to carry
  // the status and body of the POST.
  StubHttpServer refusing(
      Routes()
          .on("GET /api/v2/orgs", orgs)
          .on("POST /api/v2/buckets", answer(422, R"({"code":"conflict","message":"bucket exists"})")));
  EXPECT_EQ(make_driver(config_for(refusing.port()))->create_database("b").error().render(),
            R"(创建存储桶失败 (422 Unprocessable Entity): {"code":"conflict","message":"bucket exists"})");
}

TEST(V2DriverTest, DropBucketListsLooksUpAndDeletes) {
  struct Case {
    std::string name;
    std::string bucket;
    // The answer to the query by name, which is made for the bucket's id after the listing has
    // confirmed that the name exists.
    StubResponse lookup;
    StubResponse deletion;
    std::optional<std::string> error;
  };
  // Each failing case stops at a later step: B150 is not in the listing, since names are compared
  // with their letter case; the second gets no id from its lookup; the third fails on the DELETE.
  // The distinct texts tell these steps apart.
  const Case cases[] = {
      // b150 is only on the second page of the listing.
      {"found on a later page", "b150", answer(200, R"({"buckets":[{"id":"id/150","name":"b150"}]})"), answer(204),
       std::nullopt},
      {"letter case differs", "B150", answer(200, "{}"), answer(204), "存储桶不存在: B150"},
      {"lookup answers an error document", "b001", answer(404, R"({"code":"not found"})"), answer(204),
       "无法获取存储桶 ID"},
      {"deletion refused", "b001", answer(200, R"({"buckets":[{"id":"id001"}]})"), answer(403, "forbidden"),
       "删除存储桶失败 (403 Forbidden): forbidden"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The route with "name=" must come first. Otherwise the plain listing prefix would also match
    // the lookup, and bucket_page, which ignores the name, would answer with b000 to b019.
    StubHttpServer server(
        Routes()
            .on("GET /api/v2/buckets?org=acme&name=", test.lookup)
            .on("GET /api/v2/buckets", [](const StubRequest& request) { return bucket_page(request, 160); })
            .on("DELETE /api/v2/buckets/", test.deletion));
    auto dropped = make_driver(config_for(server.port()))->drop_database(test.bucket);
    if (test.error) {
      EXPECT_EQ(dropped.error().render(), *test.error);
      continue;
    }
    ASSERT_TRUE(dropped) << dropped.error().render();
    // Two listing pages, the lookup, then the deletion. The slash in the id "id/150" is sent as
    // %2F so that it stays inside one path segment.
    EXPECT_THAT(server.targets(), ElementsAre("/api/v2/buckets?org=acme&limit=100&offset=0",
                                              "/api/v2/buckets?org=acme&limit=100&offset=100",
                                              "/api/v2/buckets?org=acme&name=b150", "/api/v2/buckets/id%2F150"));
    // The recorded targets do not show the method, so it is checked separately.
    EXPECT_EQ(server.requests().back().method, "DELETE");
  }
}

TEST(V2DriverTest, SchemaThroughFluxSchemaPrograms) {
  // The same three-row answer serves every schema program, which is why measurements, fields and
  // tags all come back with three entries.
  StubHttpServer server(Routes().on("POST /api/v2/query", answer(200, SCHEMA_ANSWER, "text/csv")));
  auto two = make_driver(config_for(server.port()));
  // Declared as strings, names that look like a number or a boolean stay names.
  auto measurements = two->list_measurements("we\"ird\\${b}");
  ASSERT_TRUE(measurements) << measurements.error().render();
  EXPECT_EQ(json(*measurements).dump(), R"(["cpu","42","true"])");

  // Describing a measurement takes two queries, the field keys first and the tag keys second.
  auto description = two->describe_measurement("b", "m\"x");
  ASSERT_TRUE(description) << description.error().render();
  EXPECT_EQ(description->name, "m\"x");
  ASSERT_EQ(description->fields.size(), 3u);
  EXPECT_EQ(description->fields[1].name, "42");
  // The field key program returns names without types, so the type is left as unknown instead of
  // being guessed.
  EXPECT_EQ(description->fields[1].type, FieldType::Unknown);
  ASSERT_EQ(description->tags.size(), 3u);
  // Tags are listed by key alone; no further query is made to fetch their values.
  EXPECT_TRUE(description->tags[0].values.empty());

  auto programs = server.requests();
  // One program for the measurement list and two for the description.
  ASSERT_EQ(programs.size(), 3u);
  // The line breaks and indentation are part of the program sent, and the comparison is exact, so
  // reindenting the driver's template changes these strings as well.
  const std::string prefix = "\n            import \"influxdata/influxdb/schema\"\n            ";
  const std::string suffix = "\n            ";
  // Names are escaped for a Flux string literal: the quote becomes \", the backslash is doubled,
  // and "${" becomes "\${", because Flux would otherwise treat it as the start of an interpolated
  // expression.
  EXPECT_EQ(json::parse(programs[0].body)["query"],
            prefix + R"(schema.measurements(bucket: "we\"ird\\\${b}"))" + suffix);
  EXPECT_EQ(json::parse(programs[1].body)["query"],
            prefix + R"(schema.measurementFieldKeys(bucket: "b", measurement: "m\"x"))" + suffix);
  EXPECT_EQ(json::parse(programs[2].body)["query"],
            prefix + R"(schema.measurementTagKeys(bucket: "b", measurement: "m\"x"))" + suffix);
}

TEST(V2DriverTest, WritesLineProtocol) {
  struct Case {
    std::string name;
    StubResponse response;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"accepted", answer(204), std::nullopt},
      {"refused", answer(400, R"({"code":"invalid","message":"unable to parse"})"),
       R"(写入失败 (400 Bad Request): {"code":"invalid","message":"unable to parse"})"},
  };
  const std::string lines = "cpu,host=a usage=1 1700000000\n";
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    StubHttpServer server(Routes().on("POST /api/v2/write", test.response));
    // The second member, "rp", is set on purpose: the expected target below has no trace of it, so
    // a retention policy must not leak into a 2.x write.
    auto written = make_driver(config_for(server.port()))->write(lines, {"my bucket", std::string("rp")});
    if (test.error)
      EXPECT_EQ(written.error().render(), *test.error);
    else
      EXPECT_TRUE(written) << written.error().render();
    auto requests = server.requests();
    // A refused write is not repeated.
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    // The space in the bucket name is sent as %20, and the precision is stated as nanoseconds.
    EXPECT_EQ(request.target, "/api/v2/write?org=acme&bucket=my%20bucket&precision=ns");
    EXPECT_EQ(request.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(request.header("authorization"), "Bearer tok-2");
    // The lines are passed on byte for byte, including the trailing newline.
    EXPECT_EQ(request.body, lines);
  }
  // A write that reaches no server has its own prefix, different from the one for a write the
  // server refused.
  auto unreachable = make_driver(config_for(testing::closed_loopback_port()));
  EXPECT_THAT(unreachable->write(lines, {"b", std::nullopt}).error().render(), StartsWith("写入请求失败: "));
}

TEST(V2DriverTest, RetentionPoliciesAreNotSupported) {
  // Braces are needed here: with parentheses the line would declare a function. The server has no
  // routes, as no request is expected.
  StubHttpServer server{Routes()};
  auto two = make_driver(config_for(server.port()));
  auto listed = two->list_retention_policies("b");
  // Listing succeeds with an empty result, so callers can show a 2.x connection without special
  // treatment, while creating and dropping report the error below.
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  const std::string text = "InfluxDB 2.x 不支持传统的保留策略，请使用存储桶的保留规则";
  EXPECT_EQ(two->create_retention_policy("b", {"rp", "1d", std::nullopt, std::nullopt, false}).error().render(), text);
  EXPECT_EQ(two->drop_retention_policy("b", "rp").error().render(), text);
  EXPECT_TRUE(two->close());
  // Checked last so that it covers the listing, both refusals and close(): none of them may
  // contact the server.
  EXPECT_TRUE(server.requests().empty());
}

// InfluxDB 1.8 and later serve the 2.x API too, with "user:password" as the token in the "Token"
// scheme only: a 2.x connection to such a server works with it.
TEST(V2DriverTest, AOneXServersCompatibilityApiTakesItsCredentialsAsTheToken) {
  TESSALINE_REQUIRE_INFLUXDB1_CURRENT(peer, true);
  const std::string token = *peer.username + ":" + *peer.password;
  auto config = config_for(peer.port);
  config.v2_config->api_token = token;
  // The 1.x server has no organisations, so the driver has to work with an empty name as well.
  config.v2_config->organization = "";
  auto driver = make_driver(config);
  auto latency = driver->test_connection();
  ASSERT_TRUE(latency.has_value()) << latency.error().render();

  // A database of this test's own, as the server's buckets name it: "database/policy".
  const std::string database = fmt::format("v2_on_v1_{}", ::getpid());
  // The database is created and dropped over a 1.x connection with the same credentials; the 2.x
  // driver is used for the calls under test.
  auto admin = make_v1_driver(ConnectionConfig{.id = "v1",
                                               .host = "127.0.0.1",
                                               .port = peer.port,
                                               .username = peer.username,
                                               .password = peer.password,
                                               .timeout = 10});
  ASSERT_TRUE(admin.has_value());
  ASSERT_TRUE((*admin)->create_database(database).has_value());
  // "autogen" is the retention policy a 1.x server gives a new database by default, so this bucket
  // exists without further setup.
  const std::string bucket = database + "/autogen";
  // The timestamp is in nanoseconds, so the point lies one second after the epoch. The Flux query
  // below needs range(start: 0) to reach it.
  auto written = driver->write("cpu,host=a usage=4 1000000000", {bucket, std::nullopt});
  EXPECT_TRUE(written.has_value()) << written.error().render();
  auto buckets = driver->list_databases();
  ASSERT_TRUE(buckets.has_value()) << buckets.error().render();
  EXPECT_THAT(*buckets, ::testing::Contains(bucket));
  auto measurements = driver->list_measurements(bucket);
  ASSERT_TRUE(measurements.has_value()) << measurements.error().render();
  EXPECT_EQ(*measurements, (std::vector<std::string>{"cpu"}));
  // InfluxQL takes the database name alone, whereas the write, the schema call and the Flux query
  // address the bucket as "database/policy".
  auto stored = driver->query({std::nullopt, "SELECT usage FROM cpu", database, QueryLanguage::InfluxQL});
  ASSERT_TRUE(stored.has_value()) << stored.error().render();
  EXPECT_EQ(stored->row_count, 1u);
  auto read = driver->query({std::nullopt, fmt::format(R"(from(bucket: "{}") |> range(start: 0))", bucket),
                             std::nullopt, QueryLanguage::Flux});
  ASSERT_TRUE(read.has_value()) << read.error().render();
  EXPECT_EQ(read->row_count, 1u);
  // The outcome of the cleanup is discarded deliberately; it is not part of what the test checks.
  static_cast<void>((*admin)->drop_database(database));

  // A copy that differs in the password part of the token alone, so the refusal can be put down to
  // the credentials.
  auto wrong = config;
  wrong.v2_config->api_token = *peer.username + ":wrong";
  auto refused = make_driver(wrong)->test_connection();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().render(), "认证失败: API Token 无效或没有权限");
}

}  // namespace
}  // namespace tessaline::database::influxdb
