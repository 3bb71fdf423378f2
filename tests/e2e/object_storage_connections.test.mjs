// Object storage per connection, in Chromium against the real program in browser mode and two real
// stores (two moto servers): a bucket of one name on each opens two tabs that each
// work on their own store, a store opens after a reload as on first load, a refused listing shows
// the store's reason instead of an empty folder, a failed upload names its reason, an object's
// metadata is one click away, and the bucket's permissions open from the tree and from inside the
// bucket. What the stores hold and answer, read with their own boto3, is the expected value.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
  findTreeRow,
  openMotoPeer,
  s3Connection,
  s3Python,
  scaled,
  screenshotsInBothThemes,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const TWIN = 'e2e-twin-bucket';
const GONE = 'e2e-twin-gone';
const STORES = {
  a: { id: 'e2e-twin-a', name: 'twin A' },
  b: { id: 'e2e-twin-b', name: 'twin B' },
};
const VISIBLE = '[data-testid="s3-browser"]:visible';

/** Runs boto3 on `peer`; answers what the lines leave in `out`, as JSON. */
async function boto(peer, lines) {
  const printed = await s3Python(peer, ['out = None', ...lines, 'print(json.dumps(out))']);
  return JSON.parse(printed.split('\n').pop());
}

const keysOf = (peer, bucket) =>
  boto(peer, [`out = sorted(e["Key"] for e in s3.list_objects_v2(Bucket='${bucket}').get("Contents", []))`]);

// Two stores that list with a "/" delimiter (moto's key checking mis-signs it): the run's open
// moto, and one of this test's own.
async function twoStores() {
  const a = await openMotoPeer();
  const b = await openMotoPeer('moto_twin');
  if (!a || !b) {
    await a?.stop();
    await b?.stop();
    return null;
  }
  return { a, b, stop: async () => Promise.all([a.stop(), b.stop()]) };
}

const connection = (store, peer) => s3Connection(store.id, store.name, peer);

describe('object storage per connection', { timeout: scaled(300_000) }, () => {
  const suite = workbenchSuite({
    peer: twoStores,
    seed: async (stores) => {
      await boto(stores.a, [
        `emptied('${TWIN}')`,
        `s3.put_object(Bucket='${TWIN}', Key='only-in-a.txt', Body=b'from store a', ContentType='text/plain',`,
        "              Metadata={'team': 'alpha', 'source-system': 'meter 7'}, CacheControl='max-age=600',",
        "              ContentDisposition='inline; filename=\"a.txt\"', ContentEncoding='identity', ContentLanguage='en-GB')",
        `emptied('${GONE}')`,
        `s3.put_object(Bucket='${GONE}', Key='soon-gone.txt', Body=b'x')`,
      ]);
      await boto(stores.b, [`emptied('${TWIN}')`, `s3.put_object(Bucket='${TWIN}', Key='only-in-b.txt', Body=b'b')`]);
    },
    shots: SHOTS,
    connections: (stores) => Object.entries(STORES).map(([key, store]) => connection(store, stores[key])),
  });
  let scratch = null;
  after(async () => scratch && rm(scratch, { recursive: true, force: true }));

  const page = () => suite.page;
  const inTab = (selector) => page().locator(`${VISIBLE} ${selector}`);
  const rowOf = (name) => inTab('[data-testid="s3-row"]').filter({ hasText: name }).first();
  // The tree lists the stores' other buckets too: the row may have to be scrolled into view.
  // Scrolled into the tree's view: the stores are shared with other test files and may hold many buckets.
  const shownNode = (store, bucket) => findTreeRow(page(), bucketNode(store, bucket));
  const bucketNode = (store, bucket) =>
    page().locator(`[data-testid="tree-row"][data-node-id="${store.id}/bucket_${bucket}"]`);
  const activeTitle = () => page().locator('[data-testid="tab"][aria-selected="true"] [data-testid="tab-title"]');
  const toast = (text) => page().locator('[data-sonner-toast]', { hasText: text }).first();

  async function openStore(store, bucket) {
    await (await findTreeRow(page(), store.name)).dblclick();
    await inTab('[data-testid="s3-breadcrumbs"]')
      .filter({ hasText: store.name })
      .waitFor({ timeout: scaled(30_000) });
    await rowOf(bucket).waitFor({ timeout: scaled(30_000) });
  }
  async function openBucket(store, bucket, file) {
    await (await shownNode(store, bucket)).dblclick();
    await until(
      async () => (await activeTitle().textContent()) === `${bucket} · ${store.name}`,
      `the tab of ${bucket} on ${store.name}`,
    );
    if (file) await rowOf(file).waitFor({ timeout: scaled(30_000) });
  }

  it('opens one tab per store for a bucket of one name, each working on its own store', async (t) => {
    if (!suite.peer) return t.skip('moto could not be started');
    await page().reload();
    await openStore(STORES.a, TWIN);
    await openStore(STORES.b, TWIN);
    // Two stores hold the bucket: the tree keeps two nodes, and each opens its store's tab.
    assert.equal(await page().locator('[data-testid="tree-row"]', { hasText: TWIN }).count(), 2);
    await openBucket(STORES.a, TWIN, 'only-in-a.txt');
    assert.equal(await rowOf('only-in-b.txt').count(), 0);
    await openBucket(STORES.b, TWIN, 'only-in-b.txt');
    assert.equal(await rowOf('only-in-a.txt').count(), 0);
    const titles = await page().locator('[data-testid="tab-title"]').allTextContents();
    assert.deepEqual(titles.filter((title) => title.includes(TWIN)).sort(), [`${TWIN} · twin A`, `${TWIN} · twin B`]);
    await screenshotsInBothThemes(page(), SHOTS, 's3-two-stores-tabs');

    // An upload in B's tab goes to B's store and nowhere else.
    scratch = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-twins-'));
    const file = path.join(scratch, 'from-the-page.txt');
    await writeFile(file, 'uploaded in the tab of store b');
    await inTab('[data-testid="s3-upload-input"]').setInputFiles(file);
    await toast('Uploaded 1 file').waitFor({ timeout: scaled(30_000) });
    assert.deepEqual(await keysOf(suite.peer.b, TWIN), ['from-the-page.txt', 'only-in-b.txt']);
    assert.deepEqual(await keysOf(suite.peer.a, TWIN), ['only-in-a.txt']);
    // Back to A's tab: its listing is A's still.
    await (await shownNode(STORES.a, TWIN)).dblclick();
    await until(async () => (await activeTitle().textContent()) === `${TWIN} · twin A`, "A's tab again");
    await inTab('[data-testid="s3-refresh"]').click();
    await rowOf('only-in-a.txt').waitFor({ timeout: scaled(20_000) });
    assert.equal(await rowOf('from-the-page.txt').count(), 0);
    assert.deepEqual(page().pageErrors, []);
  });

  it('opens a connected store after a reload as on first load', async (t) => {
    if (!suite.peer) return t.skip('moto could not be started');
    // No tab to come back to: only the double-click can show the store.
    await page().evaluate(() => localStorage.removeItem('tab-storage'));
    await page().reload();
    await page().locator('[data-testid="database-explorer"]').waitFor();
    assert.equal(await page().locator('[data-testid="s3-browser"]').count(), 0);
    await openStore(STORES.a, TWIN);
    assert.equal(await activeTitle().textContent(), 'twin A');
    assert.deepEqual(page().pageErrors, []);
  });

  it('shows a refused listing with the store reason, never as an empty folder, and names why an upload failed', async (t) => {
    if (!suite.peer) return t.skip('moto could not be started');
    await openBucket(STORES.a, GONE, 'soon-gone.txt');
    const refusals = await boto(suite.peer.a, [
      `s3.delete_object(Bucket='${GONE}', Key='soon-gone.txt')`,
      `s3.delete_bucket(Bucket='${GONE}')`,
      `out = {'list': refused(lambda: s3.list_objects_v2(Bucket='${GONE}')),`,
      `       'put': refused(lambda: s3.put_object(Bucket='${GONE}', Key='late.txt', Body=b'x'))}`,
    ]);
    await inTab('[data-testid="s3-refresh"]').click();
    const failure = inTab('[data-testid="s3-load-error"]');
    await failure.waitFor({ timeout: scaled(20_000) });
    assert.equal(
      await inTab('[data-testid="s3-load-error-reason"]').textContent(),
      `${refusals.list.message} (${refusals.list.code})`,
    );
    assert.match(await failure.textContent(), /Failed to load objects/);
    assert.equal(await inTab('[data-testid="s3-empty"]').count(), 0, 'no empty folder');
    assert.equal((await inTab('[data-testid="s3-status-count"]').textContent()).trim(), '', 'no count of nothing');
    await screenshotsInBothThemes(page(), SHOTS, 's3-refused-listing');

    const file = path.join(scratch, 'late.txt');
    await writeFile(file, 'too late');
    await inTab('[data-testid="s3-upload-input"]').setInputFiles(file);
    await toast(`late.txt failed to upload: ${refusals.put.message} (${refusals.put.code})`).waitFor({
      timeout: scaled(20_000),
    });
    assert.deepEqual(page().pageErrors, []);
  });

  it("shows an object's metadata, the user's own entries included, one click from it", async (t) => {
    if (!suite.peer) return t.skip('moto could not be started');
    await openBucket(STORES.a, TWIN, 'only-in-a.txt');
    const head = await boto(suite.peer.a, [
      `head = s3.head_object(Bucket='${TWIN}', Key='only-in-a.txt')`,
      "out = {'type': head['ContentType'], 'etag': head['ETag'], 'size': head['ContentLength'], 'meta': head['Metadata'],",
      "       'standard': {name: head[name] for name in ('CacheControl', 'ContentDisposition', 'ContentEncoding',",
      "                                                  'ContentLanguage', 'AcceptRanges') if name in head}}",
    ]);
    await rowOf('only-in-a.txt').hover();
    await rowOf('only-in-a.txt').locator('[data-testid="s3-properties"]').click();
    const dialog = page().locator('[data-testid="s3-metadata-dialog"]');
    await dialog.locator('[data-testid="s3-metadata-ETag"]').waitFor({ timeout: scaled(20_000) });
    const value = async (id) => (await dialog.locator(`[data-testid="${id}"] dd`).textContent()).trim();
    assert.equal(await value('s3-metadata-ContentType'), head.type);
    assert.equal(await value('s3-metadata-ETag'), head.etag);
    assert.equal(await value('s3-metadata-ContentLength'), `${head.size} bytes`);
    const user = {};
    for (const name of Object.keys(head.meta)) user[name] = await value(`s3-metadata-user-${name}`);
    assert.deepEqual(user, head.meta);
    // Every standard header the store keeps, as boto3 reads it.
    assert.equal(Object.keys(head.standard).length >= 4, true, JSON.stringify(head.standard));
    const standard = {};
    for (const name of Object.keys(head.standard)) standard[name] = await value(`s3-metadata-${name}`);
    assert.deepEqual(standard, head.standard);
    assert.match(await dialog.textContent(), /Cache control[\s\S]*Content disposition[\s\S]*Content language/);
    await screenshotsInBothThemes(page(), SHOTS, 's3-object-metadata');
    await dialog.locator('[data-testid="s3-metadata-close"]').click();
    assert.deepEqual(page().pageErrors, []);
  });

  it("reaches the bucket's permissions from the tree's menu and from inside the bucket", async (t) => {
    if (!suite.peer) return t.skip('moto could not be started');
    const publicRead = () =>
      boto(suite.peer.a, [
        `grants = s3.get_bucket_acl(Bucket='${TWIN}')['Grants']`,
        "out = any(g['Grantee'].get('URI', '').endswith('AllUsers') and g['Permission'] == 'READ' for g in grants)",
      ]);
    assert.equal(await publicRead(), false);
    await (await shownNode(STORES.a, TWIN)).click({ button: 'right' });
    await page().locator('[data-testid="tree-context-menu"] [data-action="bucket_permissions"]').waitFor();
    await screenshotsInBothThemes(page(), SHOTS, 's3-bucket-tree-menu');
    await page().locator('[data-testid="tree-context-menu"] [data-action="bucket_permissions"]').click();
    const dialog = page().locator('[data-testid="s3-permissions-dialog"]');
    await dialog.waitFor({ timeout: scaled(20_000) });
    // The choice starts from what the store holds.
    await until(() => dialog.locator('[data-testid="s3-acl-private"]').isChecked(), 'the current access read');
    assert.match(await dialog.textContent(), new RegExp(`bucket ${TWIN}`));
    await screenshotsInBothThemes(page(), SHOTS, 's3-bucket-permissions-from-tree');
    await dialog.locator('[data-testid="s3-acl-public-read"]').check();
    await dialog.locator('[data-testid="s3-dialog-ok"]').click();
    await toast('Bucket permissions updated').waitFor({ timeout: scaled(20_000) });
    assert.equal(await publicRead(), true);

    await inTab('[data-testid="s3-bucket-permissions"]').click();
    await dialog.waitFor();
    await until(() => dialog.locator('[data-testid="s3-acl-public-read"]').isChecked(), 'public read read back');
    await dialog.locator('[data-testid="s3-acl-private"]').check();
    await dialog.locator('[data-testid="s3-dialog-ok"]').click();
    await dialog.waitFor({ state: 'detached' });
    await until(async () => (await publicRead()) === false, 'the bucket private again');
    await screenshotsInBothThemes(page(), SHOTS, 's3-bucket-toolbar');
    assert.deepEqual(page().pageErrors, []);
  });

  it('says it all in Chinese', async (t) => {
    if (!suite.peer) return t.skip('moto could not be started');
    await boto(suite.peer.a, [`emptied('${GONE}')`, `s3.put_object(Bucket='${GONE}', Key='soon-gone.txt', Body=b'x')`]);
    await page().evaluate(() => localStorage.setItem('i18nextLng', 'zh-CN'));
    await page().reload();
    await page().locator('[data-testid="database-explorer"]').waitFor();
    await openStore(STORES.a, TWIN);
    await openBucket(STORES.a, GONE, 'soon-gone.txt');
    await boto(suite.peer.a, [
      `s3.delete_object(Bucket='${GONE}', Key='soon-gone.txt')`,
      `s3.delete_bucket(Bucket='${GONE}')`,
    ]);
    await inTab('[data-testid="s3-refresh"]').click();
    await inTab('[data-testid="s3-load-error"]').waitFor({ timeout: scaled(30_000) });
    assert.match(
      await inTab('[data-testid="s3-load-error"]').textContent(),
      /加载对象失败[\s\S]*NoSuchBucket[\s\S]*重试/,
    );
    await screenshotsInBothThemes(page(), SHOTS, 's3-refused-listing-zh');
    await openBucket(STORES.a, TWIN, 'only-in-a.txt');
    await rowOf('only-in-a.txt').hover();
    await rowOf('only-in-a.txt').locator('[data-testid="s3-properties"]').click();
    const metadata = page().locator('[data-testid="s3-metadata-dialog"]');
    await metadata.locator('[data-testid="s3-metadata-ETag"]').waitFor({ timeout: scaled(20_000) });
    assert.match(await metadata.textContent(), /属性[\s\S]*内容类型[\s\S]*缓存控制[\s\S]*内容语言[\s\S]*用户元数据/);
    await screenshotsInBothThemes(page(), SHOTS, 's3-object-metadata-zh');
    await page().keyboard.press('Escape');
    await inTab('[data-testid="s3-bucket-permissions"]').click();
    const permissions = page().locator('[data-testid="s3-permissions-dialog"]');
    await until(() => permissions.locator('[data-testid="s3-acl-private"]').isChecked(), 'the current access read');
    await screenshotsInBothThemes(page(), SHOTS, 's3-bucket-permissions-zh');
    await page().keyboard.press('Escape');
    await (await shownNode(STORES.a, TWIN)).click({ button: 'right' });
    await page().locator('[data-testid="tree-context-menu"] [data-action="bucket_permissions"]').waitFor();
    assert.match(await page().locator('[data-testid="tree-context-menu"]').textContent(), /存储桶权限/);
    await screenshotsInBothThemes(page(), SHOTS, 's3-bucket-tree-menu-zh');
    await page().keyboard.press('Escape');
    await page().evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
    assert.deepEqual(page().pageErrors, []);
  });
});
