// The local video server as the page's media element uses it: a preview written into the cache
// folder's video_previews plays and seeks through byte ranges; a file elsewhere does not load.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';

import { openPage, scaled, workbenchSuite } from './program.mjs';

const SAMPLE_RATE = 8000;
const SECONDS = 10;

/** A mono 16-bit PCM WAV file: a tone of `seconds` seconds. */
function wavFile(seconds) {
  const samples = SAMPLE_RATE * seconds;
  const buffer = Buffer.alloc(44 + samples * 2);
  buffer.write('RIFF', 0);
  buffer.writeUInt32LE(36 + samples * 2, 4);
  buffer.write('WAVE', 8);
  buffer.write('fmt ', 12);
  buffer.writeUInt32LE(16, 16);
  buffer.writeUInt16LE(1, 20);
  buffer.writeUInt16LE(1, 22);
  buffer.writeUInt32LE(SAMPLE_RATE, 24);
  buffer.writeUInt32LE(SAMPLE_RATE * 2, 28);
  buffer.writeUInt16LE(2, 32);
  buffer.writeUInt16LE(16, 34);
  buffer.write('data', 36);
  buffer.writeUInt32LE(samples * 2, 40);
  for (let index = 0; index < samples; index += 1) {
    buffer.writeInt16LE(Math.round(Math.sin((index / SAMPLE_RATE) * 2 * Math.PI * 440) * 8000), 44 + index * 2);
  }
  return buffer;
}

/** Loads `url` into a fresh media element; resolves with its duration, or the error code. */
function loadInPage(page, url, seekTo) {
  return page.evaluate(
    ({ url, seekTo }) =>
      new Promise((resolve) => {
        const video = document.createElement('video');
        video.muted = true;
        video.preload = 'auto';
        video.addEventListener('error', () => resolve({ error: video.error?.code ?? -1 }));
        video.addEventListener(
          'loadedmetadata',
          () => {
            if (seekTo === undefined) {
              resolve({ duration: video.duration });
              return;
            }
            video.addEventListener('seeked', () => resolve({ duration: video.duration, time: video.currentTime }), {
              once: true,
            });
            video.currentTime = seekTo;
          },
          { once: true },
        );
        video.src = url;
        document.body.append(video);
      }),
    { url, seekTo },
  );
}

describe('video previews in a media element', { timeout: scaled(120_000) }, () => {
  let program;
  let browser;
  let previews;

  workbenchSuite({
    page: false,
    open: async (suite) => {
      ({ program, browser } = suite);
      previews = path.join(program.home, '.cache', 'tessaline', 'video_previews');
      await mkdir(previews, { recursive: true });
    },
  });

  it('plays and seeks a preview through byte ranges', async () => {
    const { status, body: port } = await program.ipc('start_video_server');
    assert.equal(status, 200);
    assert.equal(typeof port, 'number');
    assert.equal((await program.ipc('get_video_server_port')).body, port);

    const file = path.join(previews, `video_preview_${Date.now()}.wav`);
    await writeFile(file, wavFile(SECONDS));
    const page = await openPage(browser, program.url);
    const url = `http://127.0.0.1:${port}/video/${encodeURIComponent(file)}`;
    const statuses = [];
    page.on('response', (response) => {
      if (response.url() === url) statuses.push(response.status());
    });
    const played = await loadInPage(page, url, SECONDS - 1);
    assert.ok(statuses.includes(206), `answers: ${statuses}`);
    assert.ok(Math.abs(played.duration - SECONDS) < 0.1, `duration ${JSON.stringify(played)}`);
    assert.ok(Math.abs(played.time - (SECONDS - 1)) < 0.1, `seeked to ${played.time}`);
  });

  it('does not load a file outside video_previews', async () => {
    const { body: port } = await program.ipc('start_video_server');
    const outside = path.join(program.home, '.cache', 'tessaline', 'elsewhere.wav');
    await writeFile(outside, wavFile(1));
    const page = await openPage(browser, program.url);
    const refused = await loadInPage(page, `http://127.0.0.1:${port}/video/${encodeURIComponent(outside)}`);
    assert.ok(refused.error > 0, `loaded: ${JSON.stringify(refused)}`);
  });
});
