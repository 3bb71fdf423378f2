/*
 * Starts the preview video server on the loopback address and sends it real HTTP requests through
 * curl processes. The VideoServerTest fixture gives each test its own cache folder and server;
 * url_of and curl turn a file path into a request and the answer into a Reply. Its tests cover
 * byte ranges, path checks, cross-origin headers, memory use and stalled connections. The command
 * tests at the end work without the fixture: one drives the process-wide server through IPC calls,
 * the other asks for a port that is already taken.
 */
#include "services/video_server/video_server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/video_server/video_server_internal.hpp"
#include "support/half_open_holder.hpp"
#include "support/ipc_harness.hpp"
#include "support/tcp_listener.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

namespace tessaline::services::video_server {
namespace {

using tessaline::testing::read_text;
using tessaline::testing::TempDir;

// The origin the tests present as the page's own; the server names it in its allow-origin header.
constexpr std::string_view PAGE_ORIGIN = "tessaline://localhost";

//! What curl received.
struct Reply {
  // Stays 0 when the pipe to curl cannot be opened and becomes -1 when curl's closing numbers
  // cannot be read.
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // Body bytes as counted by curl, which also works when the body itself is thrown away.
  std::uint64_t downloaded = 0;
};

// Inside single quotes the shell treats nothing as special except the closing quote. An embedded
// quote therefore ends the string, adds an escaped quote and opens a new string: it's becomes
// 'it'\''s'.
std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char character : text) {
    if (character == '\'')
      quoted += "'\\''";
    else
      quoted += character;
  }
  return quoted + "'";
}

//! Every byte outside the unreserved set percent-encoded, as the page encodes a path component.
std::string encode_component(std::string_view text) {
  std::string encoded;
  // The unsigned type matters: isalnum is undefined for negative values, and bytes from 0x80 up
  // must print as two hex digits. A slash is encoded too, so "/a" becomes "%2Fa" and a whole
  // absolute path travels as one URL segment.
  for (unsigned char character : text) {
    if (std::isalnum(character) || character == '-' || character == '_' || character == '.' || character == '~')
      encoded += static_cast<char>(character);
    else
      encoded += fmt::format("%{:02X}", character);
  }
  return encoded;
}

class VideoServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(previews());
    VideoServerOptions options;
    options.previews_dir = previews();
    // Port 0 lets the system pick a free port, so test runs do not compete for a fixed one. The
    // URLs use the port reported in server_.
    options.first_port = 0;
    options.last_port = 0;
    auto started = serve_video_files(options);
    ASSERT_TRUE(started) << started.error().render();
    server_ = std::move(*started);
  }
  void TearDown() override {
    // Fulfilling the promise asks the server to stop; ended becomes ready once it has. The wait is
    // bounded, so a server that hangs shows up as a failure instead of blocking the run.
    server_.stop.set_value();
    EXPECT_EQ(server_.ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

  std::filesystem::path cache() const { return root_.path() / "cache"; }
  // A folder inside cache(), so tests can put files next to it that are in the cache but must not
  // be served.
  std::filesystem::path previews() const { return cache() / "video_previews"; }
  std::string url_of(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}/video/{}", server_.port, encode_component(path));
  }
  void write_file(const std::filesystem::path& path, std::string_view bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a request can ask for them. The parent folder must already exist.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  //! curl with `arguments` before the URL; the body goes to a file so that binary bytes survive.
  Reply curl(const std::string& url, const std::string& arguments = "", bool keep_body = true) const {
    // Each call reuses the same two files, so calls within one test must run one after the other.
    auto headers = root_.path() / "headers.txt";
    auto body = root_.path() / "body.bin";
    // The header block and the body go to files, which leaves only the -w text on the pipe: the
    // status and the byte count, such as "206 100". The doubled braces are fmt's escape for single
    // ones. `arguments` reaches the shell as it is, so callers must quote its parts themselves.
    std::string command =
        fmt::format("curl -s -D {} -o {} -w '%{{http_code}} %{{size_download}}' {} {}", shell_quote(headers.string()),
                    keep_body ? shell_quote(body.string()) : std::string("/dev/null"), arguments, shell_quote(url));
    Reply reply;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return reply;
    unsigned long long downloaded = 0;
    if (std::fscanf(pipe, "%d %llu", &reply.status, &downloaded) != 2) reply.status = -1;
    ::pclose(pipe);
    reply.downloaded = downloaded;
    for (const auto& line : tessaline::testing::split_lines(read_text(headers))) {
      // Cutting at the first colon keeps values that contain colons whole, such as an origin. The
      // status line has no colon and is skipped.
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      // Header names ignore letter case in HTTP; lower case gives the tests one spelling to look
      // up.
      for (auto& character : name) character = static_cast<char>(std::tolower(character));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
      // When a header is repeated, the last value wins.
      reply.headers[name] = value;
    }
    if (keep_body) reply.body = read_text(body);
    return reply;
  }

  // Declared before server_ and therefore destroyed after it, so the folder outlives the server's
  // state.
  TempDir root_;
  VideoServerState server_;
};

// Bytes that repeat every 251 positions, so a slice read from a wrong offset differs unless it is
// off by a multiple of 251. Offset 400 holds 149, for example, and offset 900 holds 147.
std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>(index % 251);
  return bytes;
}

TEST_F(VideoServerTest, AnswersByteRanges) {
  auto file = previews() / "video_preview_1.mp4";
  auto content = pattern_bytes(1000);
  write_file(file, content);

  struct Row {
    std::string name;
    std::optional<std::string> range;
    int status;
    std::optional<std::string> content_range;  // nullopt: no such header
    // The slice of the content expected as the body; rows that expect 416 do not use it.
    std::uint64_t start;
    std::uint64_t length;
  };
  // A single valid range gets 206, with its end cut to the file: 990-5000 becomes 990-999, which
  // is 10 bytes. A suffix counts back from the end, so -100 starts at 900, and one longer than the
  // file starts at 0. A range that is well formed but selects no byte gets 416 with the file size.
  // A header the server does not accept, such as a reversed range, a list or another spelling of
  // the unit, is ignored, and the whole file comes back with 200.
  const std::vector<Row> rows = {
      {"no range", std::nullopt, 200, std::nullopt, 0, 1000},
      {"first bytes", "bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
      {"middle", "bytes=400-499", 206, "bytes 400-499/1000", 400, 100},
      {"open end", "bytes=900-", 206, "bytes 900-999/1000", 900, 100},
      {"suffix", "bytes=-100", 206, "bytes 900-999/1000", 900, 100},
      {"suffix longer than the file", "bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
      {"end past the last byte", "bytes=990-5000", 206, "bytes 990-999/1000", 990, 10},
      {"last byte", "bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
      {"leading plus", "bytes=+5-9", 206, "bytes 5-9/1000", 5, 5},
      {"start past the end", "bytes=1000-", 416, "bytes */1000", 0, 0},
      {"empty suffix", "bytes=-0", 416, "bytes */1000", 0, 0},
      {"reversed", "bytes=500-400", 200, std::nullopt, 0, 1000},
      {"list of ranges", "bytes=0-99,200-299", 200, std::nullopt, 0, 1000},
      {"other unit spelling", "Bytes=0-99", 200, std::nullopt, 0, 1000},
      {"not a number", "bytes=abc-", 200, std::nullopt, 0, 1000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto reply = curl(url_of(file.string()), row.range ? "-H " + shell_quote("Range: " + *row.range) : "");
    EXPECT_EQ(reply.status, row.status);
    if (row.content_range)
      EXPECT_EQ(reply.headers["content-range"], *row.content_range);
    else
      EXPECT_FALSE(reply.headers.contains("content-range"));
    if (row.status == 416) continue;
    EXPECT_EQ(reply.headers["content-length"], std::to_string(row.length));
    EXPECT_EQ(reply.headers["content-type"], "video/mp4");
    EXPECT_EQ(reply.headers["accept-ranges"], "bytes");
    EXPECT_EQ(reply.headers["cache-control"], "no-cache");
    // Compared as a plain truth value so that a failure does not print a kilobyte of binary data.
    EXPECT_TRUE(reply.body == content.substr(row.start, row.length)) << "the bytes of the range";
  }
}

TEST_F(VideoServerTest, AnEmptyFileAnswersAnEmptyBody) {
  auto file = previews() / "empty.webm";
  write_file(file, "");
  // No range can select a byte of an empty file, yet the answer is 200 with length 0, not the 416
  // that a start past the end gets in a file with content.
  for (std::string range : {"", "-H 'Range: bytes=0-'", "-H 'Range: bytes=-10'"}) {
    SCOPED_TRACE(range);
    auto reply = curl(url_of(file.string()), range);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers["content-length"], "0");
    EXPECT_EQ(reply.headers["content-type"], "video/webm");
    EXPECT_EQ(reply.body, "");
  }
}

TEST_F(VideoServerTest, ServesOnlyRegularFilesBelowThePreviewsFolderWithoutFollowingLinks) {
  write_file(cache() / "secret.txt", "secret");
  // Shares its first characters with the previews folder, so comparing paths as plain text
  // prefixes would let it through. Paths must be compared component by component.
  std::filesystem::create_directories(cache() / "video_previews2");
  write_file(cache() / "video_previews2" / "x.mp4", "sibling");
  std::filesystem::create_symlink(cache() / "secret.txt", previews() / "link.mp4");
  std::filesystem::create_symlink(cache(), previews() / "linked_folder");
  std::filesystem::create_directories(previews() / "folder");
  write_file(previews() / "folder" / "inner.mp4", "inner");
  write_file(previews() / "a..b.mp4", "dots");
  write_file(previews() / "A.mp4", "letter");

  const std::string root = previews().string();
  struct Row {
    std::string name;
    std::string path;  // as the page sends it, before encoding
    int status;
    std::string body;
  };
  // url_of encodes each path once, so "%41.mp4" travels as "%2541.mp4". That it yields the content
  // of A.mp4 shows a second decoding in the server, and the "%2e%2e" row shows that the parent
  // check also covers what this second decoding produces. Only a whole ".." component is refused;
  // "a..b.mp4" is an ordinary name. A missing file inside the folder gets 404, while paths outside
  // it and paths through links get 403.
  const std::vector<Row> rows = {
      {"outside the cache folder", "/etc/hostname", 403, "Access denied"},
      {"elsewhere in the cache folder", (cache() / "secret.txt").string(), 403, "Access denied"},
      {"a sibling that shares the name", (cache() / "video_previews2" / "x.mp4").string(), 403, "Access denied"},
      {"a parent step", root + "/../secret.txt", 403, "Access denied"},
      {"a parent step encoded twice", root + "/%2e%2e/secret.txt", 403, "Access denied"},
      {"a link to a file", root + "/link.mp4", 403, "Access denied"},
      {"a link to a folder", root + "/linked_folder/secret.txt", 403, "Access denied"},
      {"a missing file", root + "/none.mp4", 404, "File not found"},
      {"a folder", root + "/folder", 500, "Failed to read file: Is a directory (os error 21)"},
      {"a file in a sub-folder", root + "/folder/inner.mp4", 200, "inner"},
      {"two dots inside a name", root + "/a..b.mp4", 200, "dots"},
      {"a percent sequence left after decoding", root + "/%41.mp4", 200, "letter"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto reply = curl(url_of(row.path));
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.body);
  }
}

TEST_F(VideoServerTest, MethodsRoutesContentTypesAndCrossOriginHeaders) {
  // The capital extension checks that the content type is found without regard to letter case.
  auto file = previews() / "clip.MP4";
  write_file(file, pattern_bytes(10));
  write_file(previews() / "clip.mkv", "k");
  // Without an extension the type falls back to video/mp4.
  write_file(previews() / "noext", "n");

  // -I sends a HEAD request: the length of the file is announced, but no body byte follows.
  auto head = curl(url_of(file.string()), "-I");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "10");
  EXPECT_EQ(head.headers["content-type"], "video/mp4");
  EXPECT_EQ(head.downloaded, 0u);

  auto post = curl(url_of(file.string()), "-X POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.headers["allow"], "GET,HEAD");
  EXPECT_EQ(curl(fmt::format("http://127.0.0.1:{}/other", server_.port)).status, 404);

  EXPECT_EQ(curl(url_of((previews() / "clip.mkv").string())).headers["content-type"], "video/x-matroska");
  EXPECT_EQ(curl(url_of((previews() / "noext").string())).headers["content-type"], "video/mp4");

  // The question a browser asks before some cross-origin requests. It is answered with 200
  // although OPTIONS is not in the Allow list checked above.
  auto preflight = curl(url_of(file.string()), fmt::format("-X OPTIONS -H 'Origin: {}' -H "
                                                           "'Access-Control-Request-Method: GET'",
                                                           PAGE_ORIGIN));
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(preflight.headers["access-control-allow-origin"], PAGE_ORIGIN);
  EXPECT_EQ(preflight.headers["access-control-allow-methods"], "*");
  auto own = curl(url_of(file.string()), fmt::format("-H 'Origin: {}'", PAGE_ORIGIN));
  EXPECT_EQ(own.headers["access-control-allow-origin"], PAGE_ORIGIN);
  // The answer depends on these request headers, so a cache must not reuse it for a request where
  // they differ.
  EXPECT_EQ(own.headers["vary"], "origin, access-control-request-method, access-control-request-headers");
  EXPECT_EQ(curl(url_of(file.string()), fmt::format("-H 'Host: localhost:{}'", server_.port)).status, 200);
  // Only the Host header changes; the connection still goes to 127.0.0.1. The server accepts its
  // address and localhost as host names and refuses this one before serving the file.
  auto rebound = curl(url_of(file.string()), fmt::format("-H 'Host: evil.example:{}'", server_.port));
  EXPECT_EQ(rebound.status, 403) << "a name rebound to the loopback address";
  EXPECT_EQ(rebound.body, "Access denied");
  // A foreign origin still gets the file, but without the allow-origin header a browser keeps the
  // answer from that page's scripts.
  auto foreign = curl(url_of(file.string()), "-H 'Origin: http://evil.example'");
  EXPECT_EQ(foreign.status, 200);
  EXPECT_FALSE(foreign.headers.contains("access-control-allow-origin"));
}

// Resident memory of this process from Linux's /proc. The six characters of "VmRSS:" are cut off,
// and stoull skips the blanks and stops before the unit. Returns 0 if there is no such line.
std::uint64_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
  return 0;
}

TEST_F(VideoServerTest, ALargeFileIsStreamedNotHeldInMemory) {
  // 2,147,483,648 bytes, one more than a signed 32-bit number can hold, so sizes have to be 64
  // bits wide all the way. The ull suffix keeps the multiplication itself from overflowing int.
  constexpr std::uint64_t SIZE = 2ull * 1024 * 1024 * 1024;
  auto file = previews() / "large.mp4";
  {
    int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(SIZE)), 0);  // sparse: no disk used
    // Written after the file has its full length, so these ten bytes are its last ones and the
    // tail request can recognise them.
    ASSERT_EQ(::pwrite(fd, "tail-bytes", 10, static_cast<off_t>(SIZE - 10)), 10);
    ::close(fd);
  }
  // The server runs in this process and curl in its own, so growth from here on includes what the
  // server buffers but not what curl does.
  auto before = resident_kib();
  auto tail = curl(url_of(file.string()), fmt::format("-H 'Range: bytes={}-'", SIZE - 10));
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.headers["content-range"], fmt::format("bytes {}-{}/{}", SIZE - 10, SIZE - 1, SIZE));
  EXPECT_EQ(tail.body, "tail-bytes");
  // The body is discarded because reading 64 MiB back into this process would spoil the memory
  // measurement; the byte count is enough.
  auto seek = curl(url_of(file.string()), fmt::format("-H 'Range: bytes={}-'", SIZE - 64 * 1024 * 1024), false);
  EXPECT_EQ(seek.status, 206);
  EXPECT_EQ(seek.downloaded, 64u * 1024 * 1024);
  auto growth_kib = resident_kib() - std::min(before, resident_kib());
  // The limit is 32 MiB, half of what the seek transferred, so holding even that part in memory
  // would fail the test.
  EXPECT_LT(growth_kib, 32u * 1024) << "a seek near the end must not read the file into memory";
}

//! The process-wide server, through the commands the page calls.
TEST_F(VideoServerTest, UnfinishedRequestHeadsGiveWayToNewRequests) {
  auto file = previews() / "video_preview_3.mp4";
  auto content = pattern_bytes(1000);
  write_file(file, content);
  // Each row keeps `count` connections with unfinished request heads; with `reopen`, connections
  // that the server closes are opened again.
  struct Row {
    const char* name;
    std::size_t count;
    bool reopen;
  };
  const Row rows[] = {
      {"as many as the server holds", 64, false},
      {"re-opened as soon as they are closed", 64, true},
      {"many more, re-opened", 300, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Lives for one row, so its connections are gone before the next row opens its own.
    tessaline::testing::HalfOpenHolder holder(server_.port, row.count, row.reopen);
    // Up to four connections may be short: 60 of 64 are enough to go on, or 296 of 300.
    ASSERT_TRUE(tessaline::testing::wait_until([&] { return holder.held() + 4 >= row.count; }))
        << holder.held() << " held";
    // Each request gets its turn: the oldest unfinished connection gives way to it.
    for (int attempt = 0; attempt < 5; ++attempt) {
      // The time limit turns a request that never gets its turn into a failed row instead of a
      // hanging test.
      auto reply = curl(url_of(file.string()), "--max-time 20 -H " + shell_quote("Range: bytes=10-19"));
      EXPECT_EQ(reply.status, 206) << "attempt " << attempt << ", " << holder.opened() << " opened";
      EXPECT_EQ(reply.body, content.substr(10, 10));
    }
  }
}

TEST(VideoServerCommandsTest, StartsOnceAndStartsAgainAfterItEnded) {
  TempDir root;
  // Set before the first command, so that the previews folder is looked up under this root, as
  // tessaline/video_previews.
  tessaline::testing::ScopedEnv cache("XDG_CACHE_HOME", root.path().string());
  std::filesystem::create_directories(root.path() / "tessaline" / "video_previews");
  { std::ofstream(root.path() / "tessaline" / "video_previews" / "v.webm") << "webm"; }
  tessaline::testing::IpcHarness ipc;

  // Holds only if no earlier test left the process-wide server running, which is why this test
  // stops it at the end.
  EXPECT_EQ(ipc.call("get_video_server_port").text, "null");
  auto first = ipc.call("start_video_server");
  ASSERT_TRUE(first.resolved) << first.text;
  auto port = std::stoi(first.text);
  EXPECT_GE(port, FIRST_PORT);
  EXPECT_LE(port, LAST_PORT);
  // A second start while the server runs returns the same port and does not bind another.
  EXPECT_EQ(ipc.call("start_video_server").text, first.text);
  EXPECT_EQ(ipc.call("get_video_server_port").text, first.text);

  // A server that ended clears its port, and the next start binds again.
  stop_video_service();
  // Read straight after the stop, so stop_video_service must have cleared the port by the time it
  // returns.
  EXPECT_EQ(ipc.call("get_video_server_port").text, "null");
  auto again = ipc.call("start_video_server");
  ASSERT_TRUE(again.resolved) << again.text;
  auto path = (root.path() / "tessaline" / "video_previews" / "v.webm").string();
  // Uses the port of the second start, which need not equal the first.
  std::string command = fmt::format("curl -s http://127.0.0.1:{}/video/{}", again.text, encode_component(path));
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[16] = {};
  auto read = std::fread(buffer, 1, sizeof buffer, pipe);
  ::pclose(pipe);
  // Built from the count that fread returned, since the buffer is not treated as a terminated
  // string.
  EXPECT_EQ(std::string(buffer, read), "webm");
  stop_video_service();
}

TEST(VideoServerCommandsTest, EveryPortOfTheRangeBusy) {
  TempDir root;
  // One free port, then held; the range is that one port.
  auto listener = std::make_unique<tessaline::testing::BareTcpListener>();
  VideoServerOptions options;
  options.previews_dir = root.path();
  // The listener stays open during the call, so the only port of the range cannot be bound and the
  // start must fail with an error naming the range.
  options.first_port = listener->port();
  options.last_port = listener->port();
  auto started = serve_video_files(options);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), fmt::format("No available port found in range {}-{}", listener->port(), listener->port()));
}

}  // namespace
}  // namespace tessaline::services::video_server
