// IPC round trip through both transports, with the real dispatcher and task runtime in this
// process. Browser mode: the real server and a keep-alive HTTP client on loopback. Window: the real
// window shell, its web view calling through the tessaline scheme as the page does (needs a
// display). Prints calls per second for a small call and MB/s for a 10 MB answer; in the window
// beside a bare WebKitGTK view whose page makes the same call (a POST with the same headers, the
// answer read as text) to a scheme of its own that answers from memory. The window's answer goes
// three ways, each paired with the bare view in every round: a string value escaped per call, the
// same answer given as text (one copy per call), and the text sent in pieces as query answers are.
// Run: ninja -C build ipc_roundtrip && xvfb-run -a build/ipc_roundtrip [rounds] [small]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "app_context/app_context.hpp"
#include "shell/browser_server.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/plugins.hpp"
#include "shell/shell.hpp"
#include "shell/window_shell.hpp"
#include "utils/free_memory.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace tessaline;

namespace {

constexpr int SMALL_CALLS = 20000;
// The window's small calls of a round go in slices, the two sides taking turns, so that a change
// in the machine's load falls on both sides alike.
constexpr int SMALL_SLICES = 20;
constexpr int BIG_CALLS = 20;
constexpr int DEFAULT_ROUNDS = 3;
// Query answers go out in pieces of about this size.
constexpr std::size_t PIECE_BYTES = 1 << 20;

//! The ways the window's 10 MB answer is made, by the command the page calls.
struct AnswerKind {
  const char* command;
  const char* label;
};
constexpr AnswerKind ANSWER_KINDS[] = {
    {"bench_value_answer", "string value, escaped per call"},
    {"bench_text_answer", "answer given as text"},
    {"bench_streamed_answer", "text sent in pieces"},
};

void report(const char* transport, double small_seconds, std::size_t bytes, double big_seconds) {
  std::printf("%s small call: %d calls in %.3f s = %.0f calls/s (%.1f us per round trip)\n", transport, SMALL_CALLS,
              small_seconds, SMALL_CALLS / small_seconds, small_seconds / SMALL_CALLS * 1e6);
  std::printf("%s 10 MB answer: %d calls, %.1f MB in %.3f s = %.0f MB/s\n", transport, BIG_CALLS, bytes / 1e6,
              big_seconds, bytes / 1e6 / big_seconds);
}

//! A one-page asset table, so the window has a page of its own scheme whatever front end is built.
const app_context::EmbeddedAssets& bench_page() {
  static const std::string compressed = [] {
    std::string page = "<!doctype html><html><body>bench</body></html>";
    std::string output(BrotliEncoderMaxCompressedSize(page.size()) + 64, '\0');
    size_t size = output.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, page.size(),
                          reinterpret_cast<const uint8_t*>(page.data()), &size,
                          reinterpret_cast<uint8_t*>(output.data()));
    output.resize(size);
    return output;
  }();
  static const app_context::AssetEntry entries[] = {
      {"/index.html", {reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size()}}};
  static const app_context::EmbeddedAssets assets{entries, {}, {}};
  return assets;
}

void pump_until(const bool& done) {
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

//! Runs an async function body in the view and answers the text it returns (or the error's).
std::string run_script(WebKitWebView* view, const std::string& script) {
  struct Outcome {
    bool done = false;
    std::string text;
  } outcome;
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* outcome = static_cast<Outcome*>(data);
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          char* text = jsc_value_to_string(value);
          outcome->text = text;
          g_free(text);
          g_object_unref(value);
        } else {
          outcome->text = error != nullptr ? error->message : "failed";
          g_clear_error(&error);
        }
        outcome->done = true;
      },
      &outcome);
  pump_until(outcome.done);
  return outcome.text;
}

//! The page's call, as the front end makes it, and a loop of `calls` of `command` timed in the
//! page. Answers {seconds, bytes} (the bytes read as text).
std::string calls_script(const std::string& command, int calls) {
  return R"(
    const shell = window.__TESSALINE_IPC__ || {key: 'bare', label: 'main'};
    const call = (command) => fetch('/ipc/' + command, {method: 'POST', body: '{}', headers: {
      'Content-Type': 'application/json', 'X-Invoke-Key': shell.key, 'X-Window-Label': shell.label}})
      .then((answer) => answer.text());
    let bytes = 0;
    const start = performance.now();
    for (let index = 0; index < )" +
         std::to_string(calls) + R"(; ++index) bytes += (await call(')" + command + R"(')).length;
    return JSON.stringify({seconds: (performance.now() - start) / 1000, bytes});)";
}

//! Seconds of `calls` calls of `command` from the page of `view`, or a negative number.
double small_calls_seconds(WebKitWebView* view, const std::string& command, const char* what, int calls) {
  const std::string answer = run_script(view, calls_script(command, calls));
  auto figures = utils::Json::parse(answer, nullptr, false);
  if (figures.is_discarded() || !figures.contains("seconds")) {
    std::fprintf(stderr, "%s failed: %s\n", what, answer.c_str());
    return -1;
  }
  return figures["seconds"].get<double>();
}

//! MB/s of a page's big-call loop, or a negative number (said on stderr).
double big_calls_mb_per_s(WebKitWebView* view, const std::string& command, const char* what) {
  const std::string answer = run_script(view, calls_script(command, BIG_CALLS));
  auto figures = utils::Json::parse(answer, nullptr, false);
  if (figures.is_discarded() || !figures.contains("seconds")) {
    std::fprintf(stderr, "%s failed: %s\n", what, answer.c_str());
    return -1;
  }
  return figures["bytes"].get<double>() / 1e6 / figures["seconds"].get<double>();
}

//! The reference of the window transport: a bare web view of its own context, whose scheme answers
//! from memory, typed as ours are: the 10 MB, or a small answer for /ipc/small. Its window is drawn
//! as the program's is (the same size and place, the same drawing policy), so that neither side's
//! page is drawn otherwise than the other's.
class BareView {
 public:
  BareView(const std::string& big_json, const app_context::WindowConfig& config) {
    static const std::string* body = nullptr;
    body = &big_json;
    static const char PAGE[] = "<!doctype html><html><body>bare</body></html>";
    static const char SMALL[] = R"({"os":"linux"})";
    web_context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(
        web_context_, "barebench",
        [](WebKitURISchemeRequest* request, gpointer) {
          const std::string_view path = webkit_uri_scheme_request_get_path(request);
          std::string_view answer = *body;
          if (path == "/index.html") answer = PAGE;
          if (path == "/ipc/small") answer = SMALL;
          GInputStream* stream =
              g_memory_input_stream_new_from_data(answer.data(), static_cast<gssize>(answer.size()), nullptr);
          webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(answer.size()),
                                           path == "/index.html" ? "text/html" : "application/json");
          g_object_unref(stream);
        },
        nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "barebench");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "barebench");
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<gint>(config.width), static_cast<gint>(config.height));
    if (config.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    view_ = webkit_web_view_new_with_context(web_context_);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view_));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window_), view_);
    gtk_widget_show_all(window_);
    bool loaded = false;
    auto handler =
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                           if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                         }),
                         &loaded);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), "barebench://bench/index.html");
    pump_until(loaded);
    g_signal_handler_disconnect(view_, handler);
  }
  ~BareView() {
    gtk_widget_destroy(window_);
    g_object_unref(web_context_);
  }

  double mb_per_s() { return big_calls_mb_per_s(WEBKIT_WEB_VIEW(view_), "big", "bare window"); }
  double small_seconds(int calls) { return small_calls_seconds(WEBKIT_WEB_VIEW(view_), "small", "bare window", calls); }

 private:
  WebKitWebContext* web_context_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
};

double median(std::vector<double> values) {
  std::erase_if(values, [](double value) { return value < 0; });
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void bench_window(app::Dispatcher& dispatcher, const std::string& big_json, int rounds, bool small_only) {
  if (!shell::WindowShell::init_display(nullptr, nullptr)) {
    std::printf("window transport: no display (run under xvfb-run -a)\n");
    return;
  }
  char pattern[] = "/tmp/tessaline-bench-XXXXXX";
  std::filesystem::path root = mkdtemp(pattern);
  auto context = app_context::build_app_context(bench_page());
  shell::GtkPlatform platform;
  shell::Plugins plugins(platform, shell::AppDirs{root, root, root, root, root});
  shell::WindowShell::Options options;
  options.storage_dir = root / "storage";
  options.cache_dir = root / "cache";
  auto windows = std::make_shared<shell::WindowShell>(context, dispatcher, plugins, options);
  if (auto created = windows->create_window(context.main_window); !created) {
    std::fprintf(stderr, "%s\n", created.error().render().c_str());
    return;
  }
  auto* view = WEBKIT_WEB_VIEW(windows->web_view("main"));
  bool loaded = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                   }),
                   &loaded);
  windows->load_page("main");
  pump_until(loaded);

  // Timed in the page, as the front end's calls see it: fetch, the scheme, the dispatcher and back.
  // Every round runs each side back to back (the small calls in alternating slices), so a change in
  // the machine's load falls on both sides of each ratio.
  BareView bare(big_json, context.main_window);
  std::vector<double> small_ours, small_bare, small_ratios;
  std::vector<double> bare_speeds;
  std::vector<std::vector<double>> speeds(std::size(ANSWER_KINDS)), ratios(std::size(ANSWER_KINDS));
  for (int round = 0; round < rounds; ++round) {
    double small = 0;
    double bare_small = 0;
    for (int slice = 0; slice < SMALL_SLICES && small >= 0 && bare_small >= 0; ++slice) {
      auto ours_slice = [&] {
        const double seconds =
            small_calls_seconds(view, "get_platform_info", "window small call", SMALL_CALLS / SMALL_SLICES);
        small = seconds < 0 ? -1 : small + seconds;
      };
      auto bare_slice = [&] {
        const double seconds = bare.small_seconds(SMALL_CALLS / SMALL_SLICES);
        bare_small = seconds < 0 ? -1 : bare_small + seconds;
      };
      if ((round + slice) % 2 == 0) {
        ours_slice();
        bare_slice();
      } else {
        bare_slice();
        ours_slice();
      }
    }
    small_ours.push_back(small);
    small_bare.push_back(bare_small);
    small_ratios.push_back(small > 0 && bare_small > 0 ? small / bare_small : -1);
    std::printf("round %d: small call %.1f us, bare %.1f us (%.2fx);", round + 1, small / SMALL_CALLS * 1e6,
                bare_small / SMALL_CALLS * 1e6, small_ratios.back());
    if (small_only) {
      std::printf("\n");
      std::fflush(stdout);
      continue;
    }
    std::vector<double> ours;
    for (const auto& kind : ANSWER_KINDS) ours.push_back(big_calls_mb_per_s(view, kind.command, kind.label));
    const double reference = bare.mb_per_s();
    bare_speeds.push_back(reference);
    std::printf(" bare %.0f MB/s;", reference);
    for (std::size_t index = 0; index < ours.size(); ++index) {
      speeds[index].push_back(ours[index]);
      ratios[index].push_back(ours[index] > 0 && reference > 0 ? ours[index] / reference : -1);
      std::printf(" %s %.0f MB/s (%.2fx)", ANSWER_KINDS[index].command, ours[index], ratios[index].back());
    }
    std::printf("\n");
  }
  const auto [low, high] = std::minmax_element(small_ratios.begin(), small_ratios.end());
  std::printf(
      "window small call, %d calls a run, median of %d rounds: %.1f us per round trip; bare window %.1f us; "
      "%.2fx its time [%.2f-%.2f] (goal <= 1.0x)\n",
      SMALL_CALLS, rounds, median(small_ours) / SMALL_CALLS * 1e6, median(small_bare) / SMALL_CALLS * 1e6,
      median(small_ratios), *low, *high);
  if (!small_only) {
    std::printf(
        "window 10 MB answer, %d calls a run, median of %d rounds; bare window (its own scheme, from memory) "
        "%.0f MB/s\n",
        BIG_CALLS, rounds, median(bare_speeds));
    for (std::size_t index = 0; index < std::size(ANSWER_KINDS); ++index)
      std::printf("  %-32s %5.0f MB/s  %.2fx the bare window (goal >= 0.9x)\n", ANSWER_KINDS[index].label,
                  median(speeds[index]), median(ratios[index]));
  }
  windows.reset();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  // As the program sets up its allocator, which decides whether large answers reuse memory.
  utils::tune_allocator();
  // Xvfb has no GL.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : DEFAULT_ROUNDS;
  // "small": only the window's small call, for profiling it.
  const bool small_only = argc >= 3 && std::string_view(argv[2]) == "small";
  ipc::CommandTable table;
  table.add_sync("get_platform_info", [] { return utils::Json{{"os", "linux"}}; });
  const std::string big_text(10 * 1024 * 1024, 'x');
  const std::string big_json = utils::Json(big_text).dump();
  table.add_async("bench_value_answer", [&big_text] { return utils::Json(big_text); });
  table.add_async("bench_text_answer", [&big_json] { return ipc::JsonText{big_json}; });
  table.add_async("bench_streamed_answer", {"stream"}, [&big_json](ipc::AnswerStream stream) {
    std::string_view rest = big_json;
    while (rest.size() > PIECE_BYTES && stream.send(std::string(rest.substr(0, PIECE_BYTES))))
      rest.remove_prefix(PIECE_BYTES);
    return ipc::JsonText{std::string(rest)};
  });

  app::TaskRuntime runtime(8, 2);
  shell::Shell shell(runtime, nullptr);
  ipc::StateRegistry state;
  app::Dispatcher dispatcher(table, ipc::CommandEnv{state, shell}, runtime);
  auto context = app_context::build_app_context(app_context::embedded_assets());
  auto server = std::make_shared<shell::BrowserServer>(context, dispatcher);
  if (auto started = server->start(0); !started) {
    std::fprintf(stderr, "%s\n", started.error().render().c_str());
    return 1;
  }

  if (small_only) {
    server->stop();
    bench_window(dispatcher, big_json, rounds, true);
    return 0;
  }
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  auto host = "127.0.0.1:" + std::to_string(server->port());
  auto call = [&](const char* command) {
    http::request<http::string_body> request{http::verb::post, std::string("/ipc/") + command, 11};
    request.set(http::field::host, host);
    request.set(http::field::content_type, "application/json");
    request.set("X-Invoke-Key", server->invoke_key());
    request.body() = "{}";
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    http::read(stream, buffer, parser);
    return parser.get().body().size();
  };

  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  for (int index = 0; index < SMALL_CALLS; ++index) call("get_platform_info");
  double small_seconds = std::chrono::duration<double>(clock::now() - start).count();

  std::size_t bytes = 0;
  start = clock::now();
  for (int index = 0; index < BIG_CALLS; ++index) bytes += call("bench_value_answer");
  double big_seconds = std::chrono::duration<double>(clock::now() - start).count();

  report("browser mode", small_seconds, bytes, big_seconds);
  server->stop();

  bench_window(dispatcher, big_json, rounds, false);
  return 0;
}
