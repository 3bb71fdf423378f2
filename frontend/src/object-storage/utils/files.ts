// What the object-storage browser needs to show stored files: kinds by extension, keys,
// breadcrumbs, sizes and times.
import dayjs from 'dayjs';

import { logger } from '@core';
import { i18n } from '@i18n';

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
}

const IMAGE = ['jpg', 'jpeg', 'png', 'gif', 'svg', 'bmp', 'webp'];
const VIDEO = ['mp4', 'avi', 'mov', 'wmv', 'flv', 'webm', 'mkv'];
export const TEXT_PREVIEW = [
  'txt',
  'md',
  'json',
  'xml',
  'csv',
  'log',
  'yaml',
  'yml',
  'ini',
  'conf',
  'js',
  'jsx',
  'ts',
  'tsx',
  'py',
  'java',
  'c',
  'cpp',
  'go',
  'rs',
  'html',
  'css',
  'scss',
  'sass',
  'less',
  'vue',
  'php',
  'rb',
  'sh',
  'bash',
];
const PREVIEWABLE = [...IMAGE.slice(0, 7), 'mp4', 'webm', 'ogg', 'mp3', 'wav', 'pdf', ...TEXT_PREVIEW, 'xlsx', 'xls'];

interface Named {
  name: string;
  isDirectory: boolean;
}

export const isImageFile = (entry: Named) => !entry.isDirectory && IMAGE.includes(extensionOf(entry.name));
export const isVideoFile = (entry: Named) => !entry.isDirectory && VIDEO.includes(extensionOf(entry.name));
export const isPreviewable = (entry: Named) => !entry.isDirectory && PREVIEWABLE.includes(extensionOf(entry.name));

export type FileIconKind = 'folder' | 'document' | 'picture' | 'film' | 'music' | 'code' | 'archive' | 'file';

export function fileIconKind(entry: Named): FileIconKind {
  if (entry.isDirectory) return 'folder';
  const ext = extensionOf(entry.name);
  if (['txt', 'md', 'doc', 'docx', 'pdf'].includes(ext)) return 'document';
  if (['jpg', 'jpeg', 'png', 'gif', 'svg', 'bmp'].includes(ext)) return 'picture';
  if (['mp4', 'avi', 'mov', 'wmv', 'flv'].includes(ext)) return 'film';
  if (['mp3', 'wav', 'flac', 'aac'].includes(ext)) return 'music';
  if (['js', 'ts', 'jsx', 'tsx', 'py', 'java', 'c', 'cpp', 'go', 'rs'].includes(ext)) return 'code';
  if (['zip', 'rar', '7z', 'tar', 'gz'].includes(ext)) return 'archive';
  return 'file';
}

export function joinObjectPath(prefix: string, name: string): string {
  if (!prefix) return name;
  return prefix.endsWith('/') ? `${prefix}${name}` : `${prefix}/${name}`;
}

export interface Breadcrumb {
  name: string;
  path: string;
  isBucket: boolean;
}

export function buildBreadcrumbs(bucket: string, path: string): Breadcrumb[] {
  if (!bucket) return [];
  const crumbs: Breadcrumb[] = [{ name: bucket, path: '', isBucket: true }];
  const segments = path.split('/').filter((segment) => segment !== '');
  segments.forEach((segment, index) => {
    crumbs.push({ name: segment, path: `${segments.slice(0, index + 1).join('/')}/`, isBucket: false });
  });
  return crumbs;
}

const UNITS = ['Bytes', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB'];

/** The unit of whole bytes in the page's language; the larger units are the same everywhere. */
function bytesUnit(): string {
  return i18n.isInitialized ? String(i18n.t('s3:bytes_unit', { defaultValue: 'Bytes' })) : 'Bytes';
}

export function formatFileSize(bytes: number, decimals = 2): string {
  if (!bytes) return `0 ${bytesUnit()}`;
  const power = Math.min(UNITS.length - 1, Math.floor(Math.log(bytes) / Math.log(1024)));
  const value = bytes / 1024 ** power;
  return `${parseFloat(value.toFixed(Math.max(0, decimals)))} ${power === 0 ? bytesUnit() : UNITS[power]}`;
}

export function formatTime(time: Date | string | number, pattern = 'YYYY-MM-DD HH:mm:ss'): string {
  const value = dayjs(time);
  return value.isValid() ? value.format(pattern) : String(time);
}

export function revokePreviewUrl(content: string | null | undefined): void {
  if (content?.startsWith('blob:')) {
    URL.revokeObjectURL(content);
    logger.debug('Revoked blob URL:', content);
  }
}

const IMAGE_MIME: Record<string, string> = { svg: 'image/svg+xml', jpg: 'image/jpeg' };

export function mimeTypeOf(name: string): string {
  const ext = extensionOf(name);
  if (IMAGE.includes(ext)) return IMAGE_MIME[ext] ?? `image/${ext}`;
  if (['mp4', 'webm', 'ogg'].includes(ext) && ext !== 'ogg') return `video/${ext}`;
  if (VIDEO.includes(ext)) return `video/${ext}`;
  if (ext === 'mp3') return 'audio/mpeg';
  if (ext === 'wav') return 'audio/wav';
  if (ext === 'ogg') return 'audio/ogg';
  if (ext === 'pdf') return 'application/pdf';
  return 'application/octet-stream';
}
