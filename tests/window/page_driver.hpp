#pragma once
// Steps a window test takes in the page, as a user's input reaches it: installed once with
// `run_js(PAGE_DRIVER)`, then called as `__flow.click(...)` and so on.

namespace tessaline::testing {

// Helpers the steps below call: React reads typed values through the input's own setter.
inline constexpr const char* PAGE_DRIVER = R"js(
window.__flow = {
  setValue(selector, value) {
    const element = document.querySelector(selector);
    if (!element) throw new Error('no ' + selector);
    const prototype = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, 'value').set.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  },
  click(selector) {
    const element = document.querySelector(selector);
    if (!element) throw new Error('no ' + selector);
    element.click();
  },
  // A Radix select opens on its trigger's keys and takes a mouse press and release on an option.
  async choose(selector, label) {
    const trigger = document.querySelector(selector);
    if (!trigger) throw new Error('no ' + selector);
    trigger.focus();
    trigger.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    for (let attempt = 0; attempt < 100; attempt += 1) {
      const option = [...document.querySelectorAll('[role="option"]')].find((item) => item.textContent.trim() === label);
      if (option) {
        option.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, pointerType: 'mouse' }));
        option.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, cancelable: true, pointerType: 'mouse' }));
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error('no option ' + label);
  },
  row(name) {
    return [...document.querySelectorAll('[data-testid="tree-row"]')].find((row) => row.textContent.includes(name));
  },
  openMenu(name) {
    const row = this.row(name);
    if (!row) throw new Error('no row ' + name);
    const box = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
      clientX: box.left + 20, clientY: box.top + box.height / 2 }));
  },
  // An application-menu item, as the toolbar's menus ask for one.
  menu(id) {
    document.dispatchEvent(new CustomEvent('run-menu-action', { detail: { id } }));
  },
  async ipc(command, args) {
    const bridge = window.__TESSALINE_IPC__;
    const response = await fetch('/ipc/' + command, { method: 'POST', headers: { 'Content-Type': 'application/json',
      'X-Invoke-Key': bridge.key, 'X-Window-Label': bridge.label }, body: JSON.stringify(args ?? {}) });
    return { status: response.status, body: await response.json().catch(() => null) };
  },
};
return true;
)js";

}  // namespace tessaline::testing
