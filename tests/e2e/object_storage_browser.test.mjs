// The object-storage tab in Chromium against the real program in browser mode and moto: a bucket
// opened from the tree, folders and paging by scroll, upload by the chooser and download back,
// rename, copy and paste, tags, a share link fetched with curl, previews, delete, and the screens
// in both themes.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { promisify } from 'node:util';

import {
  findTreeRow,
  openMotoPeer,
  reloadExpanded,
  s3Connection,
  s3Python,
  s3Row,
  scaled,
  screenshotsInBothThemes,
  until,
  workbenchSuite,
} from './program.mjs';

const run = promisify(execFile);
const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const BUCKET = 'e2e-s3-browser';
const CONNECTION = 'e2e s3 browser';
const MANY = 260;
const ODD_NAME = 'up load %+#ü.bin';
// A Markdown object with HTML of its own, which the preview must show as text.
const MARKDOWN = [
  '# Store notes',
  '',
  'Kept **hourly**, see [the site](https://example.com/notes).',
  '',
  '- first',
  '- second',
  '',
  '<img src=x onerror="window.__injected = 1">',
].join('\n');

// The download's save dialog is answered through the program's test hooks.
process.env.TESSALINE_TEST_HOOKS = '1';

/** Fills the bucket with the peers' own boto3, so the page shows what the store holds. */
async function seed(peer) {
  await s3Python(
    peer,
    [
      'emptied(bucket)',
      `for i in range(${MANY}):`,
      "    s3.put_object(Bucket=bucket, Key=f'many/obj-{i:03d}.txt', Body=b'x')",
      "s3.put_object(Bucket=bucket, Key='notes.txt', Body='hello from the store\\n'.encode())",
      "s3.put_object(Bucket=bucket, Key='readme.md', Body=sys.argv[5].encode())",
      's3.put_object(Bucket=bucket, Key=\'data.json\', Body=b\'{"a":1,"b":[true,null]}\')',
      "s3.put_object(Bucket=bucket, Key='.env', Body=b'hidden')",
      "png = bytes.fromhex('89504e470d0a1a0a0000000d4948445200000001000000010806000000' +",
      "                    '1f15c4890000000d49444154789c6360f80f0000010101005d0e1ea70000000049454e44ae426082')",
      "s3.put_object(Bucket=bucket, Key='pixel.png', Body=png, ContentType='image/png')",
    ],
    BUCKET,
    MARKDOWN,
  );
}

describe('the object-storage browser', { timeout: scaled(300_000) }, () => {
  const suite = workbenchSuite({
    peer: () => openMotoPeer(),
    seed,
    shots: SHOTS,
    connections: (peer) => [s3Connection('e2e-s3-browser', CONNECTION, peer)],
  });
  let scratch;
  after(async () => scratch && rm(scratch, { recursive: true, force: true }));

  const browser = () => suite.page.locator('[data-testid="s3-browser"]:visible');
  const rowOf = (name) => s3Row(suite.page, name);
  const ipc = async (command, args) => {
    const answer = await suite.program.ipc(command, args);
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    return answer.body;
  };
  const keys = async (prefix = '') =>
    (
      await ipc('s3_list_objects', {
        request: { connection_id: 'e2e-s3-browser', bucket: BUCKET, prefix, max_keys: 1000 },
      })
    ).objects.map((entry) => entry.key);
  async function answerNextDialog(answer) {
    const response = await fetch(`${suite.program.origin}/test/dialog`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': suite.program.key },
      body: JSON.stringify(answer),
    });
    assert.equal(response.status, 200, await response.text());
  }
  async function menuOn(name, action) {
    await rowOf(name).click({ button: 'right' });
    await suite.page
      .locator(`[data-testid="s3-browser"]:visible [data-testid="s3-context-menu"] [data-action="${action}"]`)
      .click();
  }

  it('opens a bucket from the tree, lists folders and files, and pages by scroll', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    await reloadExpanded(suite, CONNECTION, BUCKET);
    await (await findTreeRow(page, BUCKET)).dblclick();
    await browser().waitFor();
    await rowOf('notes.txt').waitFor({ timeout: scaled(20_000) });
    const names = await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-name"]').allTextContents();
    assert.equal(names[0], 'many', 'folders come first');
    assert.ok(!names.includes('.env'), 'hidden files are not listed');
    assert.match(
      await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-breadcrumbs"]').textContent(),
      new RegExp(BUCKET),
    );
    await screenshotsInBothThemes(page, SHOTS, 's3-browser-list');

    await rowOf('many').dblclick();
    await rowOf('obj-000.txt').waitFor({ timeout: scaled(20_000) });
    const rows = page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-row"]');
    assert.equal(await rows.count(), 100, 'one page of 100 first');
    await until(
      async () => {
        await page
          .locator('[data-testid="s3-browser"]:visible [data-testid="s3-list"]')
          .evaluate((node) => node.scrollTo(0, node.scrollHeight));
        return (await rows.count()) === MANY;
      },
      'all objects load by scrolling',
      30_000,
    );
    assert.match(
      await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-status"]').textContent(),
      new RegExp(`${MANY} items`),
    );

    // Sort by name descending, then Ctrl and Shift selection.
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-sort-name"]').click();
    assert.equal(
      await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-name"]').first().textContent(),
      `obj-${MANY - 1}.txt`,
    );
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-sort-name"]').click();
    await rowOf('obj-002.txt').click();
    await rowOf('obj-005.txt').click({ modifiers: ['Shift'] });
    await rowOf('obj-009.txt').click({ modifiers: ['Control'] });
    assert.equal(
      await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-row"][data-selected="true"]').count(),
      5,
    );
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-search"]').fill('obj-01');
    await until(async () => (await rows.count()) === 10, 'the search narrows the list');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-search"]').fill('');
    await page
      .locator('[data-testid="s3-browser"]:visible [data-testid="s3-breadcrumbs"] button', { hasText: BUCKET })
      .click();
    await rowOf('notes.txt').waitFor();
    assert.deepEqual(page.pageErrors, []);
  });

  it('uploads by the chooser, downloads back identical, renames, copies, tags, shares and deletes', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    scratch = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-s3-'));
    const content = Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 31) % 256));
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-upload-input"]').setInputFiles({
      name: ODD_NAME,
      mimeType: 'application/octet-stream',
      buffer: content,
    });
    await rowOf(ODD_NAME).waitFor({ timeout: scaled(20_000) });
    assert.ok((await keys()).includes(ODD_NAME));

    const target = path.join(scratch, 'back.bin');
    await answerNextDialog(target);
    await rowOf(ODD_NAME).click();
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-download"]').click();
    await until(async () => (await readFile(target).catch(() => null))?.equals(content), 'the download is identical');

    await menuOn(ODD_NAME, 'rename');
    await page.locator('[data-testid="s3-rename-dialog"] [data-testid="s3-name-input"]').fill('renamed.bin');
    await page.locator('[data-testid="s3-dialog-ok"]').click();
    await rowOf('renamed.bin').waitFor({ timeout: scaled(20_000) });
    assert.ok(!(await keys()).includes(ODD_NAME));

    // Copy into the folder, then cut back out to the top.
    await menuOn('renamed.bin', 'copy');
    await rowOf('many').dblclick();
    await rowOf('obj-000.txt').waitFor({ timeout: scaled(20_000) });
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-more"]').click();
    await page.locator('[data-testid="s3-menu-paste"]').click();
    await until(async () => (await keys('many/')).includes('many/renamed.bin'), 'the copy lands in the folder');

    // Pasted into its own folder, a copy takes the next free name; a cut says it is already there.
    const held = async () =>
      JSON.parse(
        await s3Python(
          suite.peer,
          [
            "names = [e['Key'] for e in s3.list_objects_v2(Bucket=bucket, Prefix='many/obj-000').get('Contents', [])]",
            "body = s3.get_object(Bucket=bucket, Key='many/obj-000 (1).txt')['Body'].read() if 'many/obj-000 (1).txt' in names else b''",
            'print(json.dumps({"names": sorted(names), "same": body == s3.get_object(Bucket=bucket, Key=\'many/obj-000.txt\')["Body"].read()}))',
          ],
          BUCKET,
        ),
      );
    for (const expected of ['many/obj-000 (1).txt', 'many/obj-000 (2).txt']) {
      await menuOn('obj-000.txt', 'copy');
      await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-more"]').click();
      await page.locator('[data-testid="s3-menu-paste"]').click();
      await until(async () => (await held()).names.includes(expected), `the store holds ${expected}`);
    }
    await page.locator('[data-sonner-toast]', { hasText: 'obj-000.txt copied here as obj-000 (2).txt' }).waitFor();
    assert.deepEqual(await held(), {
      names: ['many/obj-000 (1).txt', 'many/obj-000 (2).txt', 'many/obj-000.txt'],
      same: true,
    });
    await menuOn('obj-000 (1).txt', 'cut');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-more"]').click();
    await page.locator('[data-testid="s3-menu-paste"]').click();
    await page.locator('[data-sonner-toast]', { hasText: 'obj-000 (1).txt: It is already here' }).waitFor();
    assert.equal((await held()).names.length, 3, 'a cut pasted in place leaves the object where it was');

    await page
      .locator('[data-testid="s3-browser"]:visible [data-testid="s3-breadcrumbs"] button', { hasText: BUCKET })
      .click();
    await rowOf('renamed.bin').waitFor({ timeout: scaled(20_000) });

    await menuOn('renamed.bin', 'tags');
    await page.locator('[data-testid="s3-tag-add"]').click();
    const tagRow = page.locator('[data-testid="s3-tag-row"]').first();
    await tagRow.locator('input').nth(0).fill('team');
    await tagRow.locator('input').nth(1).fill('blue');
    await page.locator('[data-testid="s3-tag-add"]').click();
    await page.locator('[data-testid="s3-tag-row"]').nth(1).locator('input').nth(0).fill('empty');
    await screenshotsInBothThemes(page, SHOTS, 's3-browser-tags');
    await page.locator('[data-testid="s3-dialog-ok"]').click();
    await until(async () => {
      const tags = await ipc('s3_get_object_tagging', {
        request: { connection_id: 'e2e-s3-browser', bucket: BUCKET, key: 'renamed.bin' },
      });
      return JSON.stringify(tags) === JSON.stringify({ team: 'blue' });
    }, 'the tags are stored without the empty row');

    await menuOn('renamed.bin', 'share');
    await page.locator('#s3-share-hours').fill('0');
    await page.locator('[data-testid="s3-share-generate"]').click();
    await page.waitForTimeout(200);
    assert.equal(await page.locator('[data-testid="s3-share-url"]').count(), 0, 'a zero lifetime is refused');
    // Past a week the back end refuses it: the page words the failure from its key, in English alone.
    await page.locator('#s3-share-days').fill('8');
    await page.locator('[data-testid="s3-share-generate"]').click();
    const tooLong = page.locator('[data-sonner-toast]', { hasText: 'Failed to generate link' }).last();
    await tooLong.waitFor({ timeout: scaled(20_000) });
    const refusal = await tooLong.textContent();
    assert.ok(refusal.includes('Failed to generate link: A presigned URL can last at most one week'), refusal);
    assert.doesNotMatch(refusal, /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/);
    await screenshotsInBothThemes(page, SHOTS, 's3-browser-share-too-long');
    assert.equal(await page.locator('[data-testid="s3-share-url"]').count(), 0, 'a lifetime past a week is refused');
    await page.locator('#s3-share-days').fill('1');
    await page.locator('[data-testid="s3-share-generate"]').click();
    const url = await page.locator('[data-testid="s3-share-url"]').inputValue();
    assert.match(url, /^http:\/\/127\.0\.0\.1:/);
    const fetched = await run('curl', ['-sf', '--output', '-', url], { encoding: 'buffer' });
    assert.ok(fetched.stdout.equals(content), 'curl fetches the shared object');
    await screenshotsInBothThemes(page, SHOTS, 's3-browser-share');
    await page.keyboard.press('Escape');

    await rowOf('renamed.bin').click();
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-delete"]').click();
    await page.getByRole('button', { name: 'Delete' }).last().click();
    await rowOf('renamed.bin').waitFor({ state: 'detached', timeout: scaled(20_000) });
    assert.ok(!(await keys()).includes('renamed.bin'));
    assert.deepEqual(page.pageErrors, []);
  });

  it('creates a folder with its name rules and previews text, JSON, an image and an odd key', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-new-folder"]').click();
    const input = page.locator('[data-testid="s3-folder-dialog"] [data-testid="s3-name-input"]');
    await input.fill('a/b');
    await page.locator('[data-testid="s3-dialog-ok"]').click();
    assert.match(await page.locator('[data-testid="s3-name-error"]').textContent(), /slash/);
    await input.fill('  fresh  ');
    await page.locator('[data-testid="s3-dialog-ok"]').click();
    await rowOf('fresh').waitFor({ timeout: scaled(20_000) });
    assert.ok((await keys()).includes('fresh/'));

    await rowOf('notes.txt').dblclick();
    const text = page.locator('[data-testid="s3-preview-text"]');
    await text.waitFor({ timeout: scaled(20_000) });
    assert.equal(await text.textContent(), 'hello from the store\n');
    await page.keyboard.press('Escape');
    await rowOf('data.json').dblclick();
    await until(async () => (await text.textContent().catch(() => '')).includes('"b": ['), 'JSON is shown indented');
    await screenshotsInBothThemes(page, SHOTS, 's3-browser-preview-json');
    await page.keyboard.press('Escape');
    // Markdown is drawn rendered; the object's own HTML stays text.
    await rowOf('readme.md').dblclick();
    const markdown = page.locator('[data-testid="s3-preview-markdown"]');
    await markdown.waitFor({ timeout: scaled(20_000) });
    assert.equal(await markdown.locator('h1').textContent(), 'Store notes');
    assert.equal(await markdown.locator('strong').textContent(), 'hourly');
    assert.deepEqual(await markdown.locator('li').allTextContents(), ['first', 'second']);
    assert.equal(await markdown.locator('img').count(), 0);
    assert.match(await markdown.textContent(), /<img src=x onerror=/);
    assert.equal(await page.evaluate(() => window.__injected ?? null), null);
    await screenshotsInBothThemes(page, SHOTS, 's3-browser-preview-markdown');
    await page.keyboard.press('Escape');
    await rowOf('pixel.png').dblclick();
    await page.locator('[data-testid="s3-preview-image"]').waitFor({ timeout: scaled(20_000) });
    assert.ok(await page.locator('[data-testid="s3-preview-image"]').evaluate((img) => img.naturalWidth === 1));
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-view-grid"]').click();
    await screenshotsInBothThemes(page, SHOTS, 's3-browser-grid');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-view-list"]').click();
    assert.deepEqual(page.pageErrors, []);
  });

  it('shows the buckets at the root, the new-bucket rules and bucket permissions', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-breadcrumbs"] button').first().click();
    await rowOf(BUCKET).waitFor({ timeout: scaled(20_000) });
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-new-bucket"]').click();
    const input = page.locator('[data-testid="s3-name-input"]');
    const error = page.locator('[data-testid="s3-name-error"]');
    for (const [name, message] of [
      ['ab', /3 to 63/],
      ['Abc', /lower-case/],
      ['-abc', /begin and end/],
      ['a..b', /two dots/],
      ['192.168.1.1', /IP address/],
      [BUCKET, /exists/],
    ]) {
      await input.fill(name);
      await page.locator('[data-testid="s3-dialog-ok"]').click();
      assert.match(await error.textContent(), message, name);
    }
    await screenshotsInBothThemes(page, SHOTS, 's3-browser-new-bucket');
    await page.keyboard.press('Escape');
    await screenshotsInBothThemes(page, SHOTS, 's3-browser-buckets');

    // Private for the bucket reads back private.
    await menuOn(BUCKET, 'permissions');
    await page.locator('[data-testid="s3-acl-private"]').check();
    await page.locator('[data-testid="s3-dialog-ok"]').click();
    await page.locator('[data-testid="s3-permissions-dialog"]').waitFor({ state: 'detached' });
    const acl = await ipc('s3_get_bucket_acl', { request: { connection_id: 'e2e-s3-browser', bucket: BUCKET } });
    assert.equal(typeof acl === 'string' ? acl : acl.acl, 'private');

    assert.deepEqual(page.pageErrors, []);
  });
});
