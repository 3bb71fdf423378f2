// Where toasts appear, in Chromium against the real program in browser mode: on the workbench at
// the position the preferences name, and over a dialog where they cover neither its title nor any
// button the user sees.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { openWorkbench, scaled, until, workbenchSuite } from './program.mjs';

describe('toast placement', { timeout: scaled(180_000) }, () => {
  let program;
  let browser;
  let page;

  workbenchSuite({
    env: { TESSALINE_TEST_HOOKS: '1' },
    page: false,
    open: async (suite) => {
      ({ program, browser } = suite);
      page = await openWorkbench(browser, program);
    },
  });

  async function prefer(position) {
    const current = await program.ipc('get_user_preferences');
    const next = structuredClone(current.body);
    next.notifications.position = position;
    assert.equal((await program.ipc('update_user_preferences', { preferences: next })).status, 200);
    await page.reload();
    await page.waitForSelector('[data-testid="database-explorer"]');
  }

  const menu = (id) =>
    fetch(`${program.origin}/test/menu`, {
      method: 'POST',
      headers: { 'X-Invoke-Key': program.key, 'Content-Type': 'application/json' },
      body: JSON.stringify(id),
    });

  /** The toast on screen once it has settled: its box. */
  async function shownToast() {
    const toast = page.locator('[data-sonner-toast][data-mounted="true"]').first();
    await toast.waitFor();
    // It slides in: the box counts once it stops moving.
    let last = null;
    let box = null;
    await until(
      async () => {
        box = await toast.boundingBox();
        const settled = !!last && !!box && Math.abs(box.y - last.y) < 0.5 && Math.abs(box.x - last.x) < 0.5;
        last = box;
        return settled;
      },
      'the toast did not settle',
      5_000,
    );
    return box;
  }

  const workbenchRows = [
    { name: 'top left', preference: 'topLeft', at: (box) => box.x < 100 && box.y < 150 },
    {
      name: 'bottom centre',
      preference: 'bottomCenter',
      at: (box) => Math.abs(box.x + box.width / 2 - 700) < 2 && box.y > 750,
    },
    { name: 'bottom right', preference: 'bottomRight', at: (box) => box.x + box.width > 1250 && box.y > 750 },
    { name: 'unknown position', preference: 'middle', at: (box) => box.x + box.width > 1250 && box.y > 750 },
  ];
  for (const row of workbenchRows)
    it(`shows a toast on the workbench where the preferences say: ${row.name}`, async () => {
      await prefer(row.preference);
      await menu('mode_light');
      const box = await shownToast();
      assert.ok(row.at(box), `${row.name}: ${JSON.stringify(box)}`);
    });

  const dialogRows = ['topLeft', 'topCenter', 'topRight', 'bottomLeft', 'bottomRight'];
  for (const preference of dialogRows)
    it(`keeps a toast over the connection editor clear of its title and buttons (${preference})`, async () => {
      await prefer(preference);
      await page.getByTestId('toolbar-new-connection').click();
      const editor = page.locator('[role="dialog"][data-state="open"]');
      await editor.waitFor();
      // It zooms in: measured once it stands still.
      await editor.evaluate((dialog) =>
        Promise.all(dialog.getAnimations({ subtree: true }).map((animation) => animation.finished)),
      );
      // What the user sees of the dialog's title and buttons, before the toast comes.
      const keepClear = await editor.evaluate((dialog) => {
        const frame = dialog.getBoundingClientRect();
        const title = dialog.querySelector('h2').getBoundingClientRect();
        const boxes = [{ name: 'title', left: frame.left, right: frame.right, top: title.top, bottom: title.bottom }];
        for (const button of dialog.querySelectorAll('button, [role="tab"]')) {
          const box = button.getBoundingClientRect();
          const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          if (box.width > 0 && hit && button.contains(hit))
            boxes.push({
              name: button.textContent,
              left: box.left,
              right: box.right,
              top: box.top,
              bottom: box.bottom,
            });
        }
        return boxes;
      });
      assert.ok(keepClear.some((box) => box.name === 'Create'));
      await editor.getByRole('button', { name: 'Create', exact: true }).click();
      const toast = await shownToast();
      for (const box of keepClear) {
        const apart =
          toast.x >= box.right ||
          toast.x + toast.width <= box.left ||
          toast.y >= box.bottom ||
          toast.y + toast.height <= box.top;
        assert.ok(apart, `the toast ${JSON.stringify(toast)} covers ${box.name}`);
      }
      await page.keyboard.press('Escape');
      await editor.waitFor({ state: 'detached' });
    });
});
