// The road to a tab on a database in the real window, as a user takes it: the page opened, the
// connection saved and the page reloaded so that the explorer lists it, the first-start guide
// closed, the connection and the database opened in the tree, and a first tab made on the database.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/config.hpp"
#include "window/page_driver.hpp"
#include "window/page_window.hpp"

namespace tessaline::bench {

/// The connection "bench" to a 1.x server on this machine's `port`.
inline utils::ConnectionConfig bench_connection(std::uint16_t port) {
  utils::ConnectionConfig config;
  config.id = "bench";
  config.name = "bench";
  config.host = "127.0.0.1";
  config.port = port;
  config.timeout = 120;
  config.version = "1.x";
  return config;
}

/// Runs a script in the page; a script failure ends the bench.
using PageStep = std::function<nlohmann::json(const std::string&)>;

/// Opens a tab on `database` of the connection `config` (saved as the connection "bench"); `helpers`
/// is the bench's own script, run once the page is back after the reload. Says on stderr what did
/// not come and gives nothing then.
inline std::optional<PageStep> open_database_tab(testing::PageWindow& window, const nlohmann::json& config,
                                                 const char* database, const std::string& helpers,
                                                 std::chrono::seconds step_limit) {
  const std::string ready =
      "document.documentElement.dataset.appState === 'ready' && "
      "document.querySelector('[data-testid=\"workbench\"]') !== null";
  auto fail = [](const char* what) -> std::optional<PageStep> {
    std::fprintf(stderr, "%s\n", what);
    return std::nullopt;
  };
  if (!window.open_with_setup() || !window.wait_for(ready, std::chrono::seconds(60))) return fail("no page");
  PageStep step = [&window, step_limit](const std::string& body) {
    auto answer = window.run_js(body, step_limit);
    if (answer.is_object() && answer.contains("scriptError"))
      std::fprintf(stderr, "step failed: %s: %s\n", body.c_str(), answer.dump().c_str()), std::exit(1);
    return answer;
  };
  step(testing::PAGE_DRIVER);
  step("return (await __flow.ipc('create_connection', {config: " + config.dump() + "})).status;");
  // The explorer lists the connections it found at its start.
  step("window.__beforeReload = true;");
  webkit_web_view_reload(window.view());
  if (!window.wait_for("!window.__beforeReload && " + ready, std::chrono::seconds(60)))
    return fail("no page after reload");
  step(testing::PAGE_DRIVER);
  step(helpers);
  // A first start shows the guide; the user closes it.
  if (window.wait_for("document.querySelector('[data-testid=\"user-guide-start\"]') !== null",
                      std::chrono::seconds(5))) {
    step("__flow.click('[data-testid=\"user-guide-start\"]');");
    window.wait_for("document.querySelector('[data-testid=\"user-guide\"]') === null");
  }
  if (!window.wait_for("(await __flow.find('bench')) !== undefined", std::chrono::seconds(30)))
    return fail("no connection in the tree");
  // The page may have opened the new connection already; a double-click would close it again.
  auto listed =
      step(fmt::format("for (let tries = 0; tries < 30; tries += 1) {{ if (await __flow.find('{}')) return true;"
                       " await new Promise((done) => setTimeout(done, 100)); }} return false;",
                       database));
  if (listed != true) step("__flow.row('bench').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));");
  if (!window.wait_for(fmt::format("(await __flow.find('{}')) !== undefined", database), std::chrono::seconds(60)))
    return fail("no database in the tree");
  step(fmt::format("__flow.row('{}').dispatchEvent(new MouseEvent('dblclick', {{bubbles: true}}));", database));
  if (!window.wait_for("document.querySelector('[data-testid=\"create-first-tab\"]') !== null"))
    return fail("no new-tab button");
  step("__flow.click('[data-testid=\"create-first-tab\"]');");
  if (!window.wait_for("document.querySelector('[data-testid=\"active-editor\"] .cm-content') !== null"))
    return fail("no editor");
  step(
      fmt::format("if (!document.querySelector('[data-testid=\"database-select\"]').textContent.includes('{0}'))"
                  " await __flow.choose('[data-testid=\"database-select\"]', '{0}');",
                  database));
  return step;
}

}  // namespace tessaline::bench
