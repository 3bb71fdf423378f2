// Turns a stored object into something the preview dialog can show.
import { S3Service, downloadObjectAsBlob, type S3Object } from '../api/s3Service';
import { extensionOf, isImageFile, isVideoFile, mimeTypeOf, TEXT_PREVIEW } from './files';

export type PreviewKind = 'image' | 'video' | 'audio' | 'pdf' | 'text';

export interface PreviewResult {
  content: string;
  type: 'blob' | 'url' | 'text';
  kind: PreviewKind;
  tempFilePath?: string;
}

// Past this size a text preview would only freeze the page; the user downloads instead.
const TEXT_LIMIT = 5 * 1024 * 1024;
const MEDIA_LIMIT = 200 * 1024 * 1024;

export async function loadFilePreview(connectionId: string, bucket: string, entry: S3Object): Promise<PreviewResult> {
  const ext = extensionOf(entry.name);
  const media: PreviewKind | null = isImageFile(entry)
    ? 'image'
    : isVideoFile(entry)
      ? 'video'
      : ['mp3', 'wav', 'ogg'].includes(ext)
        ? 'audio'
        : ext === 'pdf'
          ? 'pdf'
          : null;
  if (media) {
    if (entry.size > MEDIA_LIMIT) throw new Error(`File too large to preview: ${entry.size} bytes`);
    const blob = await downloadObjectAsBlob(connectionId, bucket, entry.key, mimeTypeOf(entry.name));
    return { content: URL.createObjectURL(blob), type: 'blob', kind: media };
  }
  if (TEXT_PREVIEW.includes(ext)) {
    if (entry.size > TEXT_LIMIT) throw new Error(`File too large to preview: ${entry.size} bytes`);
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
  throw new Error(`Unsupported file type: ${ext}`);
}
