// A query tab dragged out of the strip in the real GTK window under Xvfb opens in a window of its
// own with its text; edited there and sent back, it returns to the strip with the new text and the
// window closes. The pages are driven through their own DOM events.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "window/window_check.hpp"
#include "support/source_dir.hpp"

namespace tessaline::testing {
namespace {

const std::filesystem::path ARTIFACTS = std::filesystem::path(TESSALINE_SOURCE_DIR) / "tests/e2e/.artifacts";

// Drags the active tab from its place to the window's left edge, as a user tearing it off does.
constexpr const char* DRAG_OUT = R"js(
const tab = document.querySelector('[data-testid="tab"]');
const box = tab.getBoundingClientRect();
const transfer = new DataTransfer();
const fire = (type, x, y) => tab.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true,
  clientX: x, clientY: y, screenX: x, screenY: y, dataTransfer: transfer }));
fire('dragstart', box.left + 10, box.top + 5);
fire('drag', 10, window.innerHeight - 10);
fire('dragend', 10, window.innerHeight - 10);
return true;
)js";

class WindowDetachedTabTest : public WindowCheck {};

// Gives the first matching label, or an empty string when there is none. The tests poll it both
// ways: non-empty means the window has opened, empty means it has gone. They keep one detached
// window at a time, so the first is the right one.
std::string detached_label(const PageWindow& window) {
  for (const auto& label : window.labels())
    if (label.starts_with("detached-tab-")) return label;
  return {};
}

TEST_F(WindowDetachedTabTest, TabLeavesForItsOwnWindowAndComesBackWithItsText) {
  PageWindow window(app_context::embedded_assets());
  ASSERT_TRUE(window.open_workbench());

  // A missing button would make the click throw, and the answer would then not be true.
  ASSERT_EQ(window.run_js("document.querySelector('[data-testid=\"create-first-tab\"]').click(); return true;"), true);
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"active-editor\"] .cm-content') !== null"));
  const std::string text = "SELECT * FROM detached_cpu";
  // insertText goes in where the focus is, so the editor is focused first. It reaches the editor
  // as typed input does, so the editor's own state changes and not just the text on the page.
  ASSERT_EQ(window.run_js("const editor = document.querySelector('[data-testid=\"active-editor\"] .cm-content');"
                          "editor.focus(); document.execCommand('insertText', false, '" +
                          text + "'); return true;"),
            true);
  ASSERT_TRUE(window.wait_for(
      "document.querySelector('[data-testid=\"active-editor\"] .cm-content').textContent === '" + text + "'"))
      << window
             .run_js(
                 "const e = document.querySelector('[data-testid=\"active-editor\"] .cm-content');"
                 "return [e.innerText, e.textContent, document.activeElement?.className ?? null];")
             .dump();

  // Fires dragstart, drag and dragend by hand with one shared DataTransfer. The drag ends 10
  // pixels from the left edge and 10 above the bottom, well away from the tab strip.
  ASSERT_EQ(window.run_js(DRAG_OUT), true);
  std::string label;
  // The new window is a native one and appears while the GTK main loop runs, so the loop is pumped
  // here instead of asking the page. The lambda leaves the label it found in `label` for the calls
  // below.
  ASSERT_TRUE(pump_main_until(
      [&] {
        label = detached_label(window);
        return !label.empty();
      },
      std::chrono::seconds(20)))
      << "no detached window opened";
  // The label can exist before the page in that window has drawn, so the editor is waited for
  // separately.
  ASSERT_TRUE(window.wait_for_in(label, "document.querySelector('[data-testid=\"detached-editor\"]') !== null",
                                 std::chrono::seconds(30)))
      << window.run_js_in(label, "return document.body.innerText.slice(0, 300);").dump();
  // This editor is a plain textarea, read through `value`, unlike the main window's, whose text is
  // in `textContent`.
  EXPECT_EQ(window.run_js_in(label, "return document.querySelector('[data-testid=\"detached-editor\"]').value;"), text);
  // The window is the tab's own workbench: it runs the tab there.
  EXPECT_EQ(window.run_js_in(label, "return document.querySelector('[data-testid=\"detached-run\"]') !== null;"), true);
  // The theme is switched through GTK, and the page is given time to follow: the snapshot waits
  // for its "light" or "dark" class.
  for (const bool dark : {false, true}) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    window.wait_for_in(label,
                       std::string("document.documentElement.classList.contains('") + (dark ? "dark" : "light") + "')");
    // The first callback runs before a frame is painted, the second in the frame after it, so by
    // then the new theme has been drawn once.
    window.run_js_in(label, "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));");
    EXPECT_TRUE(window.snapshot(
        ARTIFACTS / (std::string("window-detached-window-") + (dark ? "dark" : "light") + ".png"), label));
  }
  // These settings are shared by the whole process, so the light theme is put back for the
  // snapshots that follow.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  // The strip no longer holds the tab.
  EXPECT_TRUE(window.wait_for("document.querySelectorAll('[data-testid=\"tab\"]').length === 0"));
  EXPECT_TRUE(window.snapshot(ARTIFACTS / "window-detached-main.png"));

  // Edited in its own window, then sent back.
  const std::string edited = text + " LIMIT 5";
  // The setter is taken from the prototype to get past any `value` property the page has put on
  // the element itself. The bubbling input event then reports the change as typing would. The text
  // becomes "SELECT * FROM detached_cpu LIMIT 5".
  ASSERT_EQ(window.run_js_in(label, R"js(
const editor = document.querySelector('[data-testid="detached-editor"]');
Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(editor, ')js" +
                                        edited + R"js(');
editor.dispatchEvent(new Event('input', { bubbles: true }));
return true;
)js"),
            true);
  // The edit has to be in place before the tab is sent back, or the click could carry the old
  // text.
  ASSERT_TRUE(window.wait_for_in(
      label, "document.querySelector('[data-testid=\"detached-editor\"]').value.endsWith('LIMIT 5')"));
  ASSERT_EQ(
      window.run_js_in(label, "document.querySelector('[data-testid=\"detached-reattach\"]').click(); return true;"),
      true);

  ASSERT_TRUE(window.wait_for("document.querySelectorAll('[data-testid=\"tab\"]').length === 1"));
  // The editor may not be drawn again yet; `?.` then gives undefined, which does not equal the
  // text, and the wait goes on.
  EXPECT_TRUE(window.wait_for(
      "document.querySelector('[data-testid=\"active-editor\"] .cm-content')?.textContent === '" + edited + "'"))
      << window.run_js("return document.querySelector('[data-testid=\"active-editor\"]')?.innerText ?? null;").dump();
  // Checked after the tab is back in the strip: the window must not stay behind as a second holder
  // of the same text.
  EXPECT_TRUE(pump_main_until([&] { return detached_label(window).empty(); }, scaled(std::chrono::seconds(20))))
      << "the detached window stayed open";
  window.wait_for_paint();
  EXPECT_TRUE(window.snapshot(ARTIFACTS / "window-detached-returned.png"));
}

// Covers the two ways a detached tab could be lost: the main window quits while the tab is
// elsewhere, or the tab's window disappears without sending it back.
TEST_F(WindowDetachedTabTest, QuitAsksAboutTheDetachedTabAndALostWindowComesBackAsATab) {
  PageWindow window(app_context::embedded_assets());
  ASSERT_TRUE(window.open_workbench());
  ASSERT_EQ(window.run_js("document.querySelector('[data-testid=\"create-first-tab\"]').click(); return true;"), true);
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"active-editor\"] .cm-content') !== null"));
  // The tab leaves empty, so the text found at the end can only have come from the edit made in
  // the other window.
  ASSERT_EQ(window.run_js(DRAG_OUT), true);
  std::string label;
  ASSERT_TRUE(pump_main_until(
      [&] {
        label = detached_label(window);
        return !label.empty();
      },
      std::chrono::seconds(20)));
  ASSERT_TRUE(window.wait_for_in(label, "document.querySelector('[data-testid=\"detached-editor\"]') !== null",
                                 std::chrono::seconds(30)));
  // The wait on localStorage below looks for the "kept_away" part of this text. The record has to
  // hold it before the window is destroyed, as nothing else carries the edit over.
  const std::string edited = "SELECT * FROM kept_away";
  ASSERT_EQ(window.run_js_in(label, R"js(
const editor = document.querySelector('[data-testid="detached-editor"]');
Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(editor, ')js" +
                                        edited + R"js(');
editor.dispatchEvent(new Event('input', { bubbles: true }));
return true;
)js"),
            true);
  // The main window learns the window's text.
  ASSERT_TRUE(
      window.wait_for("Object.keys(localStorage).some((key) => key.startsWith('detached-tab-record-') && "
                      "localStorage.getItem(key).includes('kept_away'))"));

  // Quit from the main window asks about the tab in the other window.
  window.run_js("window.__TESSALINE_IPC__.dispatch('window-close-requested', { label: 'main' }); return true;");
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"unsaved-tabs-dialog\"]') !== null"));
  // The main strip holds no tab now, so the single entry has to be the detached one.
  EXPECT_EQ(window.run_js("return document.querySelectorAll('[data-testid=\"unsaved-tabs-dialog\"] li').length;"), 1);
  // Cancelling keeps the program running for the second half of the test.
  window.run_js("document.querySelector('[data-testid=\"unsaved-tabs-cancel\"]').click(); return true;");
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"unsaved-tabs-dialog\"]') === null"));

  // The window goes without sending the tab back (a crash, a quit): the next start brings it back.
  gtk_widget_destroy(window.native_window(label));
  // The window must be gone from the list before the reload, so that the page starts with a record
  // but no window to match it.
  ASSERT_TRUE(pump_main_until([&] { return detached_label(window).empty(); }, std::chrono::seconds(10)));
  // Stands in for the next start: the page loses its state in memory, while localStorage and the
  // record in it survive.
  window.run_js("location.reload(); return true;");
  ASSERT_TRUE(window.wait_for("document.querySelector('[data-testid=\"database-explorer\"]') !== null",
                              std::chrono::seconds(30)));
  EXPECT_TRUE(
      window.wait_for("document.querySelectorAll('[data-testid=\"tab\"]').length === 1", std::chrono::seconds(15)));
  EXPECT_TRUE(window.wait_for(
      "document.querySelector('[data-testid=\"active-editor\"] .cm-content')?.textContent === '" + edited + "'"))
      << window.run_js("return document.querySelector('[data-testid=\"active-editor\"]')?.innerText ?? null;").dump();
  // The record is used up once the tab is restored; one left behind could bring the same tab back
  // again at a later start.
  EXPECT_EQ(window.run_js("return Object.keys(localStorage).filter((key) => key.startsWith('detached-tab-record-'))"
                          ".length;"),
            0);
}

}  // namespace
}  // namespace tessaline::testing
