// Download and upload of one large object through the object-storage tab, in Chromium against the
// real program in browser mode and moto, beside boto3's download_file/upload_file on the same
// store; prints the seconds, MB/s and ratio of each, and the page's JavaScript heap and the
// program's resident memory before and at their highest during the transfer (sampled every 100 ms).
// The download goes to a path through the save dialog, as the Download button does; the upload
// picks the file from disk, as the chooser does (8 MiB parts over four requests at once, against
// boto3's 8 MiB parts on ten threads). ROUNDS pairs of each are run, boto3 right before the page, each
// line with the machine's load average: moto's figures swing with it. boto3's download_file fetches
// 8 MiB ranges, and moto reads the whole object for each of them.
//   npm run --silent build && ninja -C build tessaline && TESSALINE_PEERS=build/peers node bench/s3_page_transfer.mjs [MB] [ROUNDS]
import { execFile } from 'node:child_process';
import { mkdtemp, open, readFile, rm, stat } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import {
  expandConnection,
  findTreeRow,
  launchBrowser,
  openWorkbench,
  scriptPeer,
  startProgram,
} from '../tests/e2e/program.mjs';

const run = promisify(execFile);
const MB = Number(process.argv[2] || 1024);
const ROUNDS = Number(process.argv[3] || 1);
const BUCKET = 'bench-page-transfer';
process.env.TESSALINE_TEST_HOOKS = '1';

const peer = await scriptPeer('moto', 'moto_open', ['port', 'accessKey', 'secretKey'], { flags: ['--open'] });
if (!peer) throw new Error('moto could not be started');
const endpoint = `http://127.0.0.1:${peer.port}`;
const scratch = await mkdtemp(path.join(tmpdir(), 'tessaline-bench-s3-'));
const { stdout } = await run('bash', ['tests/peers/setup_peer_venv.sh']);
const python = stdout.trim().split('\n').pop();

async function makeFile(name, megabytes) {
  const file = path.join(scratch, name);
  const handle = await open(file, 'w');
  const block = Buffer.alloc(1024 * 1024);
  for (let i = 0; i < megabytes; i += 1) {
    block.fill(i % 251);
    await handle.write(block);
  }
  await handle.close();
  return file;
}

/** boto3 on the same store; answers the seconds of the one call. */
async function boto(action, key, file) {
  const script = [
    'import boto3, sys, time',
    "s3 = boto3.client('s3', endpoint_url=sys.argv[1], region_name='us-east-1',",
    '                  aws_access_key_id=sys.argv[2], aws_secret_access_key=sys.argv[3])',
    'try:',
    '    s3.create_bucket(Bucket=sys.argv[4])',
    'except Exception:',
    '    pass',
    'start = time.perf_counter()',
    `getattr(s3, '${action}')(${action === 'upload_file' ? 'sys.argv[6], sys.argv[4], sys.argv[5]' : 'sys.argv[4], sys.argv[5], sys.argv[6]'})`,
    'print(time.perf_counter() - start)',
  ].join('\n');
  const { stdout: seconds } = await run(
    python,
    ['-c', script, endpoint, peer.accessKey, peer.secretKey, BUCKET, key, file],
    { maxBuffer: 1 << 20 },
  );
  return Number(seconds.trim());
}

const program = await startProgram();
const browser = await launchBrowser();
try {
  const big = await makeFile('big.bin', MB);
  const botoUpload = await boto('upload_file', 'big.bin', big);

  const created = await program.ipc('create_connection', {
    config: {
      id: 'bench-s3',
      name: 'bench s3',
      dbType: 'object-storage',
      host: '127.0.0.1',
      port: peer.port,
      ssl: false,
      timeout: 300,
      driverConfig: {
        s3: {
          provider: 's3',
          endpoint,
          region: 'us-east-1',
          accessKey: peer.accessKey,
          secretKey: peer.secretKey,
          useSSL: false,
          pathStyle: true,
        },
      },
    },
  });
  if (created.status !== 200) throw new Error(JSON.stringify(created.body));
  const page = await openWorkbench(browser, program);
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => (await cdp.send('Runtime.getHeapUsage')).usedSize / 1048576;
  const rss = async () => {
    const status = await readFile(`/proc/${program.process.pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
  };
  /** Runs `work` while sampling heap and RSS; answers the seconds and the highest of each in MB. */
  async function measured(work) {
    let highest = await heap();
    let highestRss = await rss();
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        highest = Math.max(highest, await heap());
        highestRss = Math.max(highestRss, await rss());
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    })();
    const started = performance.now();
    await work();
    const seconds = (performance.now() - started) / 1000;
    sampling = false;
    await sampler;
    return { seconds, highest, highestRss };
  }
  const row = (name) => page.locator('[data-testid="s3-row"]', { hasText: name }).first();

  await page.locator('[data-testid="tree-row"]', { hasText: 'bench s3' }).first().waitFor({ timeout: 20_000 });
  await expandConnection(page, 'bench s3', BUCKET);
  await (await findTreeRow(page, BUCKET)).dblclick();
  await row('big.bin').waitFor({ timeout: 30_000 });
  const before = await heap();
  const rssBefore = await rss();
  const line = (what, size, page_, botoSeconds, result) =>
    console.log(
      `${what} ${size} MB: page ${page_.toFixed(2)} s (${(size / page_).toFixed(1)} MB/s), boto3 ${botoSeconds.toFixed(2)} s ` +
        `(${(size / botoSeconds).toFixed(1)} MB/s), ratio ${(page_ / botoSeconds).toFixed(2)}x; ` +
        `page heap ${before.toFixed(1)} MB before, ${result.highest.toFixed(1)} MB at most; ` +
        `program RSS ${rssBefore.toFixed(1)} MB before, ${result.highestRss.toFixed(1)} MB at most; ` +
        `load ${loadavg()[0].toFixed(2)}`,
    );

  // A toast of the round before would end the wait for this one's at once.
  const toastsGone = async () => {
    while ((await page.locator('[data-sonner-toast]').count()) > 0) await new Promise((done) => setTimeout(done, 200));
  };
  for (let round = 1; round <= ROUNDS; round += 1) {
    if (ROUNDS > 1) console.log(`round ${round} of ${ROUNDS}`);
    const botoDownload = await boto('download_file', 'big.bin', path.join(scratch, 'boto-back.bin'));
    const target = path.join(scratch, 'page-back.bin');
    await toastsGone();
    const download = await measured(async () => {
      const answered = await fetch(`${program.origin}/test/dialog`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': program.key },
        body: JSON.stringify(target),
      });
      if (answered.status !== 200) throw new Error(await answered.text());
      await row('big.bin').click();
      await page.locator('[data-testid="s3-download"]').click();
      await page.locator('[data-sonner-toast]', { hasText: 'Downloaded 1 file' }).waitFor({ timeout: 600_000 });
    });
    if ((await stat(target)).size !== MB * 1048576) throw new Error('the download is incomplete');
    line('download', MB, download.seconds, botoDownload, download);

    const botoAgain = await boto('upload_file', 'boto-upload.bin', big);
    await toastsGone();
    const upload = await measured(async () => {
      await page.locator('[data-testid="s3-upload-input"]').setInputFiles(big);
      await page.locator('[data-sonner-toast]', { hasText: 'Uploaded 1 file' }).waitFor({ timeout: 600_000 });
    });
    line('upload', MB, upload.seconds, botoAgain, upload);
  }

  console.log(`boto3 upload_file of ${MB} MB (to seed): ${botoUpload.toFixed(2)} s`);
} finally {
  await browser.close();
  await program.stop();
  // The store holds its objects in memory: a shared one is left as it was found.
  await run(python, [
    '-c',
    [
      'import boto3, sys',
      "s3 = boto3.client('s3', endpoint_url=sys.argv[1], region_name='us-east-1',",
      '                  aws_access_key_id=sys.argv[2], aws_secret_access_key=sys.argv[3])',
      "for entry in s3.list_objects_v2(Bucket=sys.argv[4]).get('Contents', []):",
      "    s3.delete_object(Bucket=sys.argv[4], Key=entry['Key'])",
    ].join('\n'),
    endpoint,
    peer.accessKey,
    peer.secretKey,
    BUCKET,
  ]).catch(() => {});
  await peer.stop();
  await rm(scratch, { recursive: true, force: true });
}
