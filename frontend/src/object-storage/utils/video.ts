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

// Resolution and duration are only known once a video plays, so only formats and sizes filter.
export function filterVideos(list: S3Object[], filter: VideoFilter): S3Object[] {
  return list.filter((entry) => {
    if (filter.formats && filter.formats.length > 0 && !filter.formats.includes(extensionOf(entry.name))) return false;
    if (filter.minSize !== undefined && entry.size < filter.minSize) return false;
    if (filter.maxSize !== undefined && entry.size > filter.maxSize) return false;
    return true;
  });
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
  if (width >= 3840 && height >= 2160) return '4K/UHD';
  if (width >= 2560 && height >= 1440) return '2K/QHD';
  if (width >= 1920 && height >= 1080) return 'Full HD';
  if (width >= 1280 && height >= 720) return 'HD';
  if (width >= 854 && height >= 480) return 'SD';
  return 'Low';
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
