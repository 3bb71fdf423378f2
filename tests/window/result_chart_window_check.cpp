// A result's chart in the real GTK window under Xvfb, with the program's whole set-up and a real
// InfluxDB 1.x: at the window's default and smallest sizes the plot keeps half the result area,
// its legend stays above the plot and nothing of the chart is cut off. Every chart type the
// menu offers is drawn and snapshot in both languages and both themes, as
// tests/e2e/.artifacts/window-chart-<type>-<width>x<height>-<language>-<theme>.png.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "peers/influxdb1_peer.hpp"
#include "window/window_check.hpp"
#include "support/source_dir.hpp"

namespace tessaline::testing {
namespace {

// Seeds a small series over IPC, charts it through the page's own controls, then measures and
// photographs the chart in each size, language and theme. The C++ side mostly builds JavaScript
// strings: the choose functions return script bodies, run_js runs them inside an async function,
// and wait_for polls an expression until the page has caught up. One window and one page serve the
// whole test, so each step relies on the state the earlier one left: data written, page reloaded,
// tree opened, query run, chart painted. Theme and language changes carry over between rounds and
// are set back at the end.
const std::filesystem::path ARTIFACTS = std::filesystem::path(TESSALINE_SOURCE_DIR) / "tests/e2e/.artifacts";
// Goes unescaped into single-quoted JavaScript strings, so it must hold no quote or backslash. The
// tree and the select match it as part of a row's text, so it should not be part of another
// database's name.
constexpr const char* DATABASE = "window_charts_db";

// Two hosts, a point every ten minutes over the first and the third hour of 2026-01-01: the
// second hour has none, which the line must show as a gap under fill(null).
std::string seed_lines() {
  std::string lines;
  constexpr long long BASE_SECONDS = 1767225600;  // 2026-01-01T00:00:00Z
  for (const auto& [host, offset] : {std::pair{"a", 0}, std::pair{"b", 7}}) {
    for (int start : {0, 120}) {
      for (int step = 0; step < 6; ++step) {
        int minutes = start + step * 10;
        // Minutes run 0 to 50 and 120 to 170, which makes 24 lines in all. At minute 10 host a
        // gets 10 + 0 + 70 % 23 = 11 and host b gets 18. Line protocol takes nanoseconds by
        // default, hence the 64-bit factors: the product is about 1.77e18, which a long long still
        // holds.
        lines += std::string("winchart94,host=") + host + " usage=" + std::to_string(10 + offset + (minutes * 7) % 23) +
                 ",pressure=" + std::to_string(1000 + offset + step) + " " +
                 std::to_string((BASE_SECONDS + minutes * 60LL) * 1000000000LL) + "\n";
      }
    }
  }
  return lines;
}

// Three hours in 30-minute groups give six buckets per host, of which the two in the second hour
// are empty; fill(null) keeps them in the result. Host a's first bucket averages 10, 11 and 12 to
// 11. The text is later placed in a double-quoted JavaScript string, so it may hold single quotes
// but no double ones.
constexpr const char* STATEMENT =
    "SELECT mean(usage) FROM winchart94 WHERE time >= '2026-01-01T00:00:00Z' AND time < '2026-01-01T03:00:00Z' "
    "GROUP BY time(30m), host fill(null)";

// The chart's place in its result area: the plot's top and height inside the chart (grid charts
// only), the area's height and the chart's box against the area's and the page's.
constexpr const char* LAYOUT = R"js(
const chart = document.querySelector('[data-testid="result-chart"]');
const area = chart.closest('[data-panel]').getBoundingClientRect();
const box = chart.getBoundingClientRect();
const [top, plot] = (chart.dataset.plot ?? '').split(' ').map(Number);
return { area: area.height, areaBottom: area.bottom, areaRight: area.right, bottom: box.bottom, right: box.right,
  top: top ?? null, plot: plot ?? null, hasPlot: chart.dataset.plot !== undefined,
  pageWide: document.documentElement.scrollWidth <= window.innerWidth,
  series: chart.dataset.series ?? '', gaps: chart.dataset.seriesGaps ?? '', title: chart.dataset.title ?? '',
  width: window.innerWidth, height: window.innerHeight };
)js";

// Opens the chart-type menu and picks `type` (a Radix menu opens on its trigger's Enter key).
std::string choose_type(const std::string& type) {
  // The menu's items are drawn some time after the key, so the script looks for the item up to 100
  // times, 50 ms apart, about five seconds. It answers false when the type never appears, which
  // the caller compares with true.
  return "const trigger = document.querySelector('[data-testid=\"chart-type\"]'); trigger.focus();"
         "trigger.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));"
         "for (let i = 0; i < 100; i += 1) { const item = document.querySelector('[data-chart-type=\"" +
         type +
         "\"]'); if (item) { item.click(); return true; } await new Promise((r) => setTimeout(r, 50)); }"
         "return false;";
}

// Picks the option of a Radix select that holds `text`.
std::string choose_option(const char* select, const std::string& text) {
  // Returns true at once when the trigger already shows the text, so it can be called again
  // without reopening the list. Otherwise the first option containing the text is pressed. True
  // then means only that the press was sent; callers wait for the trigger's text to change.
  return std::string("const trigger = document.querySelector('[data-testid=\"") + select +
         "\"]'); if (trigger.innerText.includes('" + text +
         "')) return true; trigger.focus();"
         "trigger.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));"
         "for (let i = 0; i < 100; i += 1) { const option = [...document.querySelectorAll('[role=\"option\"]')]"
         ".find((o) => o.textContent.includes('" +
         text +
         "')); if (option) { option.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true, cancelable: true, "
         "pointerType: 'mouse'})); option.dispatchEvent(new PointerEvent('pointerup', {bubbles: true, cancelable: "
         "true, pointerType: 'mouse'})); return true; } await new Promise((r) => setTimeout(r, 50)); } return false;";
}

class WindowResultChartTest : public WindowCheck {};

TEST_F(WindowResultChartTest, ChartsKeepTheirPlotAndLegendAtTheWindowSizes) {
  // The macro declares `peer`, whose port the connection below uses.
  TESSALINE_REQUIRE_INFLUXDB1(peer, false);
  set_dark(false);
  PageWindow window(app_context::embedded_assets());
  ASSERT_TRUE(open_connected_workbench(window, "window-charts", "window charts", peer.port, DATABASE));
  // The appended return gives each step a known answer. A script that throws comes back as an
  // object with scriptError, which is not equal to true, so the failure prints the step's body.
  auto step = [&](const std::string& body) { EXPECT_EQ(window.run_js(body + "; return true;"), true) << body; };
  const nlohmann::json write_request = {{"request",
                                         {{"connection_id", "window-charts"},
                                          {"database", DATABASE},
                                          {"measurement", "winchart94"},
                                          {"format", "LineProtocol"},
                                          {"data", seed_lines()}}}};
  // The dumped JSON is also a valid JavaScript literal, with the line breaks of the seed lines
  // escaped, so it can stand directly as the call's argument.
  auto written = window.run_js("return await __flow.ipc('write_data', " + write_request.dump() + ");");
  ASSERT_EQ(written["status"], 200) << written.dump();

  step("location.reload()");
  // The old page can still show the explorer just after the reload is asked for. A missing __flow
  // tells the new document apart, as the reload drops the globals installed in the old one.
  ASSERT_TRUE(
      window.wait_for("document.querySelector('[data-testid=\"database-explorer\"]') !== null && !window.__flow",
                      std::chrono::seconds(30)));
  // Has to be installed again before any later __flow step.
  ASSERT_EQ(window.run_js(PAGE_DRIVER), true);
  // The condition may use await because it is evaluated inside an async function. find also
  // scrolls the row into view, so the plain row lookup in the next step can see it.
  ASSERT_TRUE(window.wait_for("(await __flow.find('window charts')) !== undefined", std::chrono::seconds(30)));
  step("__flow.row('window charts').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))");
  ASSERT_TRUE(
      window.wait_for(std::string("(await __flow.find('") + DATABASE + "')) !== undefined", std::chrono::seconds(30)));

  // The tab's database list holds the databases opened in the tree.
  step(std::string("__flow.row('") + DATABASE + "').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))");
  // autogen is the retention policy InfluxDB 1.x creates with a database, so its row shows that
  // the database's children have loaded.
  ASSERT_TRUE(window.wait_for("(await __flow.find('autogen')) !== undefined", std::chrono::seconds(30)));

  // A query tab on the database runs the statement; its result is shown as a chart.
  step("__flow.click('[data-testid=\"create-first-tab\"]')");
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"active-editor\"] .cm-content') !== null"));
  ASSERT_EQ(window.run_js(choose_option("datasource-select", "window charts")), true);
  ASSERT_TRUE(window.wait_for(
      "document.querySelector('[data-testid=\"datasource-select\"]').innerText.includes('window charts')"));
  // The picking script contains return statements, so it is wrapped in an async function to serve
  // as an expression. Each poll tries the choice again until the list offers the database and the
  // trigger shows it.
  ASSERT_TRUE(window.wait_for(std::string("(await (async () => { ") + choose_option("database-select", DATABASE) +
                                  " })()) && document.querySelector('[data-testid=\"database-select\"]')"
                                  ".innerText.includes('" +
                                  DATABASE + "')",
                              std::chrono::seconds(30)))
      << window
             .run_js(
                 "const s = document.querySelector('[data-testid=\"database-select\"]');"
                 "return [s.innerText, s.disabled, [...document.querySelectorAll('[role=\"option\"]')]"
                 ".map((o) => o.textContent)];")
             .dump();
  // Select all and insertText act as an edit typed into the focused editor, replacing whatever it
  // held.
  step(std::string("const editor = document.querySelector('[data-testid=\"active-editor\"] .cm-content');"
                   "editor.focus(); document.execCommand('selectAll'); document.execCommand('insertText', false, \"") +
       STATEMENT + "\")");
  // Waits for the statement's last words, so that the query is not run on a partly filled editor.
  ASSERT_TRUE(
      window.wait_for("document.querySelector('[data-testid=\"active-editor\"] .cm-content').textContent"
                      ".includes('fill(null)')"));
  step("__flow.click('[data-testid=\"run-query\"]')");
  ASSERT_TRUE(
      window.wait_for("document.querySelector('[data-testid^=\"data-view-\"]') !== null", std::chrono::seconds(30)));
  // The result's tabs change on a mouse press, as a user's click starts.
  step(
      "const tab = document.querySelector('[data-testid=\"result-tab-visualization-0\"]');"
      "tab.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, cancelable: true, button: 0})); tab.click()");
  // The optional chaining makes this false, not an error, while no chart is in the page.
  const std::string painted =
      "document.querySelector('[data-testid=\"result-chart\"]')?.dataset.chartState === 'painted'";
  // The streamed operands are evaluated only when the assertion fails, so the snapshot is taken
  // just in that case.
  ASSERT_TRUE(window.wait_for(painted, std::chrono::seconds(15)))
      << window.snapshot(ARTIFACTS / "window-chart-unpainted.png")
      << window.run_js("return document.querySelector('[data-testid^=\"visualization-view\"]')?.innerText ?? null;")
             .dump();

  // Reads the types from the open menu itself, so a type added there is covered without a list
  // here. Escape closes the menu again before the loops start.
  auto types = window.run_js(
      "const trigger = document.querySelector('[data-testid=\"chart-type\"]'); trigger.focus();"
      "trigger.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));"
      "for (let i = 0; i < 100 && !document.querySelector('[data-chart-type]'); i += 1)"
      "  await new Promise((r) => setTimeout(r, 50));"
      "const found = [...document.querySelectorAll('[data-chart-type]')].map((item) => item.dataset.chartType);"
      "document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
      "return found;");
  // Also keeps an empty list from letting the loops below pass without checking a chart.
  ASSERT_TRUE(types.is_array() && types.size() >= 7) << types.dump();

  GtkWindow* native = GTK_WINDOW(window.native_window());
  for (const auto& [width, height] : {std::pair{1080, 700}, std::pair{1000, 700}}) {
    gtk_window_resize(native, width, height);
    // The resize is only a request to the window system, so the page's own width tells when it has
    // arrived.
    ASSERT_TRUE(window.wait_for("window.innerWidth === " + std::to_string(width)));
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    for (const auto& [language, item] : {std::pair{"en-US", "lang_english"}, std::pair{"zh-CN", "lang_chinese"}}) {
      step(std::string("__flow.menu('") + item + "')");
      ASSERT_TRUE(window.wait_for(std::string("document.documentElement.lang === '") + language + "'"));
      for (const auto& type_value : types) {
        const std::string type = type_value.get<std::string>();
        SCOPED_TRACE(type + " " + size + " " + language);
        ASSERT_EQ(window.run_js(choose_type(type)), true);
        // An open menu would lie over the chart in the snapshots, so its items must be gone as
        // well.
        ASSERT_TRUE(window.wait_for(painted + " && document.querySelector('[data-chart-type]') === null"));
        window.wait_for_paint();
        auto layout = window.run_js(LAYOUT);
        const std::string shown = layout.dump();
        // Box edges can fall on fractions of a pixel; half a pixel is allowed for that.
        EXPECT_LE(layout["bottom"].get<double>(), layout["areaBottom"].get<double>() + 0.5) << shown;
        EXPECT_LE(layout["right"].get<double>(), layout["areaRight"].get<double>() + 0.5) << shown;
        EXPECT_TRUE(layout["pageWide"].get<bool>()) << shown;
        // Without data-plot the script returns null for the plot's height, and reading that as a
        // double would throw.
        if (layout["hasPlot"].get<bool>()) {
          EXPECT_GE(layout["plot"].get<double>(), layout["area"].get<double>() / 2) << shown;
          // The legend's row (and a compact chart's title) sit above the plot.
          EXPECT_GE(layout["top"].get<double>(), 30) << shown;
        }
        if (type == "line") {
          EXPECT_EQ(layout["series"], "mean(usage) {host=a}\nmean(usage) {host=b}") << shown;
          // The two empty buckets lie side by side, so each host's line breaks once: one gap per
          // series, one line per host.
          EXPECT_EQ(layout["gaps"], "1\n1") << shown;
          // language is a char pointer here, so it is made a string to compare the text and not
          // the address.
          EXPECT_EQ(layout["title"], std::string(language) == "en-US" ? "winchart94: mean(usage) by host"
                                                                      : "winchart94: mean(usage)（按 host 分组）")
              << shown;
        }
        for (bool dark : {false, true}) {
          set_dark(dark);
          // The theme class alone does not show that the chart is drawn, so both are awaited
          // before the snapshot.
          ASSERT_TRUE(window.wait_for(std::string("document.documentElement.classList.contains('") +
                                      (dark ? "dark" : "light") + "') && " + painted));
          window.wait_for_paint();
          // Seven types would give 7 x 2 sizes x 2 languages x 2 themes = 56 files.
          EXPECT_TRUE(window.snapshot(ARTIFACTS / ("window-chart-" + type + "-" + size + "-" + language + "-" +
                                                   (dark ? "dark" : "light") + ".png")));
        }
        // The next type is measured in the light theme again, as the first one was.
        set_dark(false);
      }
    }
  }
  step("__flow.menu('lang_english')");
  // The name stands in double quotes as an InfluxQL identifier, inside the single-quoted
  // JavaScript string.
  window.run_js(std::string("return await __flow.ipc('execute_query', {request: {connectionId: 'window-charts', "
                            "query: 'DROP DATABASE \"") +
                DATABASE + "\"', recorded: false}});");
}

}  // namespace
}  // namespace tessaline::testing
