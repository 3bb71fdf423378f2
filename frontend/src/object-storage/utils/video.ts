// Playlist, filter and formatting helpers of the video preview.
import type { S3Object } from '../api/s3Service';
import { extensionOf } from './files';

export const PLAYLIST_EXTENSIONS = ['mp4', 'webm', 'ogg', 'mov', 'avi', 'mkv', 'flv', 'wmv', 'm4v'];

export type ResolutionChoice = 'All' | '4K' | '2K' | 'FullHD' | 'HD' | 'SD' | 'Low';
export type DurationChoice = 'all' | 'short' | 'medium' | 'long';

export interface VideoFilter {
  formats?: string[];
  resolution?: ResolutionChoice;
  durationRange?: DurationChoice;
  minSize?: number;
  maxSize?: number;
}

/** The videos of a listing in listing order, and where the chosen one sits among them. */
export function buildVideoPlaylist(listing: S3Object[], chosen: S3Object): { playlist: S3Object[]; index: number } {
  const playlist = listing.filter(
    (entry) => !entry.isDirectory && PLAYLIST_EXTENSIONS.includes(extensionOf(entry.name)),
  );
  const index = playlist.findIndex((entry) => entry.key === chosen.key);
  return { playlist, index: index < 0 ? 0 : index };
}

/** Fisher-Yates; `random` is there for tests. */
export function shuffleVideos<T>(list: T[], random: () => number = Math.random): T[] {
  const copy = [...list];
  for (let i = copy.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [copy[i], copy[j]] = [copy[j]!, copy[i]!];
  }
  return copy;
}

/** The distinct extensions of the files, sorted; names without a point have none. */
export function getVideoFormats(list: S3Object[]): string[] {
  const formats = new Set<string>();
  for (const entry of list) {
    if (entry.isDirectory) continue;
    const dot = entry.name.lastIndexOf('.');
    if (dot < 0) continue;
    formats.add(entry.name.slice(dot + 1).toLowerCase());
  }
  return [...formats].sort();
}

/** What a video's header says; `duration` is in seconds. */
export interface VideoMeta {
  width: number;
  height: number;
  duration: number;
}

type ResolutionClassName = Exclude<ResolutionChoice, 'All'>;

// Both sides must reach a class's size; the widest first.
const RESOLUTION_CLASSES: { choice: ResolutionClassName; label: string; width: number; height: number }[] = [
  { choice: '4K', label: '4K/UHD', width: 3840, height: 2160 },
  { choice: '2K', label: '2K/QHD', width: 2560, height: 1440 },
  { choice: 'FullHD', label: 'Full HD', width: 1920, height: 1080 },
  { choice: 'HD', label: 'HD', width: 1280, height: 720 },
  { choice: 'SD', label: 'SD', width: 854, height: 480 },
];

export function resolutionChoiceOf(width: number, height: number): ResolutionClassName {
  return RESOLUTION_CLASSES.find((item) => width >= item.width && height >= item.height)?.choice ?? 'Low';
}

const SHORT_UNDER = 4 * 60;
const LONG_OVER = 20 * 60;

/** Short is under 4 minutes, long over 20, medium from 4 to 20 both included. */
export function durationChoiceOf(seconds: number): Exclude<DurationChoice, 'all'> {
  if (seconds < SHORT_UNDER) return 'short';
  return seconds > LONG_OVER ? 'long' : 'medium';
}

/** Resolution and duration come from each video's header, read before the filter applies. */
export function needsVideoMeta(filter: VideoFilter): boolean {
  return filter.resolution !== undefined || filter.durationRange !== undefined;
}

/** Whether the header says what the filter asks: a picture size, a finite duration. */
function readableFor(filter: VideoFilter, meta: VideoMeta | null | undefined): meta is VideoMeta {
  if (!meta) return false;
  if (filter.resolution && !(meta.width > 0 && meta.height > 0)) return false;
  return !filter.durationRange || (Number.isFinite(meta.duration) && meta.duration > 0);
}

/**
 * The entries the filter keeps. Under a resolution or duration choice an entry whose header
 * could not be read is left out and counted in `unreadable`.
 */
export function filterVideos(
  list: S3Object[],
  filter: VideoFilter,
  metaOf: (entry: S3Object) => VideoMeta | null | undefined = () => undefined,
): { videos: S3Object[]; unreadable: number } {
  let unreadable = 0;
  const videos = list.filter((entry) => {
    if (filter.formats && filter.formats.length > 0 && !filter.formats.includes(extensionOf(entry.name))) return false;
    if (filter.minSize !== undefined && entry.size < filter.minSize) return false;
    if (filter.maxSize !== undefined && entry.size > filter.maxSize) return false;
    if (!needsVideoMeta(filter)) return true;
    const meta = metaOf(entry);
    if (!readableFor(filter, meta)) {
      unreadable += 1;
      return false;
    }
    if (filter.resolution && resolutionChoiceOf(meta.width, meta.height) !== filter.resolution) return false;
    return !filter.durationRange || durationChoiceOf(meta.duration) === filter.durationRange;
  });
  return { videos, unreadable };
}

/** "m:ss", or "h:mm:ss" from one hour on; "0:00" when unknown. */
export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return '0:00';
  const whole = Math.floor(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const secs = String(whole % 60).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${secs}` : `${minutes}:${secs}`;
}

export function resolutionClass(width: number, height: number): string {
  const choice = resolutionChoiceOf(width, height);
  return RESOLUTION_CLASSES.find((item) => item.choice === choice)?.label ?? 'Low';
}

/** Kilobits per second, or null while size or duration is unknown. */
export function bitRateOf(size: number, duration: number): number | null {
  if (!size || !duration || !Number.isFinite(duration)) return null;
  return Math.round((size * 8) / duration / 1000);
}

/** The media element's error codes: their names, and the key of what each means for the user. */
export const MEDIA_ERRORS: Record<number, { name: string; key: string }> = {
  1: { name: 'MEDIA_ERR_ABORTED', key: 's3:video_player.media_error.aborted' },
  2: { name: 'MEDIA_ERR_NETWORK', key: 's3:video_player.media_error.network' },
  3: { name: 'MEDIA_ERR_DECODE', key: 's3:video_player.media_error.decode' },
  4: { name: 'MEDIA_ERR_SRC_NOT_SUPPORTED', key: 's3:video_player.media_error.unsupported' },
};

/**
 * Removing entry `at`: the current one, while others remain, hands over to the entry that takes
 * its place (or the new last); an entry before the current one moves the current position back.
 */
export function removeFromPlaylist<T>(
  list: T[],
  at: number,
  current: number,
): { list: T[]; current: number; next?: T } {
  const rest = list.filter((_, i) => i !== at);
  if (at === current && rest.length > 0) return { list: rest, current, next: rest[Math.min(at, rest.length - 1)]! };
  return { list: rest, current: at < current ? current - 1 : current };
}
