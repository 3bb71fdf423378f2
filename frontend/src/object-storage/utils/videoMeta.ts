// Reads videos' size and duration from their headers, a few at a time, through a media element
// that loads metadata only: the browser asks for the parts it needs by range requests.
import { logger } from '@core';

import type { S3Object } from '../api/s3Service';
import type { VideoMeta } from './video';

const READ_TIMEOUT_MS = 15_000;
const AT_ONCE = 3;

/** The element's metadata once loaded; a header without a duration is found by seeking to the end. */
export function readVideoMeta(url: string, timeoutMs = READ_TIMEOUT_MS): Promise<VideoMeta | null> {
  const video = document.createElement('video');
  video.preload = 'metadata';
  video.muted = true;
  return new Promise<VideoMeta | null>((resolve) => {
    const timer = setTimeout(() => finish(null), timeoutMs);
    const read = (): VideoMeta => ({ width: video.videoWidth, height: video.videoHeight, duration: video.duration });
    function finish(meta: VideoMeta | null) {
      clearTimeout(timer);
      video.onloadedmetadata = null;
      video.ondurationchange = null;
      video.onerror = null;
      // Dropping the source ends any request the element still holds.
      video.removeAttribute('src');
      video.load();
      resolve(meta);
    }
    video.onerror = () => finish(null);
    video.onloadedmetadata = () => {
      if (Number.isFinite(video.duration)) return finish(read());
      // Recorded streams often carry no duration in their header.
      video.ondurationchange = () => Number.isFinite(video.duration) && finish(read());
      video.currentTime = Number.MAX_SAFE_INTEGER;
    };
    video.src = url;
  });
}

/** What was read, per object and version; failures are not kept, so a later Apply tries again. */
const cache = new Map<string, VideoMeta>();

export const metaKeyOf = (scope: string, entry: S3Object) =>
  `${scope}\u0000${entry.key}\u0000${entry.size}\u0000${entry.lastModified.getTime()}`;

/**
 * The metadata of every entry (null where it could not be read), from the cache or read
 * `AT_ONCE` at a time; `onProgress` hears how many are done.
 */
export async function loadVideoMeta(
  entries: S3Object[],
  scope: string,
  urlOf: (entry: S3Object) => Promise<string>,
  onProgress?: (done: number) => void,
  read: (url: string) => Promise<VideoMeta | null> = readVideoMeta,
): Promise<Map<string, VideoMeta | null>> {
  const found = new Map<string, VideoMeta | null>();
  const waiting = [...entries];
  let done = 0;
  const next = async (): Promise<void> => {
    for (let entry = waiting.shift(); entry; entry = waiting.shift()) {
      const key = metaKeyOf(scope, entry);
      let meta = cache.get(key) ?? null;
      if (!meta) {
        try {
          meta = await read(await urlOf(entry));
        } catch (failure) {
          logger.warn('video metadata could not be read', entry.key, failure);
          meta = null;
        }
        if (meta) cache.set(key, meta);
      }
      found.set(entry.key, meta);
      done += 1;
      onProgress?.(done);
    }
  };
  await Promise.all(Array.from({ length: Math.min(AT_ONCE, entries.length) }, next));
  return found;
}
