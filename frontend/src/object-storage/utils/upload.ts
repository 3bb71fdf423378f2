// Uploads a file chosen or dropped in the page. The file is the request's raw body: the browser
// reads it from disk as it sends it and the back end passes it on to the store as it arrives, so
// neither side ever holds the whole file.
import { invokeWithBody } from '@core';

/** The largest file the store takes in one request; the back end refuses a larger body. */
export const UPLOAD_LIMIT = 5 * 1024 * 1024 * 1024;

export interface UploadOptions {
  contentType?: string;
  /** Bytes of the file sent so far. */
  onProgress?: (sent: number, size: number) => void;
  signal?: AbortSignal;
}

export function uploadBrowserFile(
  connectionId: string,
  bucket: string,
  key: string,
  file: Blob,
  { contentType, onProgress, signal }: UploadOptions = {},
): Promise<void> {
  return invokeWithBody(
    's3_upload_object',
    {
      request: {
        connection_id: connectionId,
        bucket,
        key,
        ...(contentType ? { content_type: contentType } : {}),
      },
    },
    file,
    { onProgress, signal },
  ).then(() => undefined);
}

export function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}
