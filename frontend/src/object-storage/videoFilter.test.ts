import { describe, expect, it } from 'vitest';

import type { S3Object } from './api/s3Service';
import { filterVideos, type VideoFilter, type VideoMeta } from './utils/video';
import { loadVideoMeta } from './utils/videoMeta';

const video = (name: string, size = 100): S3Object => ({
  key: `clips/${name}`,
  name,
  size,
  lastModified: new Date(0),
  isDirectory: false,
});

// One clip at each class edge, named by what it is.
const CLIPS: [string, VideoMeta | null][] = [
  ['uhd.mp4', { width: 3840, height: 2160, duration: 239.9 }],
  ['qhd.mp4', { width: 2560, height: 1440, duration: 240 }],
  ['portrait-uhd.mp4', { width: 2160, height: 3840, duration: 1200 }],
  ['fhd.webm', { width: 1920, height: 1080, duration: 1200.5 }],
  ['almost-fhd.webm', { width: 1919, height: 1080, duration: 30 }],
  ['sd.webm', { width: 854, height: 480, duration: 3600 }],
  ['low.webm', { width: 320, height: 240, duration: 2 }],
  ['audio-only.webm', { width: 0, height: 0, duration: 60 }],
  ['no-duration.webm', { width: 1280, height: 720, duration: Number.POSITIVE_INFINITY }],
  ['broken.mp4', null],
];
const LIST = CLIPS.map(([name]) => video(name));
const META = new Map(CLIPS.map(([name, meta]) => [`clips/${name}`, meta]));
const run = (filter: VideoFilter) => {
  const result = filterVideos(LIST, filter, (entry) => META.get(entry.key));
  return { names: result.videos.map((entry) => entry.name), unreadable: result.unreadable };
};

describe('video filter by resolution and duration', () => {
  it.each<[VideoFilter, string[], number]>([
    [{ resolution: '4K' }, ['uhd.mp4'], 2],
    [{ resolution: '2K' }, ['qhd.mp4'], 2],
    [{ resolution: 'FullHD' }, ['portrait-uhd.mp4', 'fhd.webm'], 2],
    [{ resolution: 'HD' }, ['almost-fhd.webm', 'no-duration.webm'], 2],
    [{ resolution: 'SD' }, ['sd.webm'], 2],
    [{ resolution: 'Low' }, ['low.webm'], 2],
    [{ durationRange: 'short' }, ['uhd.mp4', 'almost-fhd.webm', 'low.webm', 'audio-only.webm'], 2],
    [{ durationRange: 'medium' }, ['qhd.mp4', 'portrait-uhd.mp4'], 2],
    [{ durationRange: 'long' }, ['fhd.webm', 'sd.webm'], 2],
    [{ resolution: '4K', durationRange: 'short' }, ['uhd.mp4'], 3],
    [{ resolution: 'HD', formats: ['mp4'] }, [], 1],
  ])('%j keeps %j and counts %d unreadable', (filter, names, unreadable) =>
    expect(run(filter)).toEqual({ names, unreadable }),
  );

  it('needs no header for format and size alone', () => {
    expect(run({ maxSize: 100 })).toEqual({ names: LIST.map((entry) => entry.name), unreadable: 0 });
  });
});

describe('reading video headers', () => {
  it('reads a few at a time, keeps what it read and tries failures again', async () => {
    let running = 0;
    let most = 0;
    const asked: string[] = [];
    const read = async (url: string) => {
      asked.push(url);
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, 5));
      running -= 1;
      return url.includes('broken') ? null : { width: 640, height: 360, duration: 5 };
    };
    const clips = ['a.webm', 'b.webm', 'c.webm', 'd.webm', 'broken.webm'].map((name) => video(name));
    const progress: number[] = [];
    const first = await loadVideoMeta(
      clips,
      'one',
      async (entry) => `u:${entry.key}`,
      (done) => progress.push(done),
      read,
    );
    expect(most).toBe(3);
    expect(progress).toEqual([1, 2, 3, 4, 5]);
    expect(first.get('clips/broken.webm')).toBeNull();
    expect(first.get('clips/a.webm')).toEqual({ width: 640, height: 360, duration: 5 });

    asked.length = 0;
    const changed = { ...clips[1]!, size: 7 };
    await loadVideoMeta([clips[0]!, changed, clips[4]!], 'one', async (entry) => `u:${entry.key}`, undefined, read);
    expect(asked).toEqual(['u:clips/b.webm', 'u:clips/broken.webm']);
    // A link that cannot be made counts as unreadable.
    const failed = await loadVideoMeta(
      [video('x.webm')],
      'two',
      () => Promise.reject(new Error('no link')),
      undefined,
      read,
    );
    expect(failed.get('clips/x.webm')).toBeNull();
  });
});
