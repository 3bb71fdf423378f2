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
  // The tree draws only the rows in view: a row below them (a shared server holding many
  // databases) is scrolled to, half the tree's height a step, from the top to the end. Each step
  // waits until the rows drawn cover the view, as the tree draws them a few frames later.
  async find(name) {
    const drawn = this.row(name);
    const tree = document.querySelector('[data-testid="explorer-tree"]');
    if (drawn || !tree) return drawn;
    const atEnd = () => tree.scrollTop + tree.clientHeight >= tree.scrollHeight - 1;
    const covered = (y) =>
      [...tree.querySelectorAll('[data-testid="tree-row"]')].some((row) => {
        const box = row.getBoundingClientRect();
        return box.top <= y && box.bottom > y;
      });
    tree.scrollTop = 0;
    for (;;) {
      for (let frame = 0; frame < 100; frame += 1) {
        await new Promise((done) => requestAnimationFrame(done));
        const area = tree.getBoundingClientRect();
        if (covered(area.top + 1) && (atEnd() || covered(area.bottom - 1))) break;
      }
      const found = this.row(name);
      if (found || atEnd()) return found;
      tree.scrollTop += tree.clientHeight / 2;
    }
  },
  async openMenu(name) {
    const row = await this.find(name);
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
