// Browser mode's dialogs: the dialog commands answer from the test hooks' queue, and a path so
// chosen may then be read by the page like one from a native dialog. Without a queued answer a save
// ends in the browser's download and a file to open comes from the page's own picker.
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "app_context/app_context.hpp"
#include "plugin_test_support.hpp"
#include "services/file_grants.hpp"
#include "shell/browser_files.hpp"
#include "shell/browser_platform.hpp"
#include "shell/browser_server.hpp"
#include "shell/desktop_hosts.hpp"
#include "shell/plugins.hpp"
#include "support/ipc_harness.hpp"
#include "support/wait.hpp"

namespace tessaline::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

class BrowserDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto grants = ipc_.manage(std::make_shared<services::FileGrants>());
    // As the program wires it: a copy goes once the command that read it is done with it.
    grants->on_done([files = files_](const std::filesystem::path& path) { files->release(path); });
    ipc_.manage_as<services::desktop::DialogHost>(std::make_shared<BrowserDialogHost>(platform_, files_));
    ipc_.manage_as<services::desktop::WindowHost>(std::make_shared<BrowserWindowHost>());
    server_ = std::make_shared<BrowserServer>(context_, ipc_.dispatcher(), &plugins_, &platform_, files_);
    server_->set_page_gone_after(PAGE_GONE_AFTER);
    ASSERT_TRUE(server_->start(0).has_value());
  }
  void TearDown() override { server_->stop(); }

  std::pair<int, std::string> post(const std::string& target, const std::string& body) {
    auto answer = request(
        http::verb::post, target, body,
        {{"Content-Type", "application/json"}, {"X-Invoke-Key", server_->invoke_key()}, {"X-Window-Label", "main"}});
    return {static_cast<int>(answer.result_int()), answer.body()};
  }

  //! One request with exactly these headers (Host is this server's unless given).
  http::response<http::string_body> request(http::verb method, const std::string& target, const std::string& body,
                                            const std::map<std::string, std::string>& headers) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
    http::request<http::string_body> message{method, target, 11};
    message.set(http::field::host, "127.0.0.1:" + std::to_string(server_->port()));
    for (const auto& [name, value] : headers) message.set(name, value);
    message.body() = body;
    message.prepare_payload();
    http::write(stream, message);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(256u << 20);
    http::read(stream, buffer, parser);
    return parser.release();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  //! The form a page submits to fetch a download.
  std::string form_key(std::string_view key) const { return "key=" + std::string(key); }

  testing::IpcHarness ipc_{{.worker_threads = 2}};
  app_context::AppContext context_ = app_context::build_app_context(app_context::embedded_assets());
  testing::TempAppDirs temp_;
  static constexpr std::uint64_t SPACE_BOUND = 24u << 20;
  static constexpr std::chrono::milliseconds PAGE_GONE_AFTER{300};
  std::shared_ptr<BrowserFiles> files_ =
      std::make_shared<BrowserFiles>(temp_.dirs.cache / "browser-files", SPACE_BOUND);
  BrowserPlatform platform_{true};
  Plugins plugins_{platform_, temp_.dirs};
  std::shared_ptr<BrowserServer> server_;
};

TEST_F(BrowserDialogsTest, DialogCommandsAnswerThroughTheHook) {
  auto chosen = temp_.root / "chosen.sql";
  std::ofstream(chosen) << "SELECT 1";
  // Before it was chosen the page may not read it.
  EXPECT_EQ(post("/ipc/read_file", nlohmann::json{{"path", chosen.string()}}.dump()).first, 400);

  ASSERT_EQ(post("/test/dialog", nlohmann::json(chosen.string()).dump()).first, 200);
  auto opened = post("/ipc/open_file_dialog", R"({"title":"打开"})");
  EXPECT_EQ(opened.first, 200);
  EXPECT_EQ(opened.second, R"({"path":")" + chosen.string() + R"(","name":"chosen.sql"})");
  auto read = post("/ipc/read_file", nlohmann::json{{"path", chosen.string()}}.dump());
  EXPECT_EQ(read.first, 200);
  EXPECT_EQ(read.second, "\"SELECT 1\"");

  ASSERT_EQ(post("/test/dialog", "null").first, 200);
  EXPECT_EQ(post("/ipc/save_file_dialog", R"({"params":{"default_path":"a.sql"}})").second, "null");
  ASSERT_EQ(post("/test/dialog", "1").first, 200);
  EXPECT_EQ(post("/ipc/show_message_dialog", R"({"title":"t","message":"m","buttons":["是","否"]})").second, "1");
  // Nothing queued: a clear failure, not a cancelled dialog.
  auto empty = post("/ipc/open_file_dialog", "{}");
  EXPECT_EQ(empty.first, 400);
  EXPECT_EQ(empty.second, "\"没有排队的对话框答复\"");
  // One page, no other windows.
  EXPECT_EQ(post("/ipc/get_all_windows", "{}").second, R"(["main"])");
  EXPECT_EQ(post("/ipc/set_window_background", R"({"theme":"dark"})").second, "null");
}

// A save without a queued answer is what a web page's save is: the back end writes the file and the
// browser fetches it once, by the answer's token, through a form's submission that carries the key.
TEST_F(BrowserDialogsTest, SavesEndInTheBrowsersDownloadOnce) {
  auto saved =
      post("/ipc/save_file_dialog", nlohmann::json{{"params", {{"default_path", "/home/x/Ré \"sum\".csv"}}}}.dump());
  ASSERT_EQ(saved.first, 200) << saved.second;
  auto answer = nlohmann::json::parse(saved.second);
  const auto path = std::filesystem::path(answer["path"].get<std::string>());
  const auto token = answer["download"].get<std::string>();
  EXPECT_EQ(answer["name"], "Ré \"sum\".csv");
  EXPECT_EQ(path.parent_path().parent_path(), temp_.dirs.cache / "browser-files" / "downloads");
  EXPECT_EQ(token.size(), 64u);
  // The page writes it as it writes any chosen file; a large one as the call's raw body.
  std::string content(3u << 20, 'x');
  content += "\nend";
  auto written = request(http::verb::post, "/ipc/write_binary_file", content,
                         {{"Content-Type", "application/octet-stream"},
                          {"X-Invoke-Key", server_->invoke_key()},
                          {"X-Ipc-Args", nlohmann::json{{"path", path.string()}}.dump()}});
  ASSERT_EQ(written.result_int(), 200u) << written.body();
  // A path no dialog gave is refused before the body is read (and the connection then closed): a
  // short body, all sent before the answer comes.
  auto elsewhere = temp_.root / "elsewhere.bin";
  auto refused = request(http::verb::post, "/ipc/write_binary_file", "x",
                         {{"Content-Type", "application/octet-stream"},
                          {"X-Invoke-Key", server_->invoke_key()},
                          {"X-Ipc-Args", nlohmann::json{{"path", elsewhere.string()}}.dump()}});
  EXPECT_EQ(refused.body(), nlohmann::json("拒绝访问未经对话框选择的路径: " + elsewhere.string()).dump());
  EXPECT_FALSE(std::filesystem::exists(elsewhere));

  const std::string target = "/download/" + token;
  const std::map<std::string, std::string> form = {{"Content-Type", "application/x-www-form-urlencoded"}};
  auto with = [&](std::map<std::string, std::string> headers, std::map<std::string, std::string> more = {}) {
    for (auto& [name, value] : more) headers[name] = value;
    return headers;
  };
  struct Refusal {
    const char* name;
    http::verb method;
    std::string body;
    std::map<std::string, std::string> headers;
    int status;
  };
  const Refusal refusals[] = {
      {"no key", http::verb::post, "", form, 403},
      {"a wrong key", http::verb::post, form_key(std::string(64, '0')), form, 403},
      {"the key in a header only", http::verb::post, "", with(form, {{"X-Invoke-Key", server_->invoke_key()}}), 403},
      {"another site's form", http::verb::post, form_key(server_->invoke_key()),
       with(form, {{"Origin", "http://example.com"}}), 403},
      {"a rebound name", http::verb::post, form_key(server_->invoke_key()), with(form, {{"Host", "evil.test"}}), 403},
      {"a plain GET", http::verb::get, "", {}, 405},
      {"a JSON body", http::verb::post, form_key(server_->invoke_key()), {{"Content-Type", "application/json"}}, 415},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    auto refused = request(refusal.method, target, refusal.body, refusal.headers);
    EXPECT_EQ(static_cast<int>(refused.result_int()), refusal.status);
    EXPECT_TRUE(std::filesystem::exists(path)) << "a refused request leaves the download waiting";
  }

  auto fetched = request(http::verb::post, target, form_key(server_->invoke_key()), with(form, {{"Origin", origin()}}));
  ASSERT_EQ(fetched.result_int(), 200u);
  EXPECT_EQ(fetched.body(), content);
  EXPECT_EQ(fetched[http::field::content_type], "application/octet-stream");
  EXPECT_EQ(fetched[http::field::content_disposition],
            "attachment; filename=\"R__ _sum_.csv\"; filename*=UTF-8''R%C3%A9%20%22sum%22.csv");
  EXPECT_EQ(fetched[http::field::cache_control], "no-store");
  // Once only; the file and its folder are gone.
  EXPECT_EQ(request(http::verb::post, target, form_key(server_->invoke_key()), form).result_int(), 404u);
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
  // A queued answer still comes first, and carries no download.
  auto chosen = temp_.root / "chosen.csv";
  ASSERT_EQ(post("/test/dialog", nlohmann::json(chosen.string()).dump()).first, 200);
  EXPECT_EQ(post("/ipc/save_file_dialog", R"({"params":{"default_path":"a.csv"}})").second,
            R"({"path":")" + chosen.string() + R"(","name":"chosen.csv"})");
}

// A file the page's own picker chose comes as the call's body and may then be read like a dialog's.
TEST_F(BrowserDialogsTest, PickedFilesArriveAsTheCallsBody) {
  auto send = [&](const nlohmann::json& args, const std::string& body) {
    return request(http::verb::post, "/ipc/open_file_dialog", body,
                   {{"Content-Type", "application/octet-stream"},
                    {"X-Invoke-Key", server_->invoke_key()},
                    {"X-Window-Label", "main"},
                    {"X-Ipc-Args", args.dump()}});
  };
  const std::string text = "SELECT * FROM \"cpu\" LIMIT 3\n-- ünïcødé\n";
  auto sent = send({{"name", "../../q.sql"}}, text);
  ASSERT_EQ(sent.result_int(), 200u) << sent.body();
  auto answer = nlohmann::json::parse(sent.body());
  EXPECT_EQ(answer["name"], "q.sql");
  const auto path = std::filesystem::path(answer["path"].get<std::string>());
  EXPECT_EQ(path.parent_path().parent_path(), temp_.dirs.cache / "browser-files" / "uploads");
  EXPECT_EQ(post("/ipc/read_file", nlohmann::json{{"path", path.string()}}.dump()).second, nlohmann::json(text).dump());
  // Without a name there is nothing to keep it as; without the key it is refused unread.
  EXPECT_EQ(send(nlohmann::json::object(), text).result_int(), 400u);
  auto unkeyed = request(http::verb::post, "/ipc/open_file_dialog", text,
                         {{"Content-Type", "application/octet-stream"}, {"X-Ipc-Args", R"({"name":"q.sql"})"}});
  EXPECT_EQ(unkeyed.result_int(), 403u);
  // The next start finds none of it.
  BrowserFiles again(temp_.dirs.cache / "browser-files");
  EXPECT_FALSE(std::filesystem::exists(path));
}

//! An event stream open as a page holds one, until it is closed.
class OpenPage {
 public:
  OpenPage(std::uint16_t port, const std::string& key) : stream_(io_) {
    stream_.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::empty_body> message{http::verb::get, "/events?label=main&key=" + key, 11};
    message.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    http::write(stream_, message);
    // The head and the first comment: the stream is open on the server's side.
    std::string seen;
    char piece[512];
    while (seen.find(": connected") == std::string::npos) {
      beast::error_code error;
      auto got = stream_.socket().read_some(asio::buffer(piece), error);
      if (error) break;
      seen.append(piece, got);
    }
  }
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  asio::io_context io_;
  beast::tcp_stream stream_;
};

// A chosen file's copy lasts as long as the page needs it: it goes once the command that read it
// is done with it, and once the page has gone; a download not fetched goes with the page too, and a
// reload (a new event stream at once) keeps both. Together they stay within a bound: a file that
// would pass it is refused unread with a text that says so, and fits once others have gone.
TEST_F(BrowserDialogsTest, KeptFilesLastAsLongAsThePageNeedsThemWithinABound) {
  auto send = [&](const std::string& name, const std::string& body) {
    return request(http::verb::post, "/ipc/open_file_dialog", body,
                   {{"Content-Type", "application/octet-stream"},
                    {"X-Invoke-Key", server_->invoke_key()},
                    {"X-Ipc-Args", nlohmann::json{{"name", name}}.dump()}});
  };
  auto kept_path = [](const http::response<http::string_body>& answer) {
    return std::filesystem::path(nlohmann::json::parse(answer.body())["path"].get<std::string>());
  };
  auto save = [&] {
    auto saved = post("/ipc/save_file_dialog", R"({"params":{"default_path":"out.csv"}})");
    return std::filesystem::path(nlohmann::json::parse(saved.second)["path"].get<std::string>());
  };

  // Read, the copy goes; the page that reads it again is told it is not there.
  auto read_once = send("q.sql", "SELECT 1");
  ASSERT_EQ(read_once.result_int(), 200u) << read_once.body();
  const auto copy = kept_path(read_once);
  EXPECT_EQ(post("/ipc/read_file", nlohmann::json{{"path", copy.string()}}.dump()).second, "\"SELECT 1\"");
  EXPECT_FALSE(std::filesystem::exists(copy.parent_path()));
  EXPECT_EQ(post("/ipc/read_file", nlohmann::json{{"path", copy.string()}}.dump()).first, 400);

  // The bound: 16 MiB kept, 16 more do not fit in 24.
  const std::string large(16u << 20, 'x');
  // The head alone, with the length announced: a refusal comes before any of the body is read.
  auto announce = [&](const std::string& name, std::uint64_t length) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
    http::request<http::empty_body> head{http::verb::post, "/ipc/open_file_dialog", 11};
    head.set(http::field::host, "127.0.0.1:" + std::to_string(server_->port()));
    head.set(http::field::content_type, "application/octet-stream");
    head.set("X-Invoke-Key", server_->invoke_key());
    head.set("X-Ipc-Args", nlohmann::json{{"name", name}}.dump());
    head.set(http::field::content_length, std::to_string(length));
    http::request_serializer<http::empty_body> serializer(head);
    http::write_header(stream, serializer);
    beast::flat_buffer buffer;
    http::response<http::string_body> answer;
    http::read(stream, buffer, answer);
    return answer;
  };
  auto first = send("first.csv", large);
  ASSERT_EQ(first.result_int(), 200u) << first.body();
  auto refused = announce("second.csv", large.size());
  EXPECT_EQ(refused.result_int(), 400u);
  EXPECT_EQ(refused.body(),
            nlohmann::json("所选文件（16.0 MiB）放不下: 浏览器模式暂存的文件共计最多 24.0 MiB，已用 16.0 MiB").dump());
  EXPECT_NE(refused["X-Ipc-Failure"].find("chosen_file_over_bound"), std::string::npos);
  EXPECT_EQ(files_->space_used(), 16u << 20) << "nothing of the refused file is kept";

  // The page goes: what it kept goes after a while, unless a reload opened a stream meanwhile.
  OpenPage page(server_->port(), server_->invoke_key());
  const auto unfetched = save();
  page.close();
  OpenPage reloaded(server_->port(), server_->invoke_key());
  std::this_thread::sleep_for(PAGE_GONE_AFTER * 3);
  EXPECT_TRUE(std::filesystem::exists(kept_path(first))) << "a reload keeps the page's files";
  EXPECT_TRUE(std::filesystem::exists(unfetched.parent_path()));
  reloaded.close();
  EXPECT_TRUE(testing::wait_until([&] { return !std::filesystem::exists(kept_path(first)); }, std::chrono::seconds(5)));
  EXPECT_TRUE(
      testing::wait_until([&] { return !std::filesystem::exists(unfetched.parent_path()); }, std::chrono::seconds(5)));
  EXPECT_EQ(files_->space_used(), 0u);
  auto fits = send("second.csv", large);
  EXPECT_EQ(fits.result_int(), 200u) << fits.body();
}

// A download the browser breaks off can be asked for again for a while; fetched whole, it is gone.
TEST_F(BrowserDialogsTest, ADownloadBrokenOffCanBeFetchedAgain) {
  auto saved = post("/ipc/save_file_dialog", R"({"params":{"default_path":"big.csv"}})");
  ASSERT_EQ(saved.first, 200) << saved.second;
  auto answer = nlohmann::json::parse(saved.second);
  const auto path = std::filesystem::path(answer["path"].get<std::string>());
  const std::string target = "/download/" + answer["download"].get<std::string>();
  // More than the sockets between us hold, so that the server is still sending when we leave.
  std::string content(20u << 20, 'y');
  std::ofstream(path, std::ios::binary) << content;
  const std::map<std::string, std::string> form = {{"Content-Type", "application/x-www-form-urlencoded"}};
  {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
    http::request<http::string_body> message{http::verb::post, target, 11};
    message.set(http::field::host, "127.0.0.1:" + std::to_string(server_->port()));
    message.set(http::field::content_type, "application/x-www-form-urlencoded");
    message.body() = form_key(server_->invoke_key());
    message.prepare_payload();
    http::write(stream, message);
    char piece[4096];
    beast::error_code error;
    stream.socket().read_some(asio::buffer(piece), error);
    ASSERT_FALSE(error);
    // The browser breaks off: with bytes unread, the close resets the connection.
    stream.socket().close(error);
  }
  http::response<http::string_body> again;
  EXPECT_TRUE(testing::wait_until(
      [&] {
        again = request(http::verb::post, target, form_key(server_->invoke_key()), form);
        return again.result_int() == 200u;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(50)))
      << again.result_int() << " " << again.body();
  EXPECT_TRUE(again.body() == content) << again.body().size() << " bytes";
  EXPECT_EQ(request(http::verb::post, target, form_key(server_->invoke_key()), form).result_int(), 404u);
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

TEST(BrowserFileNames, AreOneSegmentWithoutControlCharacters) {
  struct Row {
    const char* name;
    std::string given;
    std::string expected;
  };
  const Row rows[] = {
      {"a plain name", "report.csv", "report.csv"},
      {"a path", "/home/user/../report.csv", "report.csv"},
      {"a Windows path", "C:\\Users\\x\\r.csv", "r.csv"},
      {"control characters", "a\r\nb\x7f.txt", "ab.txt"},
      {"nothing left", "dir/", "download"},
      {"dots", "..", "download"},
      {"a long name cut between characters", std::string(199, 'a') + "é", std::string(199, 'a')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BrowserFiles::safe_name(row.given), row.expected);
  }
}

}  // namespace
}  // namespace tessaline::shell
