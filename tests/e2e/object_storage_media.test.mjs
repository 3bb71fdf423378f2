// The object-storage tab's media and providers in Chromium against the real program and moto:
// files dropped on the list and read back identical, a video played through the local video
// server with its playlist, a spreadsheet and grid thumbnails, what each provider offers, bucket
// policies read back, and the screens in Chinese.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import ExcelJS from 'exceljs';

import {
  expandConnection,
  findTreeRow,
  openMotoPeer,
  s3Connection,
  s3Python,
  s3Row,
  s3RowMenuAction,
  scaled,
  screenshotsInBothThemes,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const BUCKET = 'e2e-s3-media';
const CONNECTION = 'e2e s3 media';
const ID = 'e2e-s3-media';

async function seed(peer) {
  await s3Python(
    peer,
    [
      'emptied(bucket)',
      'try:',
      '    s3.delete_bucket_policy(Bucket=bucket)',
      'except Exception:',
      '    pass',
      "png = bytes.fromhex('89504e470d0a1a0a0000000d4948445200000001000000010806000000' +",
      "                    '1f15c4890000000d49444154789c6360f80f0000010101005d0e1ea70000000049454e44ae426082')",
      "s3.put_object(Bucket=bucket, Key='pixel.png', Body=png, ContentType='image/png')",
    ],
    BUCKET,
  );
}

const connectionConfig = (peer, provider) => s3Connection(ID, CONNECTION, peer, { provider });

/* global document, MediaRecorder, requestAnimationFrame, DataTransfer, DragEvent */

/** A short WebM recorded from a canvas in the page, so the test needs no video tools. */
const RECORD_VIDEO = async ({ seconds, width, height }) => {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  const stream = canvas.captureStream(25);
  const recorder = new MediaRecorder(stream, { mimeType: 'video/webm' });
  const chunks = [];
  recorder.ondataavailable = (event) => chunks.push(event.data);
  const done = new Promise((resolve) => (recorder.onstop = resolve));
  recorder.start(100);
  const started = performance.now();
  await new Promise((resolve) => {
    const draw = () => {
      const elapsed = performance.now() - started;
      context.fillStyle = `hsl(${(elapsed / 5) % 360} 70% 50%)`;
      context.fillRect(0, 0, width, height);
      if (elapsed < seconds * 1000) requestAnimationFrame(draw);
      else resolve();
    };
    draw();
  });
  recorder.stop();
  await done;
  return Array.from(new Uint8Array(await new Blob(chunks).arrayBuffer()));
};

describe('object-storage media and providers', { timeout: scaled(300_000) }, () => {
  const suite = workbenchSuite({
    peer: () => openMotoPeer(),
    seed,
    shots: SHOTS,
    connections: (peer) => [connectionConfig(peer, 's3')],
  });
  const rowOf = (name) => s3Row(suite.page, name);
  const ipc = async (command, args) => {
    const answer = await suite.program.ipc(command, args);
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    return answer.body;
  };
  const download = async (key) =>
    Buffer.from(await ipc('s3_download_object', { request: { connection_id: ID, bucket: BUCKET, key } }));
  async function openBucket() {
    const { page } = suite;
    await suite
      .row(CONNECTION)
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await expandConnection(page, CONNECTION, BUCKET);
    await (await findTreeRow(page, BUCKET)).dblclick();
    await rowOf('pixel.png').waitFor({ timeout: scaled(20_000) });
  }
  /** Drops files made in the page on the list, as a file manager's drag would. */
  async function drop(files) {
    await suite.page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-list"]').evaluate((list, given) => {
      const transfer = new DataTransfer();
      for (const file of given) transfer.items.add(new File([new Uint8Array(file.bytes)], file.name, { type: '' }));
      list.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer }));
      list.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }, files);
  }
  async function reopenAs(provider) {
    const { page } = suite;
    const updated = await suite.program.ipc('update_connection', { config: connectionConfig(suite.peer, provider) });
    assert.equal(updated.status, 200, JSON.stringify(updated.body));
    // The page takes connections it already holds from its own storage; let it read them afresh.
    await page.evaluate(() => localStorage.removeItem('fathom-ui-connection-store'));
    await page.reload();
    await openBucket();
  }

  it('uploads dropped files that read back identical, and plays a video through the video server', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    await openBucket();

    const text = Array.from(Buffer.from('dropped ü %+# bytes\n'));
    const clipA = await page.evaluate(RECORD_VIDEO, { seconds: 1.5, width: 320, height: 240 });
    const clipB = await page.evaluate(RECORD_VIDEO, { seconds: 1, width: 1280, height: 720 });
    await drop([
      { name: 'dropped note.txt', bytes: text },
      { name: 'clip-a.webm', bytes: clipA },
      { name: 'clip-b.webm', bytes: clipB },
      // Named as a video, but no header a browser can read.
      { name: 'clip-z.webm', bytes: Array.from(Buffer.from('not a video at all')) },
    ]);
    await rowOf('clip-z.webm').waitFor({ timeout: scaled(30_000) });
    assert.ok((await download('dropped note.txt')).equals(Buffer.from(text)), 'the dropped text is stored as sent');
    assert.ok((await download('clip-a.webm')).equals(Buffer.from(clipA)), 'the dropped video is stored as sent');

    await rowOf('clip-a.webm').dblclick();
    const video = page.locator('[data-testid="s3-preview-video"]');
    await video.waitFor({ timeout: scaled(30_000) });
    const source = await video.getAttribute('src');
    assert.match(source, /^http:\/\/127\.0\.0\.1:\d+\/video\/.*video_previews.*video_preview_\d+\.webm$/);
    await until(async () => (await video.evaluate((element) => element.readyState)) >= 1, 'the video loads');
    await page.locator('[data-testid="s3-video-play"]').click();
    await until(async () => (await video.evaluate((element) => element.currentTime)) > 0.2, 'the video plays');
    assert.match(await page.locator('[data-testid="s3-video-info"]').textContent(), /320 × 240 \(Low\)/);
    await page.locator('[data-testid="s3-video-panel-playlist"]').click();
    const entries = page.locator('[data-testid="s3-playlist-entry"]');
    assert.equal(await entries.count(), 3);
    assert.equal(await entries.first().getAttribute('data-current'), 'true');
    await screenshotsInBothThemes(page, SHOTS, 's3-media-video');

    // The playlist's next entry is previewed in place of the first.
    await entries.nth(1).click();
    await until(
      async () => (await entries.nth(1).getAttribute('data-current')) === 'true',
      'the second video becomes current',
    );
    await until(async () => (await video.getAttribute('src')) !== source, 'the second video is loaded');
    await page.locator('[data-testid="s3-video-panel-filter"]').click();
    const filter = page.locator('[data-testid="s3-video-filter"]');
    const shown = page.locator('[data-testid="s3-filter-count"]');
    const unreadable = page.locator('[data-testid="s3-filter-unreadable"]');
    assert.match(await shown.textContent(), /3 \/ 3/);
    // The headers are read straight from the store, by ranges rather than whole objects.
    const storeReads = [];
    const heard = (request) => request.url().includes('X-Amz-Signature') && storeReads.push(request.headers());
    page.on('request', heard);
    const choose = async (field, option) => {
      await filter.locator('[role="combobox"]').nth(field).click();
      await page.getByRole('option', { name: option, exact: true }).click();
      await page.locator('[data-testid="s3-filter-apply"]').click();
    };
    // What the store's clips are, read through their headers: 1280x720 is HD, 320x240 Low, both short.
    for (const [field, option, count, names] of [
      [0, 'HD', 1, ['clip-b.webm']],
      [0, 'Low', 1, ['clip-a.webm']],
      [0, '4K', 0, []],
      [1, 'Long (over 20 min)', 0, []],
      [1, 'Short (under 4 min)', 2, ['clip-a.webm', 'clip-b.webm']],
    ]) {
      await choose(field, option);
      await until(
        async () => (await shown.textContent()) === `Showing: ${count} / 3`,
        `${option} filters the playlist`,
      );
      assert.equal(await unreadable.textContent(), '1 video left out: its details could not be read');
      if (field === 0 && option === 'HD') await screenshotsInBothThemes(page, SHOTS, 's3-media-video-filter');
      await page.locator('[data-testid="s3-video-panel-playlist"]').click();
      assert.deepEqual(await entries.locator('span.truncate').allTextContents(), names);
      await page.locator('[data-testid="s3-video-panel-filter"]').click();
    }
    page.off('request', heard);
    assert.ok(storeReads.length >= 3, `every clip's header is asked for (${storeReads.length})`);
    assert.ok(
      storeReads.every((headers) => /^bytes=\d+-/.test(headers.range ?? '')),
      'asked by range',
    );
    await page.locator('[data-testid="s3-filter-clear"]').click();
    await until(async () => /3 \/ 3/.test(await shown.textContent()), 'clearing brings the playlist back');
    assert.equal(await unreadable.count(), 0);
    // All three clips are under 1 MiB, the range's one step: moving its top end down to 0 leaves none.
    await filter.locator('[role="slider"]').nth(1).focus();
    await page.keyboard.press('ArrowLeft');
    await page.locator('[data-testid="s3-filter-apply"]').click();
    await until(async () => /0 \/ 3/.test(await shown.textContent()), 'the size range filters the playlist');
    await page.locator('[data-testid="s3-filter-clear"]').click();
    await until(async () => /3 \/ 3/.test(await shown.textContent()), 'clearing brings the playlist back');
    await page.locator('[data-testid="s3-preview-close"]').click();
    await page.locator('[data-testid="s3-preview-dialog"]').waitFor({ state: 'detached' });
    assert.deepEqual(page.pageErrors, []);
  });

  it('previews a spreadsheet as an escaped table and shows image thumbnails in the grid', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    const workbook = new ExcelJS.Workbook();
    const sheet = workbook.addWorksheet('figures');
    sheet.addRow(['city', 'count']);
    sheet.addRow(['<b>Hangzhou</b>', 42]);
    const bytes = Array.from(new Uint8Array(await workbook.xlsx.writeBuffer()));
    await drop([{ name: 'figures.xlsx', bytes }]);
    await rowOf('figures.xlsx').dblclick();
    const frame = page.frameLocator('[data-testid="s3-preview-sheet"]');
    await frame.locator('td', { hasText: 'Hangzhou' }).waitFor({ timeout: scaled(20_000) });
    assert.equal(await frame.locator('td').first().textContent(), '<b>Hangzhou</b>', 'cells are text');
    assert.equal(await frame.locator('b').count(), 0);
    await screenshotsInBothThemes(page, SHOTS, 's3-media-sheet');
    await page.keyboard.press('Escape');

    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-view-grid"]').click();
    const thumbnail = page
      .locator('[data-testid="s3-browser"]:visible [data-testid="s3-cell"]', { hasText: 'pixel.png' })
      .locator('img');
    await until(
      async () => (await thumbnail.evaluate((img) => img.naturalWidth).catch(() => 0)) === 1,
      'the thumbnail is drawn',
    );
    await screenshotsInBothThemes(page, SHOTS, 's3-media-grid');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-view-list"]').click();
    assert.deepEqual(page.pageErrors, []);
  });

  it('moves a file by cut and paste and opens keys with dot segments', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    const keys = async () =>
      (await ipc('s3_list_objects', { request: { connection_id: ID, bucket: BUCKET, max_keys: 1000 } })).objects.map(
        (entry) => entry.key,
      );
    await ipc('s3_upload_object', {
      request: { connection_id: ID, bucket: BUCKET, key: 'dots/../up.txt', data: Array.from(Buffer.from('up')) },
    });
    await ipc('s3_upload_object', {
      request: { connection_id: ID, bucket: BUCKET, key: 'dots/./here.txt', data: Array.from(Buffer.from('here')) },
    });
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-refresh"]').click();
    await rowOf('dots').waitFor({ timeout: scaled(20_000) });

    // A file past what the store takes in one request is refused before anything is read (its
    // size is told, not made: six gigabytes would not fit in the page).
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-list"]').evaluate((list) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(16)], 'huge.bin'));
      const dropped = transfer.files[0];
      Object.defineProperty(dropped, 'size', { value: 6 * 1024 ** 3 });
      const event = new DragEvent('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: { files: [dropped], types: ['Files'] } });
      list.dispatchEvent(event);
    });
    await page.locator('[data-sonner-toast]', { hasText: 'huge.bin is larger than 5 GB' }).waitFor();
    assert.ok(!(await keys()).includes('huge.bin'));

    await rowOf('dropped note.txt').click({ button: 'right' });
    await page
      .locator('[data-testid="s3-browser"]:visible [data-testid="s3-context-menu"] [data-action="cut"]')
      .click();
    await rowOf('dots').dblclick();
    await rowOf('dropped').waitFor({ state: 'detached', timeout: scaled(20_000) });
    assert.equal(await rowOf('..').count(), 0, 'names beginning with a point are hidden at first');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-show-hidden"]').click();
    await rowOf('..').waitFor({ timeout: scaled(20_000) });
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-more"]').click();
    await page.locator('[data-testid="s3-menu-paste"]').click();
    await until(async () => (await keys()).includes('dots/dropped note.txt'), 'the cut file lands in the folder');
    // A move copies, then deletes the source: the copy can be listed before the source is gone.
    await until(async () => !(await keys()).includes('dropped note.txt'), 'the cut file leaves the top');

    // "." and ".." are plain names in a key: each opens as its own folder, and its file reads back.
    for (const [folder, file, text] of [
      ['..', 'up.txt', 'up'],
      ['.', 'here.txt', 'here'],
    ]) {
      await page
        .locator('[data-testid="s3-browser"]:visible [data-testid="s3-name"]', {
          hasText: new RegExp(`^${folder.replace(/\./g, '\\.')}$`),
        })
        .dblclick();
      await rowOf(file).dblclick();
      const preview = page.locator('[data-testid="s3-preview-text"]');
      await preview.waitFor({ timeout: scaled(20_000) });
      assert.equal(await preview.textContent(), text, `dots/${folder}/${file}`);
      await page.keyboard.press('Escape');
      await page
        .locator('[data-testid="s3-browser"]:visible [data-testid="s3-breadcrumbs"] button', { hasText: 'dots' })
        .click();
      await rowOf('..').waitFor({ timeout: scaled(20_000) });
    }
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-show-hidden"]').click();
    await page
      .locator('[data-testid="s3-browser"]:visible [data-testid="s3-breadcrumbs"] button', { hasText: BUCKET })
      .click();
    await rowOf('pixel.png').waitFor({ timeout: scaled(20_000) });
    assert.deepEqual(page.pageErrors, []);
  });

  it('offers what each provider supports and reads a bucket policy back', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    const menuActions = async (name) => {
      await rowOf(name).click({ button: 'right' });
      const actions = await page
        .locator('[data-testid="s3-browser"]:visible [data-testid="s3-context-menu"] [data-action]')
        .evaluateAll((items) => items.map((item) => item.dataset.action));
      await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-status"]').click();
      return actions;
    };
    // A listing that refreshes under the pointer can swallow a right click: it is tried again.
    const menuItem = (name, action) => s3RowMenuAction(page, name, action);
    const root = async () => {
      await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-breadcrumbs"] button').first().click();
      await rowOf(BUCKET).waitFor({ timeout: scaled(20_000) });
    };

    // An image host: upload only; the rest is disabled with the reason shown.
    await reopenAs('upyun');
    await root();
    const newBucket = page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-new-bucket"]');
    assert.ok(await newBucket.isDisabled());
    assert.match(await newBucket.getAttribute('title'), /Not supported/);
    assert.deepEqual(await menuActions(BUCKET), []);
    await rowOf(BUCKET).dblclick();
    await rowOf('pixel.png').waitFor({ timeout: scaled(20_000) });
    assert.ok(await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-new-folder"]').isDisabled());
    assert.deepEqual(await menuActions('pixel.png'), ['download', 'preview', 'properties', 'delete']);
    await screenshotsInBothThemes(page, SHOTS, 's3-media-provider-upyun');

    // No access lists: no permission column, and the dialog names the alternative.
    await reopenAs('cloudflare-r2');
    await root();
    assert.equal(
      await page.locator('[data-testid="s3-browser"]:visible th', { hasText: 'Permissions' }).count(),
      1,
      'policies still show',
    );
    await menuItem(BUCKET, 'permissions');
    const dialog = page.locator('[data-testid="s3-permissions-dialog"]');
    assert.match(await dialog.textContent(), /Bucket Policy/);
    assert.ok(await dialog.locator('[data-testid="s3-dialog-ok"]').isDisabled());
    await page.keyboard.press('Escape');
    await rowOf(BUCKET).dblclick();
    await rowOf('pixel.png').waitFor({ timeout: scaled(20_000) });
    assert.equal(
      await page.locator('[data-testid="s3-browser"]:visible th', { hasText: 'Permissions' }).count(),
      0,
      'no object access lists',
    );
    assert.ok(!(await menuActions('pixel.png')).includes('tags'), 'no tagging');

    // A provider that prefers policies stores a policy; public reads back public, private private.
    await reopenAs('minio');
    await root();
    const policy = () => suite.program.ipc('s3_get_bucket_policy', { request: { connection_id: ID, bucket: BUCKET } });
    for (const level of ['public-read', 'private']) {
      await menuItem(BUCKET, 'permissions');
      await page.locator(`[data-testid="s3-acl-${level}"]`).check();
      await page.locator('[data-testid="s3-dialog-ok"]').click();
      await page.locator('[data-testid="s3-permissions-dialog"]').waitFor({ state: 'detached' });
      // A bucket without a policy (moto says NoSuchBucketPolicy) reads as private.
      const answer = await policy();
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      assert.equal(answer.body, level);
    }
    assert.deepEqual(page.pageErrors, []);
  });

  it('shows the browser, a preview and the dialogs in Chinese', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    await suite.program.ipc('update_connection', { config: connectionConfig(suite.peer, 's3') });
    await page.evaluate(() => {
      localStorage.removeItem('fathom-ui-connection-store');
      localStorage.setItem('i18nextLng', 'zh-CN');
    });
    await page.reload();
    await openBucket();
    const browser = page.locator('[data-testid="s3-browser"]:visible');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-breadcrumbs"] button').first().click();
    await rowOf(BUCKET).waitFor({ timeout: scaled(20_000) });
    assert.match(await browser.textContent(), /新建存储桶/);
    await screenshotsInBothThemes(page, SHOTS, 's3-media-buckets-zh');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-new-bucket"]').click();
    await page.locator('[data-testid="s3-name-input"]').fill('ab');
    await page.locator('[data-testid="s3-dialog-ok"]').click();
    assert.match(await page.locator('[data-testid="s3-name-error"]').textContent(), /3-63/);
    await screenshotsInBothThemes(page, SHOTS, 's3-media-new-bucket-zh');
    await page.keyboard.press('Escape');
    await rowOf(BUCKET).dblclick();
    await rowOf('clip-a.webm').waitFor({ timeout: scaled(20_000) });
    await screenshotsInBothThemes(page, SHOTS, 's3-media-list-zh');
    await rowOf('clip-a.webm').dblclick();
    await page.locator('[data-testid="s3-preview-video"]').waitFor({ timeout: scaled(30_000) });
    await page.locator('[data-testid="s3-video-panel-playlist"]').click();
    assert.match(await page.locator('[data-testid="s3-preview-dialog"]').textContent(), /播放列表/);
    await screenshotsInBothThemes(page, SHOTS, 's3-media-video-zh');
    await page.locator('[data-testid="s3-video-panel-filter"]').click();
    await page.locator('[data-testid="s3-video-filter"] [role="combobox"]').first().click();
    await page.getByRole('option', { name: 'HD', exact: true }).click();
    await page.locator('[data-testid="s3-filter-apply"]').click();
    await until(
      async () => (await page.locator('[data-testid="s3-filter-count"]').textContent()) === '显示: 1 / 3',
      'the filter applies on the Chinese page',
    );
    assert.equal(
      await page.locator('[data-testid="s3-filter-unreadable"]').textContent(),
      '1 个视频无法读取信息，未列入',
    );
    await screenshotsInBothThemes(page, SHOTS, 's3-media-video-filter-zh');
    await page.keyboard.press('Escape');
    await rowOf('pixel.png').click({ button: 'right' });
    await page
      .locator('[data-testid="s3-browser"]:visible [data-testid="s3-context-menu"] [data-action="share"]')
      .click();
    await screenshotsInBothThemes(page, SHOTS, 's3-media-share-zh');
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
    assert.deepEqual(page.pageErrors, []);
  });
});
