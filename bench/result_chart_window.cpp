// The line charts of 100,000 and 1,000,000-point results in the real window (WebKitGTK), against a
// real InfluxDB 1.x: the page's frame times (requestAnimationFrame deltas) while the rows arrive and
// their insights are made, then through rounds of zooming in with the wheel, panning by dragging
// and zooming out (the steps and pace of bench/result_chart_bench.mjs in Chromium, whose page is as
// large), once with DOM events dispatched at the point and once with the pointer's own GTK events
// given to the view; the slider's handle dragged, and the idle page (what the machine itself
// costs). Prints per phase the median, the longest and the frames of 33 ms or more. Run beside
// the Chromium figure:
//   ninja -C build result_chart_window
//   xvfb-run -a -s "-screen 0 1600x1000x24" ./build/result_chart_window [rounds] [sizes...]
//                                               (default 3 rounds, sizes 100000 1000000)
//   node bench/result_chart_bench.mjs
// With TESSALINE_BENCH_TRACE=1 it also prints, for the rows' arrival, where the long frames fell,
// the gaps in the page thread's turns, what the page changed, the worker messages that took 5 ms
// or more and the stalls of the window's own thread.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "database/influxdb/v1_driver.hpp"
#include "peers/influxdb1_peer.hpp"
#include "window/page_window.hpp"
#include "window_tab.hpp"

using namespace tessaline;
using Json = nlohmann::json;

namespace {

constexpr const char* DB = "bench_chart_window";
constexpr std::size_t BATCH = 50'000;
// The pixels of a page's wheel event for one line of a smooth scroll.
constexpr double WHEEL_LINE = 40;

// The steps in the page. Frames are counted from the first requestAnimationFrame after `start`;
// the first two deltas (the loop's own start) are left out, as in the Chromium bench.
constexpr const char* CHART_STEPS = R"js(
window.__chartBench = {
  start() {
    this.frames = [];
    this.long = [];
    this.began = performance.now();
    let last = this.began;
    const tick = (now) => {
      this.frames.push(now - last);
      if (now - last >= 33) this.long.push([Math.round(last - this.began), Math.round(now - last)]);
      last = now;
      this.loop = requestAnimationFrame(tick);
    };
    this.loop = requestAnimationFrame(tick);
  },
  stop() {
    cancelAnimationFrame(this.loop);
    const frames = this.frames.slice(2).sort((a, b) => a - b);
    return {
      count: frames.length,
      median: frames[Math.floor(frames.length / 2)] ?? 0,
      longest: frames.at(-1) ?? 0,
      missed: frames.filter((frame) => frame >= 33).length,
      long: this.long.map(([at, ms]) => `${ms} ms at ${at}`).join(', '),
    };
  },
  sleep: (ms) => new Promise((done) => setTimeout(done, ms)),
  until(check, limit = 300000) {
    return new Promise((resolve, reject) => {
      const started = performance.now();
      const timer = setInterval(() => {
        if (check()) clearInterval(timer), resolve();
        else if (performance.now() - started > limit) clearInterval(timer), reject(new Error('timed out'));
      }, 50);
    });
  },
  type(text) {
    const editor = document.querySelector('[data-testid="active-editor"] .cm-content');
    if (!editor) throw new Error('no editor');
    editor.focus();
    document.execCommand('selectAll');
    document.execCommand('insertText', false, text);
  },
  // The run key pressed; frames until the rows are in and their insights shown.
  async arrive(total) {
    const editor = document.querySelector('[data-testid="active-editor"] .cm-content');
    const text = (id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? '';
    this.start();
    const pressed = performance.now();
    editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, ctrlKey: true,
      bubbles: true, cancelable: true }));
    await this.until(() => text('result-tab-data-0').replace(/\D/g, '') === String(total) &&
      !document.querySelector('[data-testid="rows-arriving"]'));
    const rows = performance.now() - pressed;
    await this.until(() => /\d+$/.test(text('result-tab-insights')));
    const insights = performance.now() - pressed;
    return { rows, insights, frames: this.stop() };
  },
  // A tab takes the press of the mouse's button.
  press(id) {
    const tab = document.querySelector(`[data-testid="${id}"]`);
    tab.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
    tab.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 0 }));
    tab.click();
  },
  // The visualization tab pressed; the milliseconds to the frame after the chart said it was drawn.
  async chart() {
    const pressed = performance.now();
    this.press('result-tab-visualization-0');
    await this.until(() => document.querySelector('[data-testid="result-chart"]')?.dataset.chartState === 'painted',
      120000);
    await new Promise((done) => requestAnimationFrame(done));
    const chart = document.querySelector('[data-testid="result-chart"]');
    return { ms: performance.now() - pressed, points: chart.dataset.points ?? '' };
  },
  box() {
    return document.querySelector('[data-testid="result-chart"]').getBoundingClientRect();
  },
  // Mouse input at a point, sent to what is under it, as the pointer's own events are.
  at: { x: 0, y: 0, down: false },
  mouse(type, x, y) {
    this.at = { x, y, down: type === 'mousedown' ? true : type === 'mouseup' ? false : this.at.down };
    const target = document.elementFromPoint(x, y) ?? document.body;
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, composed: true, view: window,
      clientX: x, clientY: y, screenX: x, screenY: y, button: 0, buttons: this.at.down ? 1 : 0 }));
  },
  wheel(deltaY) {
    const { x, y } = this.at;
    const target = document.elementFromPoint(x, y) ?? document.body;
    target.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, composed: true, view: window,
      clientX: x, clientY: y, screenX: x, screenY: y, deltaY, deltaMode: 0 }));
  },
  async idle() {
    this.start();
    await this.sleep(2000);
    return this.stop();
  },
  // One round: twelve wheel steps in, a drag of 30 moves to the left, twelve steps out.
  async round() {
    const box = this.box();
    const centre = { x: box.x + box.width / 2, y: box.y + box.height * 0.45 };
    this.mouse('mousemove', centre.x, centre.y);
    // Where the zoom window stands after each part: the input reached the chart.
    const zoom = () => document.querySelector('[data-testid="result-chart"]').dataset.zoom ?? '';
    const windows = [];
    this.start();
    for (let step = 0; step < 12; step += 1) this.wheel(-300), await this.sleep(60);
    windows.push(zoom());
    this.mouse('mousedown', centre.x, centre.y);
    for (let step = 0; step < 30; step += 1) this.mouse('mousemove', centre.x - step * 12, centre.y), await this.sleep(16);
    this.mouse('mouseup', centre.x - 29 * 12, centre.y);
    windows.push(zoom());
    this.mouse('mousemove', centre.x, centre.y);
    for (let step = 0; step < 12; step += 1) this.wheel(300), await this.sleep(60);
    await this.sleep(300);
    windows.push(zoom());
    return { ...this.stop(), windows: windows.join(' -> ') };
  },
  // The slider's right handle, dragged to the left and back.
  async slider() {
    const box = this.box();
    const handle = { x: box.x + box.width * 0.96 - 4, y: box.y + box.height - 25 };
    this.mouse('mousemove', handle.x, handle.y);
    this.start();
    this.mouse('mousedown', handle.x, handle.y);
    for (let step = 0; step < 40; step += 1) this.mouse('mousemove', handle.x - step * 15, handle.y), await this.sleep(16);
    for (let step = 40; step >= 0; step -= 1) this.mouse('mousemove', handle.x - step * 15, handle.y), await this.sleep(16);
    this.mouse('mouseup', handle.x, handle.y);
    await this.sleep(300);
    return { ...this.stop(), windows: document.querySelector('[data-testid="result-chart"]').dataset.zoom ?? '' };
  },
};
return true;
)js";

// With TESSALINE_BENCH_TRACE: each worker message the page handled and each it sent, with its start
// (from the run key) and its milliseconds, when it took 5 ms or more.
constexpr const char* WORKER_TRACE = R"js(
const log = [];
window.__workerTrace = { log, began: performance.now() };
const note = (what, started) => {
  const ms = performance.now() - started;
  if (ms >= 5) log.push(`${what} ${Math.round(ms)} ms at ${Math.round(started - window.__workerTrace.began)}`);
};
const handler = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage');
Object.defineProperty(Worker.prototype, 'onmessage', {
  configurable: true,
  get() { return handler.get.call(this); },
  set(listener) {
    handler.set.call(this, listener && ((event) => {
      const started = performance.now();
      listener.call(this, event);
      note(`message ${event.data?.kind ?? Object.keys(event.data ?? {}).join('/')}`, started);
    }));
  },
});
const send = Worker.prototype.postMessage;
Worker.prototype.postMessage = function (...args) {
  const started = performance.now();
  send.apply(this, args);
  note(`sent ${args[0]?.kind ?? Object.keys(args[0] ?? {}).join('/')}`, started);
};
// The page's own thread: a message loop that notes each gap of 30 ms or more between its turns
// (a frame that is long while the thread had turns was held up outside the page's script).
const channel = new MessageChannel();
let last = performance.now();
channel.port1.onmessage = () => {
  const now = performance.now();
  if (now - last >= 30 && window.__workerTrace.probing)
    log.push(`thread busy ${Math.round(now - last)} ms at ${Math.round(last - window.__workerTrace.began)}`);
  last = now;
  if (window.__workerTrace.probing) channel.port2.postMessage(0);
};
// What the page changed, once per task: the nearest named parts of the changed nodes.
new MutationObserver((changes) => {
  if (!window.__workerTrace.probing) return;
  const parts = new Set();
  for (const change of changes) {
    const node = change.target.nodeType === 1 ? change.target : change.target.parentElement;
    parts.add(node?.closest('[data-testid]')?.dataset.testid ?? node?.tagName ?? '?');
  }
  log.push(`changed ${[...parts].slice(0, 4).join('/')} (${changes.length}) at ${Math.round(performance.now() - window.__workerTrace.began)}`);
}).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
window.__workerTrace.probe = () => {
  window.__workerTrace.probing = true;
  last = performance.now();
  channel.port2.postMessage(0);
};
return true;
)js";

std::string frames_text(const Json& frames) {
  std::string text =
      fmt::format("{} frames, median {:.1f} ms, longest {:.1f} ms, {} of 33 ms or more", frames["count"].get<int>(),
                  frames["median"].get<double>(), frames["longest"].get<double>(), frames["missed"].get<int>());
  // Where the long frames fell, in milliseconds from the phase's start.
  if (std::getenv("TESSALINE_BENCH_TRACE") != nullptr && !frames["long"].get<std::string>().empty())
    text += fmt::format(" [{}]", frames["long"].get<std::string>());
  if (frames.contains("windows")) text += fmt::format(" (zoom window {})", frames["windows"].get<std::string>());
  return text;
}

//! The pointer's own input, as the display sends it to the web view: motion, the first button and
//! the wheel, each event given to the view's widget as GTK gives it one.
class Pointer {
 public:
  explicit Pointer(WebKitWebView* view)
      : widget_(GTK_WIDGET(view)),
        device_(gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget_)))) {}

  void move(double x, double y) {
    x_ = x, y_ = y;
    GdkEvent* event = make(GDK_MOTION_NOTIFY);
    event->motion.x = x, event->motion.y = y;
    event->motion.state = down_ ? GDK_BUTTON1_MASK : 0;
    send(event, event->motion.x_root, event->motion.y_root);
  }

  void button(bool press) {
    GdkEvent* event = make(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
    event->button.x = x_, event->button.y = y_;
    event->button.button = 1;
    event->button.state = down_ ? GDK_BUTTON1_MASK : 0;
    down_ = press;
    send(event, event->button.x_root, event->button.y_root);
  }

  //! A smooth scroll of `lines` (a wheel's notch is one; negative is up).
  void wheel(double lines) {
    GdkEvent* event = make(GDK_SCROLL);
    event->scroll.x = x_, event->scroll.y = y_;
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    event->scroll.delta_y = lines;
    send(event, event->scroll.x_root, event->scroll.y_root);
  }

 private:
  GdkEvent* make(GdkEventType type) {
    GdkEvent* event = gdk_event_new(type);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget_)));
    event->any.send_event = FALSE;
    // Every kind above keeps its time where the motion event does.
    event->motion.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    gdk_event_set_device(event, device_);
    gdk_event_set_source_device(event, device_);
    return event;
  }

  void send(GdkEvent* event, double& x_root, double& y_root) {
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(event->any.window, &origin_x, &origin_y);
    x_root = origin_x + x_, y_root = origin_y + y_;
    gtk_widget_event(widget_, event);
    gdk_event_free(event);
  }

  GtkWidget* widget_;
  GdkDevice* device_;
  double x_ = 0, y_ = 0;
  bool down_ = false;
};

void pause(int ms) {
  testing::pump_main_until([] { return false; }, std::chrono::milliseconds(ms));
}

//! Sizes the main window so that its page is `width` x `height`, as the Chromium bench's viewport.
void size_page(testing::PageWindow& window, int width, int height) {
  auto* toplevel = GTK_WINDOW(window.native_window());
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto inner = window.run_js("return [innerWidth, innerHeight];");
    int dx = width - inner[0].get<int>(), dy = height - inner[1].get<int>();
    if (dx == 0 && dy == 0) return;
    int current_width = 0, current_height = 0;
    gtk_window_get_size(toplevel, &current_width, &current_height);
    gtk_window_resize(toplevel, current_width + dx, current_height + dy);
    window.run_js("await new Promise((done) => setTimeout(done, 300));");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  // As the Chromium bench: a smaller result first, whose run the larger one's follows.
  std::vector<std::size_t> sizes;
  for (int arg = 2; arg < argc; ++arg) sizes.push_back(std::strtoull(argv[arg], nullptr, 10));
  if (sizes.empty()) sizes = {100'000, 1'000'000};
  std::size_t points = *std::ranges::max_element(sizes);
  setenv("NO_AT_BRIDGE", "1", 0);
  if (!testing::PageWindow::init_display()) return std::fprintf(stderr, "no display (run under xvfb-run -a)\n"), 1;
  const auto& peer = tessaline::testing::influxdb1_peer(false);
  if (!peer) return std::fprintf(stderr, "no InfluxDB 1.x server (is /usr/bin/influxd installed?)\n"), 1;

  const auto config = bench::bench_connection(peer->port);
  auto driver = database::influxdb::make_v1_driver(config);
  if (!driver) return std::fprintf(stderr, "%s\n", driver.error().render().c_str()), 1;
  // The series of the Chromium bench: a slow wave with noise and a spike every 100,003 points.
  std::printf("seeding %zu points...\n", points);
  std::fflush(stdout);
  (void)(*driver)->drop_database(DB);
  (void)(*driver)->create_database(DB);
  const unsigned long long base = 1'767'225'600'000'000'000ull;
  for (std::size_t start = 0; start < points; start += BATCH) {
    std::string lines;
    for (std::size_t index = start; index < std::min(points, start + BATCH); ++index) {
      double value = std::sin(static_cast<double>(index) / 5000) * 50 + static_cast<double>((index * 7919) % 100) / 10 +
                     (index % 100'003 == 0 ? 400 : 0);
      lines += fmt::format("wave value={:.3f} {}\n", value, base + index * 1'000'000'000ull);
    }
    if (auto written = (*driver)->write(lines, {DB, std::nullopt}); !written)
      return std::fprintf(stderr, "%s\n", written.error().render().c_str()), 1;
  }

  testing::PageWindow window(app_context::embedded_assets());
  auto opened = bench::open_database_tab(window, Json::parse(utils::to_json_text(config)), DB, CHART_STEPS,
                                         std::chrono::seconds(600));
  if (!opened) return 1;
  const auto& step = *opened;

  size_page(window, 1400, 900);
  const bool traced = std::getenv("TESSALINE_BENCH_TRACE") != nullptr;
  if (traced) step(WORKER_TRACE);
  std::printf("page %s\n", step("return `${innerWidth}x${innerHeight}`;").get<std::string>().c_str());
  for (std::size_t size : sizes) {
    step(fmt::format("__chartBench.type('SELECT value FROM wave LIMIT {}'); await __chartBench.sleep(300);", size));
    // The window's own thread (the back end's answers reach the page through it): its stalls.
    struct Stalls {
      std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now(), last = began;
      std::string text;
    } stalls;
    guint ticker = traced ? g_timeout_add(
                                2,
                                [](gpointer data) -> gboolean {
                                  auto* stalls = static_cast<Stalls*>(data);
                                  auto now = std::chrono::steady_clock::now();
                                  auto ms = [](auto span) {
                                    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
                                  };
                                  if (ms(now - stalls->last) >= 30)
                                    stalls->text += fmt::format("{} ms at {}, ", ms(now - stalls->last),
                                                                ms(stalls->last - stalls->began));
                                  stalls->last = now;
                                  return G_SOURCE_CONTINUE;
                                },
                                &stalls)
                          : 0;
    auto arrived =
        step(fmt::format("window.__workerTrace && (window.__workerTrace.log.length = 0, window.__workerTrace.began = "
                         "performance.now(), window.__workerTrace.probe());"
                         "return await __chartBench.arrive({});",
                         size));
    std::string trace = traced
                            ? step("window.__workerTrace.probing = false; return window.__workerTrace.log.join(', ');")
                                  .get<std::string>()
                            : "";
    auto chart = step("return await __chartBench.chart();");
    auto idle = step("return await __chartBench.idle();");
    std::printf("%zu points (%.0fx%.0f chart):\n", size, step("return __chartBench.box().width;").get<double>(),
                step("return __chartBench.box().height;").get<double>());
    std::printf("  arriving: rows in %.0f ms, insights %.0f ms after the run key; %s\n", arrived["rows"].get<double>(),
                arrived["insights"].get<double>(), frames_text(arrived["frames"]).c_str());
    if (ticker != 0) g_source_remove(ticker);
    if (traced) std::printf("  page thread and worker messages while arriving: %s\n", trace.c_str());
    if (traced) std::printf("  window thread stalls of 30 ms or more while arriving: %s\n", stalls.text.c_str());
    std::printf("  chart painted %.0f ms after the press, %s points drawn\n", chart["ms"].get<double>(),
                chart["points"].get<std::string>().c_str());
    for (int round = 0; round < rounds; ++round)
      std::printf("  zoom and pan round %d, DOM events: %s\n", round + 1,
                  frames_text(step("return await __chartBench.round();")).c_str());
    // The same steps and pace with the pointer's own events.
    auto box = step("const box = __chartBench.box(); return [box.x, box.y, box.width, box.height];");
    const double x = box[0].get<double>() + box[2].get<double>() / 2,
                 y = box[1].get<double>() + box[3].get<double>() * 0.45;
    const std::string zoom = "return document.querySelector('[data-testid=\"result-chart\"]').dataset.zoom ?? '';";
    for (int round = 0; round < rounds; ++round) {
      Pointer pointer(window.view());
      pointer.move(x, y);
      pause(50);
      step("__chartBench.start();");
      std::string windows;
      for (int at = 0; at < 12; ++at) pointer.wheel(-300.0 / WHEEL_LINE), pause(60);
      windows += step(zoom).get<std::string>();
      pointer.button(true);
      for (int at = 0; at < 30; ++at) pointer.move(x - at * 12, y), pause(16);
      pointer.button(false);
      windows += " -> " + step(zoom).get<std::string>();
      pointer.move(x, y);
      for (int at = 0; at < 12; ++at) pointer.wheel(300.0 / WHEEL_LINE), pause(60);
      pause(300);
      auto frames = step("return __chartBench.stop();");
      frames["windows"] = windows + " -> " + step(zoom).get<std::string>();
      std::printf("  zoom and pan round %d, the pointer's events: %s\n", round + 1, frames_text(frames).c_str());
    }
    std::printf("  slider: %s\n", frames_text(step("return await __chartBench.slider();")).c_str());
    std::printf("  idle page: %s\n", frames_text(idle).c_str());
    std::fflush(stdout);
    step("__chartBench.press('result-tab-data-0'); await __chartBench.sleep(300);");
  }
  (void)(*driver)->drop_database(DB);
  std::fflush(stdout);
  std::_Exit(0);
}
