// Start-up of the page in a real GTK window: time from creating the window to the workbench
// painted, against the same window painting a static page from the same scheme. Prints both and
// their ratio, median of several runs each, one after the other in this process.
// Run: ninja -C build page_startup && xvfb-run -a -s "-screen 0 1920x1080x24" build/page_startup
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <brotli/encode.h>

#include "window/page_window.hpp"

using namespace tessaline;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int RUNS = 5;

//! A one-page asset table: the static page the bare window paints.
const app_context::EmbeddedAssets& static_page() {
  static const std::string compressed = [] {
    std::string page = "<!doctype html><html><body><h1>Tessaline</h1></body></html>";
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

//! Milliseconds from opening the window until `condition` holds and two frames are drawn.
double time_to_paint(const app_context::EmbeddedAssets& assets, const std::string& condition) {
  testing::PageWindow window(assets);
  auto start = clock_type::now();
  if (!window.open()) return -1;
  if (!window.wait_for(condition, std::chrono::seconds(30))) return -1;
  window.wait_for_paint();
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  if (!testing::PageWindow::init_display()) {
    std::printf("page start-up: no display (run under xvfb-run -a)\n");
    return 0;
  }
  // One window first so that both series start with the web process's files in the cache.
  time_to_paint(static_page(), "document.body !== null");
  std::vector<double> bare, page;
  for (int run = 0; run < RUNS; ++run) {
    bare.push_back(time_to_paint(static_page(), "document.querySelector('h1') !== null"));
    page.push_back(time_to_paint(app_context::embedded_assets(),
                                 "document.documentElement.dataset.appState === 'ready' && "
                                 "document.querySelector('[data-testid=\"workbench\"]') !== null"));
  }
  double bare_ms = median(bare), page_ms = median(page);
  std::printf("bare window, static page painted: %.1f ms (median of %d)\n", bare_ms, RUNS);
  std::printf("program page, workbench painted:  %.1f ms (median of %d)\n", page_ms, RUNS);
  std::printf("ratio: %.2fx (goal <= 1.15x)\n", page_ms / bare_ms);
  return 0;
}
