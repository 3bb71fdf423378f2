// The notification centre in Chromium against the real program in browser mode: notifications the
// back end announces appear in the panel beside the function bar (their texts as text), the user's
// preferences hold them back, and the panel's read, delete and clear buttons work.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';

import { scaled, workbenchSuite } from './program.mjs';

describe('notification centre in the browser', { timeout: scaled(120_000) }, () => {
  const suite = workbenchSuite();
  before(() => suite.page.waitForSelector('[data-testid="right-function-bar"]', { timeout: scaled(30_000) }));

  const records = () => suite.page.locator('[data-testid="notification-record"]');
  const titled = (title) =>
    records().filter({ has: suite.page.getByTestId('notification-title').getByText(title, { exact: true }) });

  async function notify(title, message, type = 'export_completion') {
    const answer = await suite.program.ipc('send_notification', {
      notification: { title, message, notification_type: type },
    });
    assert.deepEqual(answer, { status: 200, body: null });
  }

  async function setNotifications(change) {
    const current = await suite.program.ipc('get_user_preferences');
    assert.equal(current.status, 200);
    const next = structuredClone(current.body);
    Object.assign(next.notifications, change);
    assert.deepEqual(await suite.program.ipc('update_user_preferences', { preferences: next }), {
      status: 200,
      body: null,
    });
  }

  it('lists announced notifications and keeps back those the preferences refuse', async () => {
    const { page } = suite;
    await page.getByTestId('function-notifications').click();
    await page.getByTestId('notification-center').waitFor();
    // A start records nothing of its own: the centre starts empty.
    await page.getByTestId('notification-empty').waitFor();

    await notify('<b>导出完成</b>', '已写入 3 行\n到 "cpu.csv"');
    const exported = titled('<b>导出完成</b>');
    await exported.waitFor();
    assert.equal(await exported.locator('b').count(), 0, 'a title is text, never markup');
    assert.equal(await exported.getByTestId('notification-message').innerText(), '已写入 3 行\n到 "cpu.csv"');
    assert.equal(await exported.getAttribute('data-read'), 'false');
    assert.equal(await page.getByTestId('notification-unread').innerText(), '1');

    // Held back by the type's switch, then by the master switch; the next allowed one comes through.
    await setNotifications({ export_completion: false });
    await notify('held back by its type', 'x');
    await setNotifications({ export_completion: true, enabled: false });
    await notify('held back by the master switch', 'x');
    await setNotifications({ enabled: true });
    await notify('allowed again', 'y', 'system_alert');
    await titled('allowed again').waitFor();
    assert.equal(await titled('held back by its type').count(), 0);
    assert.equal(await titled('held back by the master switch').count(), 0);
    assert.equal(await records().count(), 2);
    // Newest first.
    assert.equal(await records().first().getByTestId('notification-title').innerText(), 'allowed again');
  });

  it('marks, deletes and clears records', async () => {
    const { page } = suite;
    await titled('allowed again').click();
    assert.equal(await titled('allowed again').getAttribute('data-read'), 'true');
    assert.equal(await page.getByTestId('notification-unread').innerText(), '1');
    await page.getByTestId('notification-mark-all').click();
    assert.equal(await page.getByTestId('notification-unread').count(), 0);
    assert.equal(await page.getByTestId('notification-mark-all').count(), 0);

    await titled('allowed again').hover();
    await titled('allowed again').getByTestId('notification-delete').click();
    assert.equal(await records().count(), 1);

    await page.getByTestId('notification-clear-all').click();
    await page.getByTestId('notification-empty').waitFor();

    await page.getByTestId('notification-close').click();
    assert.equal(await page.getByTestId('notification-center').count(), 0);
    assert.deepEqual(page.pageErrors, []);
  });
});
