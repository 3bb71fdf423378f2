// Uploads from the object-storage tab in Chromium against the real program and moto: a file chosen
// from disk goes up as the requests' raw bodies, a large one in parts over several requests at
// once, and reads back byte for byte from the store, the progress row counts its bytes, and
// cancelling stops the upload with nothing stored, no parts left behind.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtemp, open, rm, truncate, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
  expandConnection,
  findTreeRow,
  openMotoPeer,
  s3Connection,
  s3Python,
  s3Row,
  scaled,
  screenshotsInBothThemes,
  until,
  workbenchSuite,
} from './program.mjs';

const SHOTS = process.env.E2E_SCREENSHOTS || 'build/e2e-screenshots';
const BUCKET = 'e2e-s3-upload';
const CONNECTION = 'e2e s3 upload';
const ID = 'e2e-s3-upload';
// Spaces, a sign the URL treats specially and a non-ASCII letter: the key travels in a header.
const NAME = 'big upload ü+%.bin';

const boto = (peer, lines, ...args) => s3Python(peer, lines, BUCKET, ...args);
const config = (peer) => s3Connection(ID, CONNECTION, peer);

const EMPTY_BUCKET = ['emptied(bucket)'];

describe('object-storage uploads', { timeout: scaled(300_000) }, () => {
  let scratch = null;
  const suite = workbenchSuite({
    peer: () => openMotoPeer(),
    seed: async (peer) => {
      await boto(peer, [...EMPTY_BUCKET, "s3.put_object(Bucket=bucket, Key='seed.txt', Body=b'seed')"]);
    },
    shots: SHOTS,
    connections: (peer) => [config(peer)],
  });
  after(async () => {
    // The store keeps what it was sent in memory: leave it empty.
    if (suite.peer) await boto(suite.peer, EMPTY_BUCKET).catch(() => {});
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });
  const rowOf = (name) => s3Row(suite.page, name);
  const openUploads = async () =>
    JSON.parse(
      await boto(suite.peer, [
        'import json',
        'print(json.dumps([u["Key"] for u in s3.list_multipart_uploads(Bucket=bucket).get("Uploads", [])]))',
      ]),
    );
  const keys = async () =>
    JSON.parse(
      await boto(suite.peer, [
        'import json',
        'print(json.dumps([e["Key"] for e in s3.list_objects_v2(Bucket=bucket).get("Contents", [])]))',
      ]),
    );

  async function openBucket() {
    const { page } = suite;
    await suite
      .row(CONNECTION)
      .first()
      .waitFor({ timeout: scaled(20_000) });
    await expandConnection(page, CONNECTION, BUCKET);
    await (await findTreeRow(page, BUCKET)).dblclick();
    await rowOf('seed.txt').waitFor({ timeout: scaled(20_000) });
  }

  it('uploads a chosen file as it is read from disk and it reads back byte for byte', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    scratch = await mkdtemp(path.join(tmpdir(), 'tessaline-e2e-upload-'));
    await openBucket();
    // Larger than the pipe's window many times over, and not a whole number of its chunks.
    const content = randomBytes(40 * 1024 * 1024 + 12345);
    const file = path.join(scratch, NAME);
    await writeFile(file, content);
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-upload-input"]').setInputFiles(file);
    await page.locator('[data-sonner-toast]', { hasText: 'Uploaded 1 file' }).waitFor({ timeout: scaled(120_000) });
    await rowOf(NAME).waitFor({ timeout: scaled(20_000) });
    const stored = await boto(
      suite.peer,
      [
        'body = s3.get_object(Bucket=bucket, Key=sys.argv[5])["Body"].read()',
        'head = s3.head_object(Bucket=bucket, Key=sys.argv[5], ChecksumMode="ENABLED")',
        'print(len(body), hashlib.sha256(body).hexdigest(), head["ETag"], "ChecksumCRC32" in head)',
      ],
      NAME,
    );
    const [size, digest, etag, checked] = stored.split(' ');
    assert.equal(`${size} ${digest}`, `${content.length} ${createHash('sha256').update(content).digest('hex')}`);
    // Six parts of 8 MiB (the last short), each with its CRC32.
    assert.match(etag, /^"[0-9a-f]{32}-6"$/);
    assert.equal(checked, 'True');
    assert.deepEqual(await openUploads(), []);
    assert.deepEqual(page.pageErrors, []);
  });

  it('counts the bytes sent and cancels an upload with nothing stored', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    // A large file that costs no disk: holes read as zeros.
    const file = path.join(scratch, 'cancelled.bin');
    await (await open(file, 'w')).close();
    await truncate(file, 3 * 1024 * 1024 * 1024);
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-upload-input"]').setInputFiles(file);
    const progress = page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-upload-progress"]');
    await progress.waitFor({ timeout: scaled(20_000) });
    const bytes = page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-upload-bytes"]');
    await until(
      async () => /^[1-9][\d.]* (Bytes|KB|MB|GB) of 3 GB$/.test((await bytes.textContent()) ?? ''),
      'bytes are counted',
    );
    await screenshotsInBothThemes(page, SHOTS, 's3-upload-progress');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-upload-cancel"]').click();
    await page.locator('[data-sonner-toast]', { hasText: 'Upload cancelled' }).waitFor({ timeout: scaled(20_000) });
    await progress.waitFor({ state: 'detached' });
    // The store dropped the broken request.
    await until(async () => !(await keys()).includes('cancelled.bin'), 'nothing is stored', 5_000);
    await until(async () => (await openUploads()).length === 0, 'no parts are left behind', 5_000);
    assert.deepEqual(page.pageErrors, []);
  });

  it('shows the progress row in Chinese', async (t) => {
    const { page } = suite;
    if (!suite.peer) return t.skip('moto could not be started');
    // Saved afresh, the connection is closed and the reloaded page connects it again.
    await suite.program.ipc('update_connection', { config: config(suite.peer) });
    await page.evaluate(() => {
      localStorage.removeItem('fathom-ui-connection-store');
      localStorage.setItem('i18nextLng', 'zh-CN');
    });
    await page.reload();
    await openBucket();
    const file = path.join(scratch, 'cancelled.bin');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-upload-input"]').setInputFiles(file);
    const progress = page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-upload-progress"]');
    await progress.waitFor({ timeout: scaled(20_000) });
    assert.match(await progress.textContent(), /正在上传 cancelled\.bin/);
    await screenshotsInBothThemes(page, SHOTS, 's3-upload-progress-zh');
    await page.locator('[data-testid="s3-browser"]:visible [data-testid="s3-upload-cancel"]').click();
    await page.locator('[data-sonner-toast]', { hasText: '已取消上传' }).waitFor({ timeout: scaled(20_000) });
    await page.evaluate(() => localStorage.setItem('i18nextLng', 'en-US'));
    assert.deepEqual(page.pageErrors, []);
  });
});
