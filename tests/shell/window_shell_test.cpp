// The real window shell on a real display (ctest runs these under xvfb-run): pages through the
// scheme, IPC round trips, events into several windows, the access rules and navigation.
#include "shell/window_shell.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "app_context/app_context.hpp"
#include "app_context/app_icon.hpp"
#include "ipc/body_pipe.hpp"
#include "plugin_test_support.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/plugins.hpp"
#include "window/window_test_support.hpp"
#include "window_shell_fixture.hpp"

namespace tessaline::shell {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// 10 MiB is 10485760 characters. The answer is a JSON string, so its two quotes make the text the
// page reads 10485762 long.
constexpr std::size_t BIG_ANSWER = 10 * 1024 * 1024;
constexpr std::string_view SECOND_LABEL = "detached-tab-7-1718000000000";

// The table is built once, on the first call, and lives until the process ends. SetUp hands its
// address to the shell, so the pointer stays valid from one test to the next.
const ipc::CommandTable& fixture_commands() {
  static const ipc::CommandTable table = [] {
    ipc::CommandTable commands;
    commands.add_async("test_big_answer", [] { return utils::Json(std::string(BIG_ANSWER, 'x')); });
    // The size counts UTF-8 bytes, not characters: "温" takes three bytes, so a text of 1 << 20 of
    // them answers 3145728.
    commands.add_async("test_text_length", {"text"}, [](std::string text) { return utils::Json(text.size()); });
    // An answer sent in pieces of 1 MiB as it is written: a JSON text of `count` pieces, or cut off
    // after them when `cut` is set.
    commands.add_async(
        "test_streamed_answer", {"count", "cut", "stream"},
        [](int count, bool cut, ipc::AnswerStream stream) -> ipc::CommandResult {
          // The command writes its JSON text by hand: the opening bracket, then the pieces, then
          // the closing bracket as its return value. A send that fails ends the command at once,
          // since the rest would have no reader.
          if (!stream.available()) return std::unexpected(ipc::CommandError("not streamed"));
          if (!stream.send("[")) return std::unexpected(ipc::CommandError("gone"));
          // Each piece is one JSON string of 1048576 equal letters, with a comma before it except
          // for the first. The letter is 'a' + index % 26, so piece 23 consists of "x".
          for (int index = 0; index < count; ++index)
            if (!stream.send(fmt::format("{}\"{}\"", index ? "," : "", std::string(1 << 20, 'a' + index % 26))))
              return std::unexpected(ipc::CommandError("gone"));
          // The bracket and the pieces have been sent by now, so this error cannot replace them.
          // What the page holds is an array without its "]", which no JSON parser accepts.
          if (cut) return std::unexpected(ipc::CommandError("cut off"));
          // Only the end of the text is returned here; it completes the array begun by the first
          // send.
          return ipc::JsonText{"]"};
        });
    commands.add_async("test_window_label", {"info"},
                       [](ipc::CallInfo info) { return utils::Json(std::string(info.window_label)); });
    // Reads a raw body as it arrives: its length and byte sum, and the arguments it came with.
    commands.add_async("s3_upload_object", {"request", "body"},
                       [](utils::Json request, ipc::CallBody body) -> utils::Result<utils::Json> {
                         // A call that did not bring a raw body has no pipe to read from, so this
                         // comes before the first use of the pipe.
                         if (!body.pipe) return std::unexpected(utils::Error::invalid_input("no body"));
                         // Time for the page to cancel before anything is read.
                         if (request["key"] == "slow") std::this_thread::sleep_for(500ms);
                         std::vector<char> buffer(64 * 1024);
                         std::uint64_t length = 0;
                         std::uint64_t sum = 0;
                         // Reads until the pipe gives zero bytes, which marks the end of the body.
                         // A read error becomes the command's own error, so a body that broke off
                         // never yields a length and a sum.
                         while (true) {
                           auto read = body.pipe->read(buffer);
                           if (!read) return std::unexpected(read.error());
                           if (*read == 0) break;
                           length += *read;
                           // Only the first *read bytes are new; the rest of the buffer may hold
                           // bytes of an earlier read. The cast to unsigned char keeps bytes above
                           // 127 from being added as negative numbers where char is signed.
                           for (std::size_t index = 0; index < *read; ++index)
                             sum += static_cast<unsigned char>(buffer[index]);
                         }
                         // The key comes back with the totals so that a test can also see that the
                         // arguments survived their trip in a header.
                         return utils::Json{{"length", length}, {"sum", sum}, {"key", request["key"]}};
                       });
    return commands;
  }();
  return table;
}

//! The real GTK platform, except that nothing is handed to the system's browser.
class RecordingGtkPlatform final : public GtkPlatform {
 public:
  // The lock ends before done runs. The mutex is not recursive, so a callback that asked for
  // opened_uris() under the lock would deadlock.
  void open_uri(std::string uri, Done done) override {
    {
      std::lock_guard lock(mutex);
      opened.push_back(std::move(uri));
    }
    done(utils::Json(nullptr));
  }
  // Gives back a copy made under the lock, so a test can compare the list while a further address
  // is being added.
  std::vector<std::string> opened_uris() {
    std::lock_guard lock(mutex);
    return opened;
  }

  // Guards opened; both methods above take it, and a new reader of the list should go through
  // opened_uris().
  std::mutex mutex;
  std::vector<std::string> opened;
};

// Waiting has to run the main loop, because GTK and WebKit deliver their callbacks on it; a plain
// sleep would hold back the very thing a test waits for.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  return testing::pump_main_until(done, timeout);
}

// The wait ends by its own clock check. The timeout is a second longer, 1200 ms for a wait of 200
// ms, so that it does not cut the wait short.
void pump_for(std::chrono::milliseconds duration) {
  auto until = std::chrono::steady_clock::now() + duration;
  pump_until([&] { return std::chrono::steady_clock::now() >= until; }, duration + 1s);
}

// A page-side caller as the front end makes it.
constexpr std::string_view IPC_HELPER = R"(
  const ipc = async (command, args, options = {}) => {
    const shell = window.__TESSALINE_IPC__ || {};
    const headers = {'Content-Type': options.type ?? 'application/json',
                     'X-Invoke-Key': options.key ?? shell.key, 'X-Window-Label': options.label ?? shell.label};
    if (options.noKey) delete headers['X-Invoke-Key'];
    const method = options.method ?? 'POST';
    try {
      const answer = await fetch((options.base ?? '') + '/ipc/' + encodeURIComponent(command),
                                 {method, headers, body: method === 'POST' ? (options.raw ?? JSON.stringify(args ?? {})) : undefined});
      const text = await answer.text();
      return {status: answer.status, length: text.length, body: text.length > 200 ? text.slice(0, 20) : text};
    } catch (error) {
      return {status: 0, body: String(error)};
    }
  };
)";

// Each test gets a fresh object of this class with an open main window whose page is not loaded
// yet. A test calls load() before run_js(), and open_second_window() when it needs another view.
class WindowShellTest : public testing::WindowShellFixture<RecordingGtkPlatform> {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so nothing below is built. TearDown checks the same flag, as
    // there is then no window shell or loop to take down.
    if (!display_ready_) GTEST_SKIP() << "needs a display; ctest runs these under xvfb-run";
    WindowShell::Options options;
    // Closing the last window only sets a flag here, which a test can wait for while it pumps the
    // loop itself.
    options.on_last_window_closed = [this] { last_window_closed_ = true; };
    options.run_blocking = [](std::function<void()> task) { runtime_->spawn_blocking(std::move(task)); };
    make_window_shell(&fixture_commands(), std::move(options));
    // The label is looked up at the time of the call, so windows opened after SetUp are found too.
    platform_.set_window_lookup([this](std::string_view label) { return windows_->native_window(label); });
    ASSERT_TRUE(windows_->create_window(context_.main_window).has_value());
  }

  // A failed ASSERT leaves only this helper. The calling test goes on with its next line, so later
  // failures in the same test may merely follow from a page that did not load.
  void load(std::string_view label) {
    ASSERT_TRUE(testing::pump_until_loaded(
        view(label), [&] { windows_->load_page(label); }, 20s))
        << "page of " << label << " did not load";
  }

  // The record is a copy of the main window's with another label and address; all its other
  // settings stay the same. The label must differ from "main", because views are looked up by
  // label.
  void open_second_window() {
    auto config = context_.main_window;
    config.label = std::string(SECOND_LABEL);
    config.url = "?detached_tab=7";
    ASSERT_TRUE(windows_->create_window(config).has_value());
    load(SECOND_LABEL);
  }

  //! Runs `body` (statements of an async function) in the page and gives back its JSON value.
  Json run_js(std::string_view label, std::string_view body) {
    // The body runs inside an async arrow function, so it may use await and must return its
    // result. The result travels as JSON text: "return true;" arrives as the text true and is
    // parsed to a boolean.
    auto call = testing::call_page_function(
        view(label),
        std::string(IPC_HELPER) + "return JSON.stringify(await (async () => {" + std::string(body) + "})());");
    // The script can finish only while the loop runs. Its limit is 60 s instead of the default 20
    // s, and a script that runs out of time is reported without ending the test.
    EXPECT_TRUE(pump_until([&] { return call->done; }, 60s)) << "script did not finish";
    EXPECT_EQ(call->error.value_or(""), "");
    // The last argument turns exceptions off, so text that is not JSON gives a discarded value.
    // The raw text is then returned as a string, which shows up in the failed comparison of the
    // test.
    auto value = Json::parse(call->text, nullptr, false);
    return value.is_discarded() ? Json(call->text) : value;
  }

  // Starts out false for each test, since GoogleTest makes a new fixture object per test.
  bool last_window_closed_ = false;
};

TEST_F(WindowShellTest, MainWindowFollowsItsRecord) {
  auto* window = GTK_WINDOW(windows_->native_window("main"));
  ASSERT_NE(window, nullptr);
  // The window's size settles through events that the loop has to handle, so it is read only after
  // some pumping.
  pump_for(100ms);
  EXPECT_STREQ(gtk_window_get_title(window), "Tessaline");
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 1400);
  EXPECT_EQ(height, 900);
  EXPECT_TRUE(gtk_window_get_resizable(window));
  EXPECT_TRUE(gtk_window_get_decorated(window));
  GdkRGBA background;
  webkit_web_view_get_background_color(view("main"), &background);
  // Each channel lies between 0 and 1, so the sum reaches 4.0 only for opaque white.
  EXPECT_EQ(background.red + background.green + background.blue + background.alpha, 4.0);
  // Not below its minimum size.
  gtk_window_resize(window, 640, 480);
  pump_for(200ms);
  gtk_window_get_size(window, &width, &height);
  // The resize asked for 640 by 480. The checks take lower bounds, not exact sizes, so a window
  // that stays larger passes as well.
  EXPECT_GE(width, 1000);
  EXPECT_GE(height, 700);
}

// Every window carries the program's icon, at each size the icon resource holds, each image square
// and of the size it is listed at.
TEST_F(WindowShellTest, WindowsShowTheApplicationIcon) {
  GList* icons = gtk_window_get_default_icon_list();
  std::vector<int> sizes;
  for (GList* entry = icons; entry != nullptr; entry = entry->next) {
    auto* image = GDK_PIXBUF(entry->data);
    EXPECT_EQ(gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image));
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(image));
    sizes.push_back(gdk_pixbuf_get_width(image));
  }
  // GTK gives the caller the list but keeps the images, so only the list is freed and the pixbufs
  // are not unreferenced.
  g_list_free(icons);
  // The vectors are compared in order, so the icons have to be listed from the smallest to the
  // largest, both here and in the resource.
  EXPECT_EQ(sizes, (std::vector<int>{32, 64, 128, 256}));
  std::vector<int> listed;
  for (const auto& icon : app_context::application_icon_images()) listed.push_back(icon.size);
  EXPECT_EQ(listed, sizes);
  // A window without an icon of its own shows the default one.
  EXPECT_EQ(gtk_window_get_icon(GTK_WINDOW(windows_->native_window("main"))), nullptr);
}

TEST_F(WindowShellTest, PageLoadsThroughTheSchemeWithItsPolicy) {
  load("main");
  auto page = run_js("main", R"(
    const document_answer = await fetch('/');
    const locale = await fetch('/locales/en-US/common.json');
    const missing = await fetch('/assets/js/missing-12345678.js');
    return {
      href: location.href,
      label: window.__TESSALINE_IPC__?.label,
      key: window.__TESSALINE_IPC__?.key,
      inlineScriptRan: window.loaded === 1,
      secure: window.isSecureContext,
      policy: document_answer.headers.get('Content-Security-Policy'),
      localeType: locale.headers.get('Content-Type'),
      locale: await locale.json(),
      missingType: missing.headers.get('Content-Type'),
    };)");
  EXPECT_EQ(page["href"], "tessaline://localhost/index.html");
  EXPECT_EQ(page["label"], "main");
  // The page must hold the very key the shell checks calls against; any other would have its calls
  // refused.
  EXPECT_EQ(page["key"], windows_->invoke_key());
  EXPECT_EQ(page["secure"], true);
  ASSERT_TRUE(page["policy"].is_string());
  EXPECT_NE(page["policy"].get<std::string>().find("'sha256-test='"), std::string::npos);
  // The fixture's inline script is not one of the listed hashes: the engine applied the header.
  EXPECT_EQ(page["inlineScriptRan"], false);
  EXPECT_EQ(page["localeType"], "application/json");
  EXPECT_EQ(page["locale"], Json({{"a", 1}}));
  // A script path without an asset is answered as HTML, not with a script's type.
  EXPECT_EQ(page["missingType"], "text/html");
}

TEST_F(WindowShellTest, LargeAnswersAndBodiesInOneRoundTrip) {
  load("main");
  auto answer = run_js("main", "return await ipc('test_big_answer', {});");
  EXPECT_EQ(answer["status"], 200);
  // The helper takes the length from the full text, before it shortens the body: 10485760 letters
  // and two quotes.
  EXPECT_EQ(answer["length"], BIG_ANSWER + 2);
  // The helper cuts a text of more than 200 characters to its first 20, here the opening quote and
  // nineteen letters.
  EXPECT_EQ(answer["body"], "\"" + std::string(19, 'x'));
  // A body large enough to be parsed off the loop's thread.
  auto sent = run_js("main", "return await ipc('test_text_length', {text: '温'.repeat(1 << 20)});");
  EXPECT_EQ(sent["status"], 200);
  EXPECT_EQ(sent["body"], std::to_string(3 << 20));
  auto broken = run_js("main", "return await ipc('test_text_length', {}, {raw: '{' + ' '.repeat(1 << 20)});");
  EXPECT_EQ(broken["status"], 400);
  EXPECT_EQ(broken["body"], "\"invalid JSON body\"");
}

// An answer written in pieces reaches the page whole, marked as streamed, and the page calls on;
// one cut off after its pieces fails the page's reading of it instead of passing for an answer.
TEST_F(WindowShellTest, AnAnswerInPiecesArrivesWhole) {
  load("main");
  // The script calls fetch directly, because the ipc helper would drop the headers and shorten the
  // text. Here the whole text is needed for parsing and for its length.
  auto answer = run_js("main", R"js(
    const shell = window.__TESSALINE_IPC__;
    const call = (args) => fetch('/ipc/test_streamed_answer', {method: 'POST', body: JSON.stringify(args),
        headers: {'Content-Type': 'application/json', 'X-Invoke-Key': shell.key, 'X-Window-Label': shell.label}});
    const whole = await call({count: 24, cut: false});
    const text = await whole.text();
    const parsed = JSON.parse(text);
    const cut = await call({count: 3, cut: true}).then((response) => response.text()).then(
        (body) => { try { JSON.parse(body); return 'parsed'; } catch { return 'unreadable'; } },
        () => 'failed');
    return {status: whole.status, streamed: whole.headers.get('X-Ipc-Streamed'), pieces: parsed.length,
            last: parsed[23].slice(0, 3), length: text.length, cut,
            after: (await ipc('test_text_length', {text: 'abc'})).body};
  )js");
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(answer["streamed"], "1");
  EXPECT_EQ(answer["pieces"], 24);
  EXPECT_EQ(answer["last"], "xxx");
  // A piece is 1048576 letters, two quotes and a comma, 1048579 in all. The first has no comma and
  // the two brackets are added, hence the one on top: 25165897 characters.
  EXPECT_EQ(answer["length"], 24 * ((1 << 20) + 3) + 1);
  // The engine may reject the reading or hand over the unfinished text, so both "failed" and
  // "unreadable" pass. Only a text that parses would be wrong.
  EXPECT_NE(answer["cut"], "parsed");
  EXPECT_EQ(answer["after"], "3");
}

TEST_F(WindowShellTest, ARawBodyComesInPiecesAndIsCheckedLikeEveryCall) {
  load("main");
  // A body of sevens in pieces of `piece` bytes, as the page sends a file; the arguments ride in a
  // header of the first. Answers the last piece's answer, or the first that is not "null".
  constexpr std::string_view SEND = R"(
    const send = async (size, extra = {}, piece = 8 << 20) => {
      const shell = window.__TESSALINE_IPC__;
      const key = extra.key ?? 'a b/é.bin';
      const id = extra.id ?? crypto.randomUUID();
      const announced = extra.size ?? String(size);
      for (let offset = 0; ; ) {
        const length = Math.min(piece, size - offset);
        const headers = {'Content-Type': 'application/octet-stream', 'X-Invoke-Key': shell.key,
                         'X-Window-Label': shell.label, 'X-Body-Size': announced, 'X-Body-Id': id,
                         'X-Body-Offset': String(offset),
                         'X-Ipc-Args': encodeURIComponent(JSON.stringify({request: {key}})), ...(extra.headers ?? {})};
        for (const name of Object.keys(headers)) if (headers[name] === null) delete headers[name];
        const answer = await fetch('/ipc/' + (extra.command ?? 's3_upload_object'),
                                   {method: 'POST', headers, body: new Uint8Array(length).fill(7).buffer});
        const body = await answer.text();
        offset += length;
        if (offset >= size || answer.status !== 200 || body !== 'null') return {status: answer.status, body, offset};
      }
    };
  )";
  // 20 MiB go out as pieces of 8, 8 and 4 MiB. The first two are answered "null", which tells the
  // page to send on; the last one brings the command's answer.
  auto sent = run_js("main", std::string(SEND) + "return await send(20 << 20);");
  EXPECT_EQ(sent["status"], 200);
  EXPECT_EQ(Json::parse(sent["body"].get<std::string>()),
            (Json{{"length", 20 << 20}, {"sum", 7ull * (20 << 20)}, {"key", "a b/é.bin"}}));
  // The sending loop checks for the end only after a request, so an empty body still goes out as
  // one piece of no bytes.
  auto empty = run_js("main", std::string(SEND) + "return await send(0);");
  EXPECT_EQ(Json::parse(empty["body"].get<std::string>())["length"], 0);
  struct Case {
    std::string_view call;
    int status;
  };
  // Each row spoils one thing in an upload of ten bytes. The extra headers are merged last, so
  // they replace the usual ones, and null removes a header. The row of 6 GiB sends ten bytes as
  // well, so its refusal rests on the announced size.
  const Case cases[] = {
      {"send(10, {headers: {'X-Invoke-Key': null}})", 403},
      {"send(10, {size: String(6 * 1024 ** 3)})", 413},
      {"send(10, {headers: {'X-Body-Size': null}})", 411},
      {"send(10, {headers: {'X-Body-Id': null}})", 400},
      {"send(10, {command: 'test_window_label'})", 415},
      // A piece that does not follow the last one.
      {"send(10, {headers: {'X-Body-Offset': '5'}})", 400},
      // More bytes than announced fail the command instead of storing a cut file.
      {"send(10, {size: '4'})", 400},
  };
  for (const auto& row : cases) {
    auto answer = run_js("main", std::string(SEND) + "return await " + std::string(row.call) + ";");
    EXPECT_EQ(answer["status"], row.status) << row.call << " " << answer["body"];
  }
  // A second request naming the body cancels it: the piece after it gets the command's failure.
  auto cancelled = run_js("main", std::string(SEND) + R"(
    const shell = window.__TESSALINE_IPC__;
    const first = await send(1 << 20, {key: 'slow', id: 'u1', size: String(2 << 20)});
    const cancel = await fetch('/ipc/s3_upload_object', {method: 'POST', headers: {
      'Content-Type': 'application/octet-stream', 'X-Invoke-Key': shell.key, 'X-Cancel-Body': 'u1'}});
    const after = await fetch('/ipc/s3_upload_object', {method: 'POST', headers: {
      'Content-Type': 'application/octet-stream', 'X-Invoke-Key': shell.key, 'X-Body-Id': 'u1',
      'X-Body-Size': String(2 << 20), 'X-Body-Offset': String(1 << 20)}, body: new ArrayBuffer(1 << 20)});
    return {first: first.body, cancel: cancel.status, after: await after.text()};
  )");
  // Half of the announced 2 MiB has been sent, so "null" asks for more. The key "slow" keeps the
  // command asleep for 500 ms, which lets the cancelling request arrive before anything is read.
  EXPECT_EQ(cancelled["first"], "null");
  EXPECT_EQ(cancelled["cancel"], 200);
  // This piece has the right offset, 1048576, and the same total size, so it is refused because
  // the body's id is gone and not because it is out of order.
  EXPECT_EQ(cancelled["after"], "\"no such body\"");
}

TEST_F(WindowShellTest, EveryCallNeedsTheKeyAndTheViewsOwnLabel) {
  load("main");
  struct Case {
    std::string_view call;
    int status;
    std::string body;
  };
  // The first row is the accepted call; the refused ones after it change the key, the label, the
  // method, the type or the command. An empty body in a row means that the answer's text is not
  // compared.
  const Case cases[] = {
      {"ipc('test_window_label', {})", 200, "\"main\""},
      {"ipc('test_window_label', {}, {noKey: true})", 403, "\"forbidden\""},
      {"ipc('test_window_label', {}, {key: 'f'.repeat(64)})", 403, "\"forbidden\""},
      {"ipc('test_window_label', {}, {label: 'other'})", 403, "\"forbidden\""},
      {"ipc('test_window_label', {}, {method: 'GET'})", 405, "\"POST only\""},
      {"ipc('test_window_label', {}, {type: 'text/plain'})", 415, "\"JSON body required\""},
      {"ipc('test_no_such_command', {})", 400, "\"Command test_no_such_command not found\""},
      {"ipc('plugin:window|close', {})", 400, "\"Command plugin:window|close not allowed by ACL\""},
      {"ipc('plugin:event|listen', {event: 'menu-action', handler: 1})", 200, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.body);
    auto answer = run_js("main", "return await " + std::string(row.call) + ";");
    EXPECT_EQ(answer["status"], row.status) << row.call;
    if (!row.body.empty()) {
      EXPECT_EQ(answer["body"], row.body) << row.call;
    }
  }
}

// Answers share their headers: each one, refused or not and one after another, reaches the page
// with the type, no-store and nosniff, and only a failure carries its record.
TEST_F(WindowShellTest, EveryAnswerCarriesItsOwnHeaders) {
  load("main");
  auto answers = run_js("main", R"(
    const heads = [];
    for (const command of ['test_window_label', 'test_no_such_command', 'test_window_label', 'test_window_label']) {
      const shell = window.__TESSALINE_IPC__;
      const answer = await fetch('/ipc/' + command, {method: 'POST', body: '{}', headers: {
        'Content-Type': 'application/json', 'X-Invoke-Key': shell.key, 'X-Window-Label': shell.label}});
      await answer.text();
      heads.push({status: answer.status, type: answer.headers.get('Content-Type'),
                  cache: answer.headers.get('Cache-Control'), sniff: answer.headers.get('X-Content-Type-Options'),
                  failure: answer.headers.get('X-Ipc-Failure') !== null});
    }
    return heads;)");
  ASSERT_TRUE(answers.is_array()) << answers.dump();
  ASSERT_EQ(answers.size(), 4u);
  // These follow the order of the commands in the script. The unknown one stands second, so the
  // two calls after it show that its failure header does not stay on later answers.
  const int statuses[] = {200, 400, 200, 200};
  for (std::size_t index = 0; index < answers.size(); ++index) {
    SCOPED_TRACE(index);
    const auto& head = answers[index];
    EXPECT_EQ(head["status"], statuses[index]);
    EXPECT_EQ(head["type"], "application/json");
    EXPECT_EQ(head["cache"], "no-store");
    EXPECT_EQ(head["sniff"], "nosniff");
    EXPECT_EQ(head["failure"], statuses[index] == 400);
  }
}

TEST_F(WindowShellTest, PageFromElsewhereGetsNoKeyAndCannotCall) {
  load("main");
  // The key is read before the view leaves the page, so that the foreign page can be given a valid
  // one.
  auto key = windows_->invoke_key();
  bool finished = false;
  // The plus sign turns the lambda into a plain function pointer, as GLib needs. It can capture
  // nothing, so the flag travels as the data pointer.
  auto handler = g_signal_connect(view("main"), "load-changed",
                                  G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                    if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                                  }),
                                  &finished);
  webkit_web_view_load_uri(view("main"), "about:blank");
  ASSERT_TRUE(pump_until([&] { return finished; }));
  // The handler holds the address of a local variable, so it is removed before a later load could
  // write to it.
  g_signal_handler_disconnect(view("main"), handler);
  auto answer = run_js("main", R"(
    return {injected: window.__TESSALINE_IPC__ !== undefined,
            call: await ipc('test_window_label', {}, {base: 'tessaline://localhost', key: ')" +
                                   key + R"(', label: 'main'})};)");
  EXPECT_EQ(answer["injected"], false);
  // The call carries the right key and the label "main", so only the page it comes from can be the
  // ground for refusing it. A fetch that fails outright gives status 0 and passes too.
  EXPECT_NE(answer["call"]["status"], 200) << answer.dump();
}

TEST_F(WindowShellTest, SecondWindowHasProgramCommandsButNoPlugins) {
  load("main");
  open_second_window();
  auto answers = run_js(SECOND_LABEL, R"(
    return {
      label: window.__TESSALINE_IPC__.label,
      own: await ipc('test_window_label', {}),
      spoofed: await ipc('test_window_label', {}, {label: 'main'}),
      listen: await ipc('plugin:event|listen', {event: 'menu-action', handler: 1}),
      clipboard: await ipc('plugin:clipboard-manager|write_text', {text: 'x'}),
    };)");
  EXPECT_EQ(answers["label"], SECOND_LABEL);
  EXPECT_EQ(answers["own"]["status"], 200);
  EXPECT_EQ(answers["own"]["body"], "\"" + std::string(SECOND_LABEL) + "\"");
  // The key is valid and "main" is an open window, yet the call fails: the label has to be that of
  // the view that sends it.
  EXPECT_EQ(answers["spoofed"]["status"], 403);
  // The main window gets 200 for this same call, so the permission depends on the window and not
  // on the command alone.
  EXPECT_EQ(answers["listen"]["status"], 400);
  EXPECT_EQ(answers["listen"]["body"], "\"Command plugin:event|listen not allowed by ACL\"");
  EXPECT_EQ(answers["clipboard"]["body"], "\"Command plugin:clipboard-manager|write_text not allowed by ACL\"");
}

TEST_F(WindowShellTest, EventsReachEveryWindowOrTheNamedOne) {
  load("main");
  open_second_window();
  // Replaces the page's dispatch function with one that records each event. It must be installed
  // after the page has loaded, since a load would start with a new window object.
  const auto install =
      "window.__TESSALINE_IPC__.dispatch = (name, payload) => "
      "{ window.received = window.received || []; window.received.push([name, payload]); }; return true;";
  run_js("main", install);
  run_js(SECOND_LABEL, install);
  auto received = [&](std::string_view label) { return run_js(label, "return window.received ?? [];"); };

  // From a command thread, as services emit.
  std::thread([&] { events_->emit("menu-action", "new_query"); }).join();
  // The condition runs scripts itself, so the loop is pumped inside the pumping; pump_until has to
  // allow such nesting.
  ASSERT_TRUE(pump_until([&] { return received("main").size() == 1 && received(SECOND_LABEL).size() == 1; }));
  EXPECT_EQ(received("main"), Json::parse(R"([["menu-action", "new_query"]])"));
  EXPECT_EQ(received(SECOND_LABEL), Json::parse(R"([["menu-action", "new_query"]])"));

  // The join blocks the thread that runs the loop, so emitting must not wait for that thread or
  // the test would hang here.
  std::thread([&] { events_->emit_to("main", "reattach-tab", Json{{"type", "detached-tab"}}); }).join();
  ASSERT_TRUE(pump_until([&] { return received("main").size() == 2; }));
  // An event that should not come cannot be waited for. The pause gives one sent to the wrong
  // window time to arrive before the count is checked.
  pump_for(200ms);
  EXPECT_EQ(received("main")[1], Json::parse(R"(["reattach-tab", {"type": "detached-tab"}])"));
  EXPECT_EQ(received(SECOND_LABEL).size(), 1u);
}

TEST_F(WindowShellTest, LinksToOtherOriginsDoNotNavigateTheView) {
  load("main");
  run_js("main", R"(
    const click = (href, target) => {
      const link = document.createElement('a');
      link.href = href;
      if (target) link.target = target;
      document.body.appendChild(link);
      link.click();
    };
    click('mailto:team@example.com');
    click('http://127.0.0.1:18123/followed');
    click('http://127.0.0.1:18123/blank', '_blank');
    click('ftp://127.0.0.1:18123/file', '_blank');
    return true;)");
  // Waits for the three addresses that should be handed over. The exact comparison at the end then
  // catches a fourth, such as the ftp link.
  EXPECT_TRUE(pump_until([&] { return platform_.opened_uris().size() >= 3; }, 10s));
  run_js("main", "location.href = 'http://127.0.0.1:18123/assigned'; return true;");
  // Gives a navigation time to begin, as the address checked next would otherwise be the old one
  // in either case.
  pump_for(500ms);
  EXPECT_STREQ(webkit_web_view_get_uri(view("main")), "tessaline://localhost/index.html");
  auto page = run_js("main", "return {label: window.__TESSALINE_IPC__?.label, origin: location.origin};");
  EXPECT_EQ(page["label"], "main");
  // Links go to the system's browser through the opener; ftp: and scripted moves do not.
  EXPECT_EQ(platform_.opened_uris(),
            (std::vector<std::string>{"mailto:team@example.com", "http://127.0.0.1:18123/followed",
                                      "http://127.0.0.1:18123/blank"}));
}

TEST_F(WindowShellTest, ClipboardRoundTripThroughGtk) {
  load("main");
  auto answer = run_js("main", R"(
    const written = await ipc('plugin:clipboard-manager|write_text', {text: 'SELECT * FROM "cpu" 温度'});
    const read = await ipc('plugin:clipboard-manager|read_text', {});
    return {written, read};)");
  EXPECT_EQ(answer["written"]["status"], 200);
  // The answer's body is JSON text, so the expected value is dumped as well: the quotes around cpu
  // come back escaped, while the non-ASCII letters stay as they are.
  EXPECT_EQ(answer["read"]["body"], Json("SELECT * FROM \"cpu\" 温度").dump());
}

TEST_F(WindowShellTest, StorageIsSharedByAllWindowsAndClosingTheLastEndsTheLoop) {
  load("main");
  run_js("main", "localStorage.setItem('vite-ui-color-scheme', 'dark'); return true;");
  open_second_window();
  EXPECT_EQ(run_js(SECOND_LABEL, "return localStorage.getItem('vite-ui-color-scheme');"), "dark");
  // The second window goes first, and the flag must still be false after the loop has handled the
  // closing. Only when "main" closes as well is no window left.
  windows_->close_window(SECOND_LABEL);
  pump_for(50ms);
  EXPECT_FALSE(last_window_closed_);
  windows_->close_window("main");
  EXPECT_TRUE(pump_until([&] { return last_window_closed_; }));
  EXPECT_TRUE(windows_->labels().empty());
}

}  // namespace
}  // namespace tessaline::shell
