// Turns a stored object into something the preview dialog can show.
import { logger } from '@core';

import { S3Service, downloadObjectAsBlob, type S3Object } from '../api/s3Service';
import { appCacheDir, joinPath, makeDirectory, startVideoServer } from '../api/previewFiles';
import { extensionOf, isImageFile, isVideoFile, mimeTypeOf, TEXT_PREVIEW } from './files';
import { tempFileCache } from './tempFileCache';

export type PreviewKind = 'image' | 'video' | 'audio' | 'pdf' | 'text' | 'sheet';

export interface PreviewResult {
  content: string;
  type: 'blob' | 'url' | 'text';
  kind: PreviewKind;
  tempFilePath?: string;
}

// Past these sizes a preview would only freeze the page; the user downloads instead. Videos
// played from the cache folder never pass through the page, so they have no limit there.
const TEXT_LIMIT = 5 * 1024 * 1024;
const SHEET_LIMIT = 20 * 1024 * 1024;
const MEDIA_LIMIT = 200 * 1024 * 1024;

export class PreviewTooLargeError extends Error {
  constructor(size: number) {
    super(`File too large to preview: ${size} bytes`);
  }
}

function mediaKindOf(entry: S3Object): PreviewKind | null {
  const ext = extensionOf(entry.name);
  if (isImageFile(entry)) return 'image';
  if (isVideoFile(entry)) return 'video';
  if (['mp3', 'wav', 'ogg'].includes(ext)) return 'audio';
  if (ext === 'pdf') return 'pdf';
  return null;
}

/**
 * The video goes from the store straight into the cache folder and is played through the local
 * video server, so neither the page nor the IPC answer ever holds its bytes.
 */
async function videoThroughServer(connectionId: string, bucket: string, entry: S3Object): Promise<PreviewResult> {
  const folder = await joinPath(await appCacheDir(), 'video_previews');
  await makeDirectory(folder).catch(() => undefined);
  const file = await joinPath(folder, `video_preview_${Date.now()}.${extensionOf(entry.name)}`);
  await S3Service.downloadFile(connectionId, bucket, entry.key, file);
  await tempFileCache.addFile(file, entry.size);
  const port = await startVideoServer();
  if (!port) throw new Error('Failed to get video server port');
  logger.debug('video preview cache:', tempFileCache.getStats());
  return {
    content: `http://127.0.0.1:${port}/video/${encodeURIComponent(file)}`,
    type: 'url',
    kind: 'video',
    tempFilePath: file,
  };
}

export async function loadFilePreview(connectionId: string, bucket: string, entry: S3Object): Promise<PreviewResult> {
  const ext = extensionOf(entry.name);
  const media = mediaKindOf(entry);
  if (media === 'video') {
    try {
      return await videoThroughServer(connectionId, bucket, entry);
    } catch (error) {
      logger.warn('video preview through the cache folder failed, playing from memory', error);
    }
  }
  if (media) {
    if (entry.size > MEDIA_LIMIT) throw new PreviewTooLargeError(entry.size);
    const blob = await downloadObjectAsBlob(connectionId, bucket, entry.key, mimeTypeOf(entry.name));
    return { content: URL.createObjectURL(blob), type: 'blob', kind: media };
  }
  if (TEXT_PREVIEW.includes(ext)) {
    if (entry.size > TEXT_LIMIT) throw new PreviewTooLargeError(entry.size);
    const bytes = await S3Service.downloadObject(connectionId, bucket, entry.key);
    let text = new TextDecoder('utf-8').decode(bytes);
    if (ext === 'json') {
      try {
        text = JSON.stringify(JSON.parse(text), null, 2);
      } catch {
        // Shown as stored when it does not parse.
      }
    }
    return { content: text, type: 'text', kind: 'text' };
  }
  if (ext === 'xlsx' || ext === 'xls') {
    if (entry.size > SHEET_LIMIT) throw new PreviewTooLargeError(entry.size);
    const bytes = await S3Service.downloadObject(connectionId, bucket, entry.key);
    const html = await sheetDocument(bytes);
    const url = URL.createObjectURL(new Blob([html], { type: 'text/html' }));
    logger.debug('Created blob URL for Excel preview:', url);
    return { content: url, type: 'blob', kind: 'sheet' };
  }
  throw new Error(`Unsupported file type: ${ext}`);
}

/** The object's tags for the preview header; a store that refuses gives none. */
export async function getPreviewTags(
  connectionId: string,
  bucket: string,
  key: string,
): Promise<Record<string, string>> {
  try {
    return await S3Service.getObjectTagging(connectionId, bucket, key);
  } catch (error) {
    logger.warn('获取文件标签失败:', error);
    return {};
  }
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const escapeHtml = (text: string): string => text.replace(/[&<>"']/g, (c) => ESCAPES[c]!);

function cellText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return value.toISOString();
  if (typeof value === 'object') {
    const record = value as { text?: unknown; result?: unknown; richText?: Array<{ text: string }> };
    if (Array.isArray(record.richText)) return record.richText.map((part) => part.text).join('');
    if (record.text !== undefined) return String(record.text);
    if (record.result !== undefined) return String(record.result);
    return '';
  }
  return String(value);
}

/** A self-contained page of the first sheet; every cell is escaped text, and the page runs nothing. */
export async function sheetDocument(bytes: Uint8Array): Promise<string> {
  const { default: ExcelJS } = await import('exceljs');
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
  const sheet = workbook.worksheets[0];
  const rows: string[] = [];
  let width = 0;
  sheet?.eachRow({ includeEmpty: true }, (row) => {
    width = Math.max(width, row.cellCount);
  });
  sheet?.eachRow({ includeEmpty: true }, (row, number) => {
    const tag = number === 1 ? 'th' : 'td';
    const cells: string[] = [];
    for (let column = 1; column <= width; column += 1)
      cells.push(`<${tag}>${escapeHtml(cellText(row.getCell(column).value))}</${tag}>`);
    rows.push(`<tr>${cells.join('')}</tr>`);
  });
  const [head, ...body] = rows;
  return [
    '<!DOCTYPE html><html><head><meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline';">`,
    '<style>body{margin:0;padding:16px;font-family:system-ui,-apple-system,"Segoe UI",sans-serif}',
    'table{border-collapse:collapse;min-width:100%}',
    'th,td{border:1px solid #e5e7eb;padding:8px;text-align:left;white-space:nowrap}',
    'th{background:#f9fafb;font-weight:600}tr:nth-child(even) td{background:#f9fafb}</style>',
    '</head><body><table>',
    head ? `<thead>${head}</thead>` : '',
    `<tbody>${body.join('')}</tbody>`,
    '</table></body></html>',
  ].join('');
}
