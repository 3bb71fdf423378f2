// execute_query of a large answer from a real InfluxDB 1.x through the window transport (a page in
// the real WebKitGTK view calling over the custom scheme), against curl fetching the raw JSON of the
// same statement in the same run. Needs a display:
//   ninja -C build execute_query_window && xvfb-run -a ./build/execute_query_window [points]
// Prints the best of three page-side times to the first byte and to the last (the answer checked
// whole), curl's best of the plain and of the chunked answer, the ratios and this process's peak
// resident memory (the program's back end and window run in it; WebKit renders in its own).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "app_context/app_context.hpp"
#include "database/influxdb/v1_driver.hpp"
#include "peers/influxdb1_peer.hpp"
#include "services/connections/connection_service.hpp"
#include "services/performance/performance_stats.hpp"
#include "services/query/query_history.hpp"
#include "services/settings/app_settings.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/plugin_test_support.hpp"
#include "shell/plugins.hpp"
#include "shell/shell.hpp"
#include "shell/window_shell.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "utils/encryption.hpp"

using namespace tessaline;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

namespace {

constexpr const char* DB = "bench_window";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

//! Runs `body` (statements of an async function) in the page; its value as JSON text.
std::string run_js(WebKitWebView* view, const std::string& body) {
  struct Outcome {
    bool done = false;
    std::string text;
  } outcome;
  std::string function = "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(
      view, function.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* outcome = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          outcome->text = error != nullptr ? error->message : "failed";
          g_clear_error(&error);
        } else {
          char* text = jsc_value_to_string(value);
          outcome->text = text;
          g_free(text);
          g_object_unref(value);
        }
        outcome->done = true;
      },
      &outcome);
  pump_until([&] { return outcome.done; }, std::chrono::seconds(600));
  return outcome.text;
}

//! Keeps the answer of one direct call (the set-up calls, not timed).
class PromiseResponder final : public ipc::Responder {
 public:
  void resolve(std::string json_text) override { answer.set_value({true, std::move(json_text)}); }
  void reject(std::string error_text) override { answer.set_value({false, std::move(error_text)}); }
  std::promise<std::pair<bool, std::string>> answer;
};

double peak_memory_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t points = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
  tessaline::testing::TempAppDirs temp;
  setenv("XDG_CONFIG_HOME", (temp.root / "config").c_str(), 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  if (!shell::WindowShell::init_display(nullptr, nullptr)) return std::fprintf(stderr, "no display\n"), 1;
  const auto& peer = tessaline::testing::influxdb1_peer(false);
  if (!peer) return std::fprintf(stderr, "no InfluxDB 1.x server (is /usr/bin/influxd installed?)\n"), 1;

  utils::ConnectionConfig config;
  config.id = "bench";
  config.name = "bench";
  config.host = "127.0.0.1";
  config.port = peer->port;
  config.timeout = 600;
  config.query_timeout = 600;
  config.version = "1.8";
  auto driver = database::influxdb::make_v1_driver(config);
  if (!driver) return std::fprintf(stderr, "%s\n", driver.error().render().c_str()), 1;
  (void)(*driver)->drop_database(DB);
  (void)(*driver)->create_database(DB);
  for (std::size_t first = 0; first < points; first += 20'000) {
    std::string lines;
    for (std::size_t index = first; index < std::min(points, first + 20'000); ++index)
      lines += fmt::format("cpu,host=h{} usage={},count={}i {}\n", index % 10, (index % 1000) / 7.0, index,
                           1'600'000'000'000'000'000ull + index * 1'000'000ull);
    if (auto written = (*driver)->write(lines, {DB, std::nullopt}); !written)
      return std::fprintf(stderr, "%s\n", written.error().render().c_str()), 1;
  }

  app::TaskRuntime runtime(4, 2);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  shell::Shell events(runtime, loop);
  ipc::StateRegistry state;
  app::Dispatcher dispatcher(app::command_table(), ipc::CommandEnv{state, events}, runtime);
  auto key = utils::secret_key_from_environment();
  auto encryption = std::make_shared<const utils::EncryptionService>(utils::EncryptionService::create(*key).value());
  state.manage(services::ConnectionService::create(encryption));
  state.manage(std::make_shared<services::settings::SettingsStorage>(services::settings::default_app_settings()));
  state.manage(std::make_shared<services::PerformanceStats>());
  state.manage(std::make_shared<services::query::QueryHistoryStorage>());
  for (auto [command, args] :
       {std::pair{"create_connection", Json{{"config", Json::parse(utils::to_json_text(config))}}},
        std::pair{"connect_to_database", Json{{"connectionId", "bench"}}}}) {
    auto responder = std::make_shared<PromiseResponder>();
    auto answered = responder->answer.get_future();
    ipc::Call direct;
    direct.command = command;
    direct.args = args;
    direct.window_label = "main";
    direct.responder = responder;
    dispatcher.submit(std::move(direct));
    auto [resolved, text] = answered.get();
    if (!resolved) return std::fprintf(stderr, "%s: %s\n", command, text.c_str()), 1;
  }

  auto context = app_context::build_app_context(app_context::embedded_assets());
  shell::GtkPlatform platform;
  shell::Plugins plugins(platform, temp.dirs);
  shell::WindowShell::Options options;
  options.storage_dir = temp.dirs.data / "webview";
  options.cache_dir = temp.dirs.cache / "webview";
  options.run_blocking = [&runtime](std::function<void()> task) { runtime.spawn_blocking(std::move(task)); };
  auto windows = std::make_shared<shell::WindowShell>(context, dispatcher, plugins, std::move(options));
  events.add_event_target(windows);
  if (auto created = windows->create_window(context.main_window); !created)
    return std::fprintf(stderr, "window: %s\n", created.error().render().c_str()), 1;
  auto* view = WEBKIT_WEB_VIEW(windows->web_view("main"));
  bool loaded = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                   }),
                   &loaded);
  windows->load_page("main");
  if (!pump_until([&] { return loaded; }, std::chrono::seconds(60))) return std::fprintf(stderr, "no page\n"), 1;

  const std::string call = fmt::format(R"(
    const shell = window.__TESSALINE_IPC__;
    const started = performance.now();
    const answer = await fetch('/ipc/execute_query', {{method: 'POST',
      headers: {{'Content-Type': 'application/json', 'X-Invoke-Key': shell.key, 'X-Window-Label': shell.label}},
      body: JSON.stringify({{request: {{connectionId: 'bench', database: '{}', query: 'SELECT * FROM cpu'}}}})}});
    const reader = answer.body.getReader();
    const decoder = new TextDecoder();
    let firstByte = null;
    let text = '';
    for (;;) {{
      const {{done, value}} = await reader.read();
      if (done) break;
      firstByte ??= (performance.now() - started) / 1000;
      text += decoder.decode(value, {{stream: true}});
    }}
    text += decoder.decode();
    const rows = JSON.parse(text).results[0].series[0].values.length;
    return {{status: answer.status, seconds: (performance.now() - started) / 1000, firstByte, rows,
             streamed: answer.headers.get('X-Ipc-Streamed') === '1', length: text.length}};)",
                                       DB);
  double best_window = 1e9, best_first = 1e9, best_curl = 1e9, best_chunked = 1e9;
  std::size_t length = 0;
  bool streamed = false;
  for (int round = 0; round < 3; ++round) {
    auto outcome = Json::parse(run_js(view, call), nullptr, false);
    if (outcome.is_discarded() || outcome.value("status", 0) != 200 || outcome.value("rows", 0u) != points)
      return std::fprintf(stderr, "execute_query in the page failed: %s\n", outcome.dump().c_str()), 1;
    best_window = std::min(best_window, outcome["seconds"].get<double>());
    best_first = std::min(best_first, outcome["firstByte"].get<double>());
    streamed = outcome["streamed"].get<bool>();
    length = outcome["length"].get<std::size_t>();
    for (bool chunked : {false, true}) {
      auto start = Clock::now();
      std::string curl = fmt::format(
          "curl -s -o /dev/null -G --data-urlencode 'q=SELECT * FROM cpu' --data-urlencode 'db={}' {} "
          "http://127.0.0.1:{}/query",
          DB, chunked ? "--data-urlencode chunked=true --data-urlencode chunk_size=10000" : "", peer->port);
      if (std::system(curl.c_str()) != 0) return std::fprintf(stderr, "curl failed\n"), 1;
      (chunked ? best_chunked : best_curl) = std::min(chunked ? best_chunked : best_curl, seconds_since(start));
    }
  }
  // The same answer as the page shows it: read in the answer worker while it arrives.
  const std::string in_worker = fmt::format(R"(
    let url = null;
    // The worker is named in the page's entry script or in a chunk it preloads.
    for (const script of document.querySelectorAll('script[src], link[rel="modulepreload"][href]')) {{
      const found = /\/assets\/answerWorker-[\w-]+\.js/.exec(await (await fetch(script.src ?? script.href)).text());
      if (found) url = found[0];
    }}
    if (!url) return {{status: 0, error: 'no answer worker in the page'}};
    const worker = new Worker(url, {{type: 'module'}});
    const started = performance.now();
    let firstRows = null;
    const read = new Promise((resolve) => {{
      worker.onmessage = (event) => {{
        if (event.data.kind === 'partial') firstRows ??= (performance.now() - started) / 1000;
        if (event.data.kind === 'done' || event.data.kind === 'failed') resolve(event.data);
      }};
      worker.onerror = (event) => resolve({{kind: 'error', error: event.message}});
    }});
    const shell = window.__TESSALINE_IPC__;
    const answer = await fetch('/ipc/execute_query', {{method: 'POST',
      headers: {{'Content-Type': 'application/json', 'X-Invoke-Key': shell.key, 'X-Window-Label': shell.label}},
      body: JSON.stringify({{request: {{connectionId: 'bench', database: '{}', query: 'SELECT * FROM cpu'}}}})}});
    const reader = answer.body.getReader();
    for (;;) {{
      const {{done, value}} = await reader.read();
      if (done) break;
      const piece = value.byteOffset === 0 && value.byteLength === value.buffer.byteLength ? value.buffer : value.slice().buffer;
      worker.postMessage({{kind: 'piece', piece}}, [piece]);
    }}
    worker.postMessage({{kind: 'end'}});
    const result = await read;
    worker.terminate();
    return {{status: answer.status, kind: result.kind, error: result.error ?? null, firstRows,
             seconds: (performance.now() - started) / 1000, rows: result.stored?.table?.rowCount ?? 0}};)",
                                            DB);
  double best_worker = 1e9, best_worker_first = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto outcome = Json::parse(run_js(view, in_worker), nullptr, false);
    if (outcome.is_discarded() || outcome.value("kind", "") != "done" || outcome.value("rows", 0u) != points)
      return std::fprintf(stderr, "the answer worker failed: %s\n", outcome.dump().c_str()), 1;
    best_worker = std::min(best_worker, outcome["seconds"].get<double>());
    if (outcome["firstRows"].is_number())
      best_worker_first = std::min(best_worker_first, outcome["firstRows"].get<double>());
  }
  std::printf("points:                           %zu\n", points);
  std::printf("answer size:                      %.1f MB (characters)\n", length / 1e6);
  std::printf("answer streamed:                  %s\n", streamed ? "yes" : "no");
  std::printf("first byte in the window:         %.3f s (best of 3)\n", best_first);
  std::printf("execute_query in the window:      %.3f s (best of 3, the text read whole)\n", best_window);
  std::printf("curl raw JSON:                    %.3f s (best of 3)\n", best_curl);
  std::printf("curl chunked JSON:                %.3f s (best of 3)\n", best_chunked);
  std::printf("ratio window/curl:                %.2f\n", best_window / best_curl);
  std::printf("ratio window/curl chunked:        %.2f\n", best_window / best_chunked);
  std::printf("first rows in the answer worker:  %.3f s (best of 3)\n", best_worker_first);
  std::printf("all rows in the answer worker:    %.3f s (best of 3, the page's table built)\n", best_worker);
  std::printf("ratio worker/curl:                %.2f first rows, %.2f all rows\n", best_worker_first / best_curl,
              best_worker / best_curl);
  std::printf("back end peak memory (VmHWM):     %.0f MB\n", peak_memory_mb());
  (void)(*driver)->drop_database(DB);
  windows.reset();
  g_main_loop_unref(loop);
  std::fflush(stdout);
  std::_Exit(0);
}
