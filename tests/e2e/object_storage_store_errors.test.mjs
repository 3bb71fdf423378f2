// A store that lacks bucket policies, object tagging and ACLs, in Chromium against the real
// program: the page names what the store does not support, with the store's own code, in English
// and in Chinese. The store is a small test double (moto implements all three).
import assert from 'node:assert/strict';
import http from 'node:http';
import { describe, it } from 'node:test';

import {
  expandConnection,
  findTreeRow,
  s3Connection,
  s3Row,
  s3RowMenuAction,
  scaled,
  screenshotsInBothThemes,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const BUCKET = 'e2e-lacking-store';
const CONNECTION = 'e2e lacking store';
const ID = 'e2e-lacking-store';
const NAMESPACE = 'http://s3.amazonaws.com/doc/2006-03-01/';

const errorDocument = (code, message) =>
  `<?xml version="1.0" encoding="UTF-8"?><Error><Code>${code}</Code><Message>${message}</Message></Error>`;

/** Lists one bucket holding one object; every ACL, policy and tagging request is NotImplemented. */
function lackingStore() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://store');
    const answer = (status, body) => {
      response.writeHead(status, { 'content-type': 'application/xml' });
      response.end(request.method === 'HEAD' ? undefined : body);
    };
    const query = url.searchParams;
    if (query.has('acl') || query.has('policy') || query.has('tagging'))
      return answer(
        501,
        errorDocument('NotImplemented', 'A header you provided implies functionality that is not implemented'),
      );
    if (url.pathname === '/')
      return answer(
        200,
        `<ListAllMyBucketsResult xmlns="${NAMESPACE}"><Owner><ID>owner</ID></Owner><Buckets><Bucket>` +
          `<Name>${BUCKET}</Name><CreationDate>2024-05-01T08:30:00.000Z</CreationDate></Bucket></Buckets>` +
          '</ListAllMyBucketsResult>',
      );
    if (url.pathname === `/${BUCKET}` && query.get('list-type') === '2')
      return answer(
        200,
        `<ListBucketResult xmlns="${NAMESPACE}"><Name>${BUCKET}</Name><KeyCount>1</KeyCount>` +
          '<IsTruncated>false</IsTruncated><Contents><Key>note.txt</Key>' +
          '<LastModified>2024-05-01T08:30:00.000Z</LastModified><ETag>"5d41402abc4b2a76b9719d911017c592"</ETag>' +
          '<Size>5</Size><StorageClass>STANDARD</StorageClass></Contents></ListBucketResult>',
      );
    return answer(404, errorDocument('NoSuchKey', 'The specified key does not exist.'));
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ port: server.address().port, stop: () => new Promise((done) => server.close(done)) }),
    ),
  );
}

// Offers policies, object ACLs and tagging, so the page tries all three.
const connectionConfig = (peer) =>
  s3Connection(ID, CONNECTION, peer, { provider: 'minio', accessKey: 'key', secretKey: 'secret' });

describe('a store that lacks policies, tagging and ACLs', { timeout: scaled(180_000) }, () => {
  const suite = workbenchSuite({
    peer: lackingStore,
    shots: SHOTS,
    connections: (peer) => [connectionConfig(peer)],
  });
  const rowOf = (name) => s3Row(suite.page, name);
  const unknownAccess = (name) => rowOf(name).locator('[data-testid="s3-acl-unknown"]');
  async function openBucket() {
    const { page } = suite;
    await suite
      .row(CONNECTION)
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await expandConnection(page, CONNECTION, BUCKET);
    await (await findTreeRow(page, BUCKET)).dblclick();
    await rowOf('note.txt').waitFor({ timeout: scaled(20_000) });
  }
  const menuOn = (name, action) => s3RowMenuAction(suite.page, name, action);
  /** The tag dialog of note.txt: its text, with saving refused. */
  async function tagDialogText() {
    await menuOn('note.txt', 'tags');
    const failure = suite.page.locator('[data-testid="s3-tags-error"]');
    await failure.waitFor({ timeout: scaled(20_000) });
    assert.ok(await suite.page.locator('[data-testid="s3-tags-dialog"] [data-testid="s3-dialog-ok"]').isDisabled());
    return failure.textContent();
  }

  it('names what the store does not support, with its code', async () => {
    const { page } = suite;
    await openBucket();
    await until(async () => (await unknownAccess('note.txt').count()) === 1, 'the object access read ends');
    assert.equal(await unknownAccess('note.txt').textContent(), 'Not supported');
    assert.equal(
      await unknownAccess('note.txt').getAttribute('title'),
      'The store does not support object ACLs (NotImplemented)',
    );
    assert.equal(await tagDialogText(), 'The store does not support object tagging (NotImplemented)');
    await screenshotsInBothThemes(page, SHOTS, 's3-store-without-tagging');
    await page.keyboard.press('Escape');

    // The bucket's access comes from its policy, which the store cannot read.
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-breadcrumbs"] button').first().click();
    await rowOf(BUCKET).waitFor({ timeout: scaled(20_000) });
    await until(async () => (await unknownAccess(BUCKET).count()) === 1, 'the bucket access read ends');
    assert.equal(
      await unknownAccess(BUCKET).getAttribute('title'),
      'The store does not support bucket policies (NotImplemented)',
    );
    await menuOn(BUCKET, 'permissions');
    await page.locator('[data-testid="s3-acl-public-read"]').check();
    await page.locator('[data-testid="s3-dialog-ok"]').click();
    await page
      .locator('[data-sonner-toast]', {
        hasText: 'Failed to update permissions: The store does not support bucket policies (NotImplemented)',
      })
      .waitFor({ timeout: scaled(20_000) });
    await screenshotsInBothThemes(page, SHOTS, 's3-store-without-policies');
    assert.deepEqual(page.pageErrors, []);
  });

  it('says the same in Chinese', async () => {
    const { page } = suite;
    const updated = await suite.program.ipc('update_connection', { config: connectionConfig(suite.peer) });
    assert.equal(updated.status, 200, JSON.stringify(updated.body));
    await page.evaluate(() => {
      // The page takes connections it already holds from its own storage; let it read them afresh.
      localStorage.removeItem('fathom-ui-connection-store');
      localStorage.setItem('i18nextLng', 'zh-CN');
    });
    await page.reload();
    await openBucket();
    await until(async () => (await unknownAccess('note.txt').count()) === 1, 'the object access read ends');
    assert.equal(await unknownAccess('note.txt').textContent(), '不支持');
    assert.equal(await tagDialogText(), '存储服务不支持对象标签（NotImplemented）');
    await screenshotsInBothThemes(page, SHOTS, 's3-store-without-tagging-zh');
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-breadcrumbs"] button').first().click();
    await rowOf(BUCKET).waitFor({ timeout: scaled(20_000) });
    await until(async () => (await unknownAccess(BUCKET).count()) === 1, 'the bucket access read ends');
    assert.equal(await unknownAccess(BUCKET).getAttribute('title'), '存储服务不支持存储桶策略（NotImplemented）');
    await screenshotsInBothThemes(page, SHOTS, 's3-store-without-policies-zh');
    assert.deepEqual(page.pageErrors, []);
  });
});
