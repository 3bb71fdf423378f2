// Cold start of the program's window against a bare GTK+WebKitGTK window with a static page. Every
// start is a new process of this bench with a fresh, empty HOME: "program" runs the window as the
// program does (window shell, set-up, command table, the embedded page), "bare" a plain window
// and web view loading one heading. The time runs from fork() to the content painted: for the
// program the workbench with its toolbar, the explorer and the tab strip, as the frame the page
// draws before its script has run or as its script draws it; for the bare window its heading;
// both then wait for two frames. The program's time to the workbench ready (drawn by its script)
// follows. After a few idle seconds the PSS of the process and of every process under it (the web
// and network processes) is summed; the processor time they spent until ready is read then, a
// figure a loaded machine hardly moves. Also prints the first
// screen's script (the page's entry and preloaded chunks, gzipped at level 9). Each round starts
// every series once, in turn, and each ratio is the median of the rounds' own, with their range.
// The program draws in software; the like-with-like reference is the bare window drawing in
// software too. TESSALINE_COLD_POLICIES=1 adds the bare window with WebKit's defaults and the
// program under each hardware-acceleration policy, to show what the choice costs.
// TESSALINE_COLD_FLOORS=1 adds the floor any page of ours pays, each drawn in the bare window
// with the same policy and served from the program's scheme (secure, CORS-enabled) on a page of
// its own: a static heading; the page's own React and ReactDOM rendering one heading (the
// floor page that `npm run build:bench-floor` builds); and the product's first-screen script,
// from the program's own asset table, evaluated with no root to render into, then a heading.
// TESSALINE_COLD_SNAPSHOT=FILE.png saves what the program's window shows once ready (the
// window's look, to compare two builds pixel for pixel); TESSALINE_COLD_FRAME_SNAPSHOT=FILE.png
// what the screen shows of it at the content's paint, before its script has drawn the workbench.
// TESSALINE_COLD_TIMING=1 prints, for each start, the shell's steps up to the navigation's start
// (ms after the process), the page's own timing (navigation, fetches, its start-up's marks,
// paints) and the times the window's main loop was held up for more than 8 ms before the content
// was painted (the scheme's requests and the commands are answered there) on stderr.
// Run: ninja -C build cold_start && xvfb-run -a -s "-screen 0 1920x1080x24" build/cold_start [rounds]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "app_context/assets.hpp"
#include "window/page_window.hpp"
#include "support/source_dir.hpp"

using namespace tessaline;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int DEFAULT_ROUNDS = 5;
constexpr auto IDLE = std::chrono::seconds(6);
// The child reports on a descriptor of its own: the program's set-up writes to stdout.
constexpr int REPORT_FD = 3;

const char* const WORKBENCH_PAINTED =
    "document.documentElement.dataset.appState === 'ready' && "
    "document.querySelector('[data-testid=\"workbench\"]') !== null && "
    "document.querySelector('[data-testid=\"database-explorer\"]') !== null && "
    "document.querySelector('[data-testid=\"tab-bar\"]') !== null";
// The workbench's frame that the page draws before its script has run, once the engine says it
// painted content (it runs the page's frames before its first paint too), or the workbench itself.
const std::string WORKBENCH_FRAME_PAINTED =
    std::string(
        "(document.querySelector('[data-first-screen-frame]') !== null && "
        "performance.getEntriesByName('first-contentful-paint').length > 0) || (") +
    WORKBENCH_PAINTED + ")";
const char* const BARE_PAINTED = "document.querySelector('h1') !== null";
const char* const BARE_PAGE = "<!doctype html><html><body><h1>Tessaline</h1></body></html>";

std::optional<WebKitHardwareAccelerationPolicy> policy_named(const std::string& name) {
  if (name == "never") return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  if (name == "on-demand") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
  if (name == "always") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  return std::nullopt;
}

// The floors' pages: one static heading, and the product's first-screen script evaluated with no
// root (its entry mounts nothing then) before a heading is added.
const char* const FLOOR_PAGE = "/floor.html";
const fs::path FLOOR_REACT_DIST = fs::path(TESSALINE_SOURCE_DIR) / "frontend/dist-bench-floor";

//! The product's page with its first-screen script and no root: its module preloads, then its
//! module scripts imported in order before the heading is added.
std::string script_floor_page() {
  auto index = app_context::serve_asset(app_context::embedded_assets(), "/index.html", "");
  if (!index) return {};
  static const std::regex preload(R"re(<link rel="modulepreload"[^>]*>)re");
  static const std::regex entry(R"re(<script type="module"[^>]*src="(/assets/js/[^"]+\.js)")re");
  std::string head;
  for (std::sregex_iterator at(index->body.begin(), index->body.end(), preload), end; at != end; ++at)
    head += at->str();
  std::string imports;
  for (std::sregex_iterator at(index->body.begin(), index->body.end(), entry), end; at != end; ++at)
    imports += "import '" + (*at)[1].str() + "'; ";
  if (imports.empty()) return {};
  return "<!doctype html><html><head><meta charset=\"UTF-8\">" + head + "</head><body><script type=\"module\">" +
         imports +
         "const heading = document.createElement('h1'); heading.textContent = 'Tessaline'; "
         "document.body.append(heading);</script></body></html>";
}

//! Answers the floor pages' requests on the default context, under the program's scheme.
void serve_floor(const std::string& kind) {
  static std::string floor_kind;
  floor_kind = kind;
  auto* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(
      context, "tessaline",
      [](WebKitURISchemeRequest* request, gpointer) {
        const std::string path = webkit_uri_scheme_request_get_path(request);
        std::optional<std::pair<std::string, std::string>> answer;  // body, type
        if (path == FLOOR_PAGE && floor_kind == "floor-static") {
          answer.emplace(BARE_PAGE, "text/html");
        } else if (path == FLOOR_PAGE && floor_kind == "floor-script") {
          answer.emplace(script_floor_page(), "text/html");
        } else if (floor_kind == "floor-script") {
          if (auto served = app_context::serve_asset(app_context::embedded_assets(), path, "");
              served && served->key == path)
            answer.emplace(std::move(served->body), served->content_type);
        } else if (floor_kind == "floor-react" && path.find("..") == std::string::npos) {
          std::ifstream in(FLOOR_REACT_DIST / path.substr(1), std::ios::binary);
          if (in)
            answer.emplace(std::string((std::istreambuf_iterator<char>(in)), {}), app_context::content_type_for(path));
        }
        if (!answer || answer->first.empty()) {
          GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
          return;
        }
        auto* body = new std::string(std::move(answer->first));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        webkit_uri_scheme_request_finish(request, stream, -1, answer->second.c_str());
        g_object_unref(stream);
      },
      nullptr, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tessaline");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tessaline");
}

//! Polls `condition` in `view` every 10 ms, then waits for two frames; false at the deadline.
bool wait_painted(WebKitWebView* view, const std::string& condition) {
  auto deadline = clock_type::now() + std::chrono::seconds(60);
  while (clock_type::now() < deadline) {
    auto call = testing::call_page_function(view, "try { return !!(" + condition + "); } catch { return false; }");
    testing::pump_main_until([&] { return call->done; }, std::chrono::seconds(10));
    if (call->done && call->text == "true") {
      auto frames =
          testing::call_page_function(view,
                                      "performance.mark('bench: condition held');"
                                      "await new Promise((done) => requestAnimationFrame(() => {"
                                      "  performance.mark('bench: frame 1');"
                                      "  requestAnimationFrame(() => { performance.mark('bench: frame 2'); done(); });"
                                      "}));");
      testing::pump_main_until([&] { return frames->done; }, std::chrono::seconds(10));
      return true;
    }
    testing::pump_main_until([] { return false; }, std::chrono::milliseconds(10));
  }
  return false;
}

//! Saves what the display shows of `window` now, as a PNG: the screen's pixels, not a rendering
//! asked of the web process, which may be busy running the page's script.
void save_screen(GtkWidget* window, const char* path) {
  GdkWindow* shown = gtk_widget_get_window(window);
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(shown, 0, 0, gdk_window_get_width(shown), gdk_window_get_height(shown));
  if (pixels == nullptr) return;
  gdk_pixbuf_save(pixels, path, "png", nullptr, nullptr);
  g_object_unref(pixels);
}

// Wall-clock ms, as the page's time origin.
double process_started_ms = 0;
double painted_ms = 0;

double wall_clock_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The shell's own steps before the page's navigation: name and wall-clock ms.
std::vector<std::pair<std::string, double>> shell_steps;

void note_step(const char* name) { shell_steps.emplace_back(name, wall_clock_ms()); }

//! Says "painted MS" (wall-clock ms): where `by_first_paint` holds in the page, the time of its first
//! contentful paint, which the engine reports when it has painted (the frame the page draws before
//! its script runs is painted while the script runs, the page's frames waiting); otherwise now.
bool report_paint(WebKitWebView* view, const std::string& by_first_paint) {
  auto call = testing::call_page_function(view,
                                          "const paint = performance.getEntriesByName('first-contentful-paint')[0];"
                                          "return String(paint && (" +
                                              by_first_paint + ") ? performance.timeOrigin + paint.startTime : -1);");
  testing::pump_main_until([&] { return call->done; }, std::chrono::seconds(10));
  double at = call->done ? std::atof(call->text.c_str()) : -1;
  if (at <= 0) at = wall_clock_ms();
  const std::string said = "painted " + std::to_string(at) + "\n";
  return write(REPORT_FD, said.data(), said.size()) >= 0;
}

// The main loop's hold-ups before the content was painted: start (ms after the process) and length.
constexpr double STALL_MS = 8;
std::vector<std::pair<double, double>> loop_stalls;
double last_tick_ms = 0;

//! Ticks every millisecond on the main loop and notes each tick that came late.
void watch_main_loop() {
  last_tick_ms = wall_clock_ms();
  g_timeout_add(
      1,
      [](gpointer) -> gboolean {
        const double now = wall_clock_ms();
        if (painted_ms > 0) return G_SOURCE_REMOVE;
        if (now - last_tick_ms > STALL_MS)
          loop_stalls.emplace_back(last_tick_ms - process_started_ms, now - last_tick_ms);
        last_tick_ms = now;
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}

void print_loop_stalls() {
  std::fprintf(stderr, "  main loop held up > %.0f ms before the paint (ms after the process +length):", STALL_MS);
  for (const auto& [at, length] : loop_stalls) std::fprintf(stderr, " %.0f+%.0f", at, length);
  std::fprintf(stderr, "\n--\n");
}

//! The page's own timing (navigation, fetches, marks, paints; ms from navigation start) on stderr.
void print_page_timing(WebKitWebView* view, const std::string& label) {
  auto call = testing::call_page_function(
      view,
      "const nav = performance.getEntriesByType('navigation')[0];"
      "const rows = [];"
      "if (nav) for (const key of ['responseEnd', 'domInteractive', 'domContentLoadedEventEnd', 'loadEventEnd'])"
      "  rows.push([Math.round(nav[key]), key]);"
      "for (const entry of performance.getEntriesByType('resource'))"
      "  rows.push([Math.round(entry.startTime), Math.round(entry.responseEnd), entry.name.replace(/^.*\\/\\/[^/]+/, "
      "'')]);"
      "for (const entry of performance.getEntriesByType('measure'))"
      "  rows.push([Math.round(entry.startTime), Math.round(entry.startTime + entry.duration), entry.name]);"
      "for (const entry of [...performance.getEntriesByType('mark'), ...performance.getEntriesByType('paint')])"
      "  rows.push([Math.round(entry.startTime), entry.name]);"
      "rows.sort((a, b) => a[0] - b[0]);"
      "rows.unshift([Math.round(performance.timeOrigin), 'time origin']);"
      "return JSON.stringify(rows.map((row) => row.join(' ')));");
  testing::pump_main_until([&] { return call->done; }, std::chrono::seconds(10));
  auto entries = nlohmann::json::parse(call->text, nullptr, false);
  if (!entries.is_array()) return;
  if (!entries.empty() && entries[0].is_string()) {
    // The navigation's start, from this process's start.
    const double origin = std::stod(entries[0].get<std::string>());
    std::fprintf(stderr, "%s: navigation started %.0f ms after the process, content painted %.0f ms after it\n",
                 label.c_str(), origin - process_started_ms, painted_ms - origin);
    std::fprintf(stderr, "  shell, ms after the process:");
    for (const auto& [name, at] : shell_steps) std::fprintf(stderr, " %s %.0f;", name.c_str(), at - process_started_ms);
    std::fprintf(stderr, " navigation %.0f\n", origin - process_started_ms);
    entries.erase(entries.begin());
  }
  for (const auto& row : entries)
    std::fprintf(stderr, "  %s\n", row.is_string() ? row.get<std::string>().c_str() : row.dump().c_str());
}

//! The child: opens its window, says "painted" on stdout and stays idle until it is ended.
int run_child(const std::string& kind, const std::string& policy_name) {
  process_started_ms = wall_clock_ms();
  if (!testing::PageWindow::init_display(true)) return 2;
  note_step("display ready");
  const bool timing = std::getenv("TESSALINE_COLD_TIMING") != nullptr;
  if (timing) watch_main_loop();
  auto policy = policy_named(policy_name);
  auto set_policy = [&](WebKitWebView* view) {
    if (policy) webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), *policy);
  };
  bool painted = false;
  std::unique_ptr<testing::PageWindow> program;
  WebKitWebView* shown = nullptr;
  if (kind == "program") {
    program = std::make_unique<testing::PageWindow>(app_context::embedded_assets());
    note_step("shell made");
    program->before_load = set_policy;
    program->on_step = note_step;
    if (!program->open_with_setup()) return 3;
    shown = program->view();
    painted = wait_painted(shown, WORKBENCH_FRAME_PAINTED);
    if (painted && !report_paint(shown, "document.querySelector('[data-first-screen-frame]') !== null")) return 4;
    if (const char* snapshot = std::getenv("TESSALINE_COLD_FRAME_SNAPSHOT"); painted && snapshot != nullptr)
      save_screen(gtk_widget_get_toplevel(GTK_WIDGET(shown)), snapshot);
    painted = painted && wait_painted(shown, WORKBENCH_PAINTED);
  } else {
    const bool floor = kind.starts_with("floor-");
    if (floor) serve_floor(kind);
    const auto& config = app_context::build_app_context(app_context::embedded_assets()).main_window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width), static_cast<int>(config.height));
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    set_policy(view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    note_step("view made");
    if (floor)
      webkit_web_view_load_uri(view, (std::string("tessaline://localhost") + FLOOR_PAGE).c_str());
    else
      webkit_web_view_load_html(view, BARE_PAGE, "tessaline://localhost/");
    note_step("page load asked for");
    gtk_widget_show_all(window);
    shown = view;
    painted = wait_painted(view, BARE_PAINTED);
    if (painted && !report_paint(view, "true")) return 4;
  }
  painted_ms = wall_clock_ms();
  // The bare window is ready once painted.
  const std::string_view said = painted ? "ready\n" : "failed\n";
  if (write(REPORT_FD, said.data(), said.size()) < 0) return 4;
  // After the report, so that the time measured does not include it.
  if (const char* snapshot = std::getenv("TESSALINE_COLD_SNAPSHOT"); painted && program && snapshot != nullptr) {
    // The loading screen's fade-out ends 400 ms after the workbench is shown.
    testing::pump_main_until([] { return false; }, std::chrono::milliseconds(1500));
    program->wait_for_paint();
    program->snapshot(snapshot);
  }
  if (painted && timing) {
    print_page_timing(shown, kind + (policy_name.empty() ? "" : ", policy " + policy_name));
    print_loop_stalls();
  }
  testing::pump_main_until([] { return false; }, std::chrono::hours(1));
  return 0;
}

struct Start {
  double painted_ms = -1;
  double ready_ms = -1;  // the program's workbench drawn by its script; the bare window's paint
  double pss_mib = -1;
  std::string breakdown;   // each process's share, "name MiB"
  double cpu_ms = -1;      // processor time until ready, all processes
  double web_cpu_ms = -1;  // the same, the web process alone
};

//! The processes whose parent chain leads to `root`, `root` included.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> tree{root};
  for (size_t at = 0; at < tree.size(); ++at)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[at]) tree.push_back(pid);
  return tree;
}

//! The PSS of `root` and the processes under it, summed, with each one's share.
void measure_pss(pid_t root, Start& start) {
  long total = 0;
  for (pid_t pid : process_tree(root)) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream rollup(folder + "/smaps_rollup");
    std::string line;
    long kib = 0;
    while (std::getline(rollup, line))
      if (line.rfind("Pss:", 0) == 0) kib = std::stol(line.substr(4));
    std::ifstream comm(folder + "/comm");
    std::string name;
    std::getline(comm, name);
    total += kib;
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.0f", start.breakdown.empty() ? "" : ", ",
                  pid == root ? "main" : name.c_str(), static_cast<double>(kib) / 1024.0);
    start.breakdown += part;
  }
  start.pss_mib = static_cast<double>(total) / 1024.0;
}

//! Processor time (user and system, every thread) of `root` and the processes under it so far,
//! and of the web process among them: unlike the wall clock it hardly moves with the machine's load.
void measure_cpu(pid_t root, Start& start) {
  static const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0, web = 0;
  for (pid_t pid : process_tree(root)) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // After the name: state, then fields 4 to 13, then utime and stime.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    for (int skip = 0; skip < 11; ++skip) rest >> field;
    unsigned long long user = 0, system = 0;
    rest >> user >> system;
    const double ms = static_cast<double>(user + system) * tick_ms;
    total += ms;
    if (text.compare(open + 1, 15, "WebKitWebProces") == 0) web += ms;
  }
  start.cpu_ms = total;
  start.web_cpu_ms = web;
}

//! One start in a new process with a fresh HOME; PSS after the idle time when `measure_memory`.
Start start_once(const std::string& self, const std::string& kind, const std::string& policy, bool measure_memory) {
  char pattern[] = "/tmp/tessaline-cold-XXXXXX";
  fs::path home = mkdtemp(pattern);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  auto started = clock_type::now();
  const double started_wall_ms = wall_clock_ms();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    close(pipe_ends[0]);
    dup2(pipe_ends[1], REPORT_FD);
    if (int quiet = open("/dev/null", O_WRONLY); quiet >= 0) dup2(quiet, STDOUT_FILENO);
    for (const auto& [variable, folder] :
         {std::pair{"HOME", ""}, std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
          std::pair{"XDG_CACHE_HOME", ".cache"}}) {
      fs::create_directories(home / folder);
      setenv(variable, (home / folder).c_str(), 1);
    }
    execl(self.c_str(), self.c_str(), "--child", kind.c_str(), policy.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  Start result;
  FILE* from_child = fdopen(pipe_ends[0], "r");
  char line[64] = {};
  auto since_start = [&] { return std::chrono::duration<double, std::milli>(clock_type::now() - started).count(); };
  if (std::fgets(line, sizeof line, from_child) != nullptr && std::string_view(line).starts_with("painted "))
    result.painted_ms = std::atof(line + 8) - started_wall_ms;
  if (result.painted_ms > 0 && std::fgets(line, sizeof line, from_child) != nullptr && std::string(line) == "ready\n") {
    result.ready_ms = since_start();
    measure_cpu(child, result);
    if (measure_memory) {
      std::this_thread::sleep_for(IDLE);
      measure_pss(child, result);
    }
  }
  kill(-child, SIGTERM);
  waitpid(child, nullptr, 0);
  // The web and network processes end after the child: the next start must not share the machine
  // with their exit.
  for (auto deadline = clock_type::now() + std::chrono::seconds(10);
       kill(-child, 0) == 0 && clock_type::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::fclose(from_child);
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return result;
}

double median(std::vector<double> values) {
  std::erase_if(values, [](double value) { return value < 0; });
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

size_t gzipped_size(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
  GInputStream* source = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  GInputStream* gzipped = g_converter_input_stream_new(source, G_CONVERTER(compressor));
  size_t total = 0;
  char buffer[65536];
  gssize got;
  while ((got = g_input_stream_read(gzipped, buffer, sizeof buffer, nullptr, nullptr)) > 0)
    total += static_cast<size_t>(got);
  g_object_unref(gzipped);
  g_object_unref(source);
  g_object_unref(compressor);
  return total;
}

//! The scripts the page loads before anything else: its module scripts and module preloads.
void print_first_screen_script() {
  const fs::path dist = fs::path(TESSALINE_SOURCE_DIR) / "frontend/dist";
  std::ifstream in(dist / "index.html");
  std::string html((std::istreambuf_iterator<char>(in)), {});
  if (html.empty()) {
    std::printf("first-screen script: no frontend/dist (build the front end first)\n");
    return;
  }
  // The loader's "page-entry" names the entry it imports.
  static const std::regex script(R"re(<(?:script|link|meta)[^>]*(?:src|href|content)="/(assets/js/[^"]+\.js)")re");
  size_t raw = 0, gzipped = 0;
  for (std::sregex_iterator at(html.begin(), html.end(), script), end; at != end; ++at) {
    raw += fs::file_size(dist / (*at)[1].str());
    gzipped += gzipped_size(dist / (*at)[1].str());
  }
  size_t all = 0;
  for (const auto& entry : fs::directory_iterator(dist / "assets/js")) all += entry.file_size();
  std::printf(
      "first-screen script: %.1f KiB gzipped (%.0f KiB raw; goal <= 300 KiB gzipped); all scripts %.0f KiB raw\n",
      static_cast<double>(gzipped) / 1024, static_cast<double>(raw) / 1024, static_cast<double>(all) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") return run_child(argv[2], argc >= 4 ? argv[3] : "");
  print_first_screen_script();
  if (!testing::display_present()) {
    std::printf("cold start: no display (run under xvfb-run -a)\n");
    return 0;
  }
  const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : DEFAULT_ROUNDS;
  const std::string self = fs::canonical("/proc/self/exe");
  // One start of each first, so that every measured start finds the libraries in the page cache.
  start_once(self, "bare", "never", false);
  start_once(self, "program", "", false);
  // The program as it is set up (it draws in software) beside the bare window drawing the same
  // way; on request also the bare window with WebKit's defaults and the program under each policy.
  // Every round starts each series once, so that a change in the machine's load falls on both
  // sides of each round's ratios.
  struct Series {
    const char* label;
    std::string kind;
    std::string policy;
    bool memory;
    std::vector<Start> starts;
  };
  std::vector<Series> series{{"bare window, software drawing", "bare", "never", true, {}},
                             {"program window (its own policy)", "program", "", true, {}}};
  if (const char* policies = std::getenv("TESSALINE_COLD_POLICIES"); policies != nullptr && *policies == '1') {
    series.push_back({"bare window, WebKit's defaults", "bare", "", true, {}});
    series.push_back({"program, policy on-demand", "program", "on-demand", false, {}});
    series.push_back({"program, policy always", "program", "always", false, {}});
  }
  if (const char* floors = std::getenv("TESSALINE_COLD_FLOORS"); floors != nullptr && *floors == '1') {
    if (!fs::exists(FLOOR_REACT_DIST / "floor.html")) {
      std::printf("cold start: no frontend/dist-bench-floor (npm run build:bench-floor first)\n");
      return 1;
    }
    series.push_back({"floor: static heading, scheme", "floor-static", "never", true, {}});
    series.push_back({"floor: React, one heading", "floor-react", "never", true, {}});
    series.push_back({"floor: first-screen script", "floor-script", "never", true, {}});
  }
  for (int round = 0; round < rounds; ++round) {
    for (auto& entry : series) entry.starts.push_back(start_once(self, entry.kind, entry.policy, entry.memory));
    std::printf("round %d:", round + 1);
    for (const auto& entry : series)
      std::printf(" %s %.0f ms (ready %.0f ms);", entry.label, entry.starts.back().painted_ms,
                  entry.starts.back().ready_ms);
    std::printf("\n");
    std::fflush(stdout);
  }
  auto median_of = [](const std::vector<Start>& starts, double Start::*field) {
    std::vector<double> values;
    for (const auto& start : starts) values.push_back(start.*field);
    return median(values);
  };
  //! Each round's ratio of `entry` to the reference series: median and range, as "1.23x [1.01-1.50]".
  auto paired_ratio = [&](const Series& entry, const Series& reference, double Start::*field) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
      const double value = entry.starts[round].*field, base = reference.starts[round].*field;
      if (value > 0 && base > 0) ratios.push_back(value / base);
    }
    if (ratios.empty()) return std::string("-");
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2fx [%.2f-%.2f]", median(ratios), *low, *high);
    return std::string(text);
  };
  const Series& reference = series[0];
  std::printf(
      "time to content painted, fresh HOME, median of %d starts, and each round's ratio to the bare window drawing in "
      "software (median [range]; goal <= 1.3x):\n",
      rounds);
  for (const auto& entry : series)
    std::printf("  %-34s %6.0f ms  %s\n", entry.label, median_of(entry.starts, &Start::painted_ms),
                paired_ratio(entry, reference, &Start::painted_ms).c_str());
  std::printf(
      "time to the workbench ready (drawn by its script, the start-up's answers in), median and each round's ratio to "
      "the bare window's paint:\n");
  for (const auto& entry : series)
    std::printf("  %-34s %6.0f ms  %s\n", entry.label, median_of(entry.starts, &Start::ready_ms),
                paired_ratio(entry, reference, &Start::ready_ms).c_str());
  std::printf(
      "processor time until the workbench is ready, the process and every process under it, and the web process "
      "alone (median [range] of each round's ratio):\n");
  for (const auto& entry : series)
    std::printf("  %-34s %6.0f ms  %s;  web process %5.0f ms  %s\n", entry.label,
                median_of(entry.starts, &Start::cpu_ms), paired_ratio(entry, reference, &Start::cpu_ms).c_str(),
                median_of(entry.starts, &Start::web_cpu_ms),
                paired_ratio(entry, reference, &Start::web_cpu_ms).c_str());
  std::printf("idle PSS %lld s after painting, the process and every process under it (goal <= 1.25x):\n",
              static_cast<long long>(IDLE.count()));
  for (const auto& entry : series) {
    if (!entry.memory) continue;
    const double mib = median_of(entry.starts, &Start::pss_mib);
    // The breakdown of the start closest to the median.
    const Start* typical = &entry.starts.front();
    for (const auto& start : entry.starts)
      if (std::abs(start.pss_mib - mib) < std::abs(typical->pss_mib - mib)) typical = &start;
    std::printf("  %-34s %6.1f MiB  %s  (%s)\n", entry.label, mib,
                paired_ratio(entry, reference, &Start::pss_mib).c_str(), typical->breakdown.c_str());
  }
  return 0;
}
