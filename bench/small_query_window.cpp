// Run -> rows on screen for small and mid-sized results in the real window (WebKitGTK), against a
// real InfluxDB 1.x, next to a bare table in the same page that fetches the same statement through
// the same transport and writes its first 100 rows (past them, as a virtualized table draws: the
// answer read whole, a screen of it written). The program's run and the bare table take turns,
// who goes first changing each round; each figure prints as median and range, and the first run
// after the page loaded on its own. Needs a display:
//   ninja -C build small_query_window && xvfb-run -a -s "-screen 0 1600x1000x24" ./build/small_query_window [rounds]
#include <algorithm>
#include <chrono>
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

constexpr const char* DB = "bench_small_window";
constexpr std::size_t SIZES[] = {100, 1'000, 10'000};
// How long the first statement takes to type before its run, at the least.
constexpr int FIRST_TYPING_MS = 1'000;

// Steps of a run in the page: the editor's text replaced as typed text is, the run key pressed on
// it, and the milliseconds from the key to the frame after the grid's paging text is the run's
// own (first rows) and to the frame after its total is the result's with no rows arriving.
constexpr const char* RUN_STEPS = R"js(
window.__bench = {
  type(text) {
    const editor = document.querySelector('[data-testid="active-editor"] .cm-content');
    if (!editor) throw new Error('no editor');
    editor.focus();
    document.execCommand('selectAll');
    document.execCommand('insertText', false, text);
  },
  frames: () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
  async run(total) {
    const editor = document.querySelector('[data-testid="active-editor"] .cm-content');
    const pagingText = () => document.querySelector('[data-testid="paging-text"]')?.textContent ?? '';
    const before = pagingText();
    const marks = {};
    const painted = (name) => requestAnimationFrame(() => requestAnimationFrame(() => (marks[name] ??= performance.now())));
    const done = new Promise((resolve) => {
      const check = () => {
        const text = pagingText();
        if (marks.shown === undefined && text !== '' && text !== before) {
          marks.shown = performance.now();
          painted('first');
        }
        const numbers = text.replace(/[,\u00a0]/g, '').match(/\d+/g) ?? [];
        if (marks.shown !== undefined && marks.all === undefined && Number(numbers.at(-1)) === total &&
            !document.querySelector('[data-testid="rows-arriving"]')) {
          marks.all = performance.now();
          watch.disconnect();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve((marks.whole = performance.now()))));
        }
      };
      const watch = new MutationObserver(check);
      watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    marks.pressed = performance.now();
    editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, ctrlKey: true,
      bubbles: true, cancelable: true }));
    await done;
    // The run's notice and history end it: the next run waits for them.
    await new Promise((resolve) => setTimeout(resolve, 150));
    return { first: marks.first - marks.pressed, all: marks.whole - marks.pressed };
  },
  async bare(request, shown) {
    const bridge = window.__TESSALINE_IPC__;
    const started = performance.now();
    const response = await fetch('/ipc/execute_query', { method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': bridge.key, 'X-Window-Label': bridge.label },
      body: JSON.stringify({ request }) });
    const answer = JSON.parse(await response.text());
    const series = answer.results[0].series[0];
    const table = document.createElement('table');
    const head = table.createTHead().insertRow();
    for (const name of series.columns) head.insertCell().textContent = name;
    const body = table.createTBody();
    for (const row of series.values.slice(0, shown)) {
      const line = body.insertRow();
      for (const cell of row) line.insertCell().textContent = String(cell);
    }
    const out = document.createElement('div');
    out.style.cssText = 'position:fixed;inset:0;overflow:auto;background:white;z-index:99999;font:12px sans-serif';
    out.append(table);
    document.body.append(out);
    await this.frames();
    const ms = performance.now() - started;
    out.remove();
    await this.frames();
    return { ms, rows: series.values.length };
  },
};
return true;
)js";

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.size() % 2 ? values[values.size() / 2]
                           : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
}

std::string spread(const std::vector<double>& values) {
  return fmt::format("median {:.1f} ms [{:.1f}-{:.1f}]", median(values), *std::ranges::min_element(values),
                     *std::ranges::max_element(values));
}

std::string statement_of(std::size_t rows) { return fmt::format("SELECT * FROM m{}", rows); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  setenv("NO_AT_BRIDGE", "1", 0);
  if (!testing::PageWindow::init_display()) return std::fprintf(stderr, "no display (run under xvfb-run -a)\n"), 1;
  const auto& peer = tessaline::testing::influxdb1_peer(false);
  if (!peer) return std::fprintf(stderr, "no InfluxDB 1.x server (is /usr/bin/influxd installed?)\n"), 1;

  const auto config = bench::bench_connection(peer->port);
  auto driver = database::influxdb::make_v1_driver(config);
  if (!driver) return std::fprintf(stderr, "%s\n", driver.error().render().c_str()), 1;
  (void)(*driver)->drop_database(DB);
  (void)(*driver)->create_database(DB);
  for (std::size_t rows : SIZES) {
    std::string lines;
    for (std::size_t index = 0; index < rows; ++index)
      lines += fmt::format("m{},host=h{} value={},count={}i {}\n", rows, index % 16, (index % 1000) / 10.0, index,
                           1'767'225'600'000'000'000ull + index * 1'000'000'000ull);
    if (auto written = (*driver)->write(lines, {DB, std::nullopt}); !written)
      return std::fprintf(stderr, "%s\n", written.error().render().c_str()), 1;
  }

  testing::PageWindow window(app_context::embedded_assets());
  auto opened = bench::open_database_tab(window, Json::parse(utils::to_json_text(config)), DB, RUN_STEPS,
                                         std::chrono::seconds(120));
  if (!opened) return 1;
  const auto& step = *opened;

  auto request = [](std::size_t rows) {
    return Json{{"connectionId", "bench"}, {"database", DB}, {"query", statement_of(rows)}, {"language", "influxql"}};
  };
  auto run = [&](std::size_t rows) {
    step(fmt::format("__bench.type('{}'); await __bench.frames();", statement_of(rows)));
    return step(fmt::format("return await __bench.run({});", rows));
  };
  // The first statement is typed, and a moment passes as a person typing it would take.
  step(fmt::format("__bench.type('{}'); await new Promise((done) => setTimeout(done, {}));", statement_of(SIZES[1]),
                   FIRST_TYPING_MS));
  auto first_run = step(fmt::format("return await __bench.run({});", SIZES[1]));
  std::vector<double> first[3], all[3], bare[3];
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t size = 0; size < std::size(SIZES); ++size) {
      auto program_turn = [&] {
        auto timed = run(SIZES[size]);
        first[size].push_back(timed["first"].get<double>());
        all[size].push_back(timed["all"].get<double>());
      };
      auto bare_turn = [&] {
        auto timed = step(fmt::format("return await __bench.bare({}, {});", request(SIZES[size]).dump(),
                                      std::min<std::size_t>(SIZES[size], 100)));
        if (timed["rows"].get<std::size_t>() != SIZES[size])
          std::fprintf(stderr, "bare table: %s\n", timed.dump().c_str()), std::exit(1);
        bare[size].push_back(timed["ms"].get<double>());
      };
      // Which side goes first changes each round.
      if (round % 2 == 0)
        program_turn(), bare_turn();
      else
        bare_turn(), program_turn();
    }
  }
  std::printf("rounds: %d, each size in turn, the program's run and the bare table in turns\n", rounds);
  double first_ms = first_run["first"].get<double>();
  std::printf(
      "first run after the page loaded (%zu rows, %d ms after its first key): first rows %.1f ms, "
      "%.1f ms more than the later runs' median\n",
      SIZES[1], FIRST_TYPING_MS, first_ms, first_ms - median(first[1]));
  for (std::size_t size = 0; size < std::size(SIZES); ++size) {
    double bare_ms = median(bare[size]);
    std::printf("%6zu rows: bare table %s\n", SIZES[size], spread(bare[size]).c_str());
    std::printf("            first rows %s, %.2fx the bare table; all rows %s, %.2fx\n", spread(first[size]).c_str(),
                median(first[size]) / bare_ms, spread(all[size]).c_str(), median(all[size]) / bare_ms);
  }
  (void)(*driver)->drop_database(DB);
  std::fflush(stdout);
  std::_Exit(0);
}
