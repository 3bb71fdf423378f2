// Uploads a file chosen or dropped in the page. The file is the requests' raw body: the browser
// reads it from disk as it sends it and the back end passes it on to the store as it arrives, so
// neither side ever holds the whole file. A large file goes in parts over several requests at
// once, as the store's own tools send one: a single request is held to one connection's pace.
import { invoke, invokeWithBody, type S3UploadedPartRecord } from '@core';

/** The largest file the page uploads (what the store takes in one request). */
export const UPLOAD_LIMIT = 5 * 1024 * 1024 * 1024;
/** From this size a file goes in parts. */
export const MULTIPART_THRESHOLD = 8 * 1024 * 1024;
/** Requests of one upload at once. The page has six connections to the program, and its event
 * stream and other calls need some of them. */
const STREAMS = 4;

export interface UploadOptions {
  contentType?: string;
  /** Bytes of the file sent so far. */
  onProgress?: (sent: number, size: number) => void;
  signal?: AbortSignal;
}

function aborted(): DOMException {
  return new DOMException('The upload was cancelled', 'AbortError');
}

export function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}

async function uploadInParts(
  connectionId: string,
  bucket: string,
  key: string,
  file: Blob,
  { contentType, onProgress, signal }: UploadOptions,
): Promise<void> {
  if (signal?.aborted) throw aborted();
  const object = { connection_id: connectionId, bucket, key };
  const { upload_id, part_size: partSize } = await invoke('s3_create_multipart_upload', {
    request: { ...object, size: file.size, ...(contentType ? { content_type: contentType } : {}) },
  });
  const upload = { ...object, upload_id };
  // Each request carries a run of whole parts; one that fails stops the others.
  const parts = Math.ceil(file.size / partSize);
  const perStream = Math.ceil(parts / STREAMS);
  const stop = new AbortController();
  const stopAll = () => stop.abort();
  signal?.addEventListener('abort', stopAll, { once: true });
  const sent: number[] = [];
  const streams: Promise<S3UploadedPartRecord[]>[] = [];
  for (let first = 0; first < parts; first += perStream) {
    const index = streams.length;
    const body = file.slice(first * partSize, Math.min(file.size, (first + perStream) * partSize));
    sent.push(0);
    streams.push(
      invokeWithBody<S3UploadedPartRecord[]>(
        's3_upload_parts',
        { request: { ...upload, first_part: first + 1, part_size: partSize } },
        body,
        {
          signal: stop.signal,
          onProgress: (bytes) => {
            sent[index] = bytes;
            onProgress?.(
              sent.reduce((sum, value) => sum + value, 0),
              file.size,
            );
          },
        },
      ).catch((error: unknown) => {
        stop.abort();
        throw error;
      }),
    );
  }
  const settled = await Promise.allSettled(streams);
  signal?.removeEventListener('abort', stopAll);
  const failures = settled.flatMap((result) => (result.status === 'rejected' ? [result.reason as unknown] : []));
  if (failures.length === 0) {
    try {
      await invoke('s3_complete_multipart_upload', {
        request: {
          ...upload,
          parts: settled.flatMap((result) => (result.status === 'fulfilled' ? result.value : [])),
        },
      });
      onProgress?.(file.size, file.size);
      return;
    } catch (error) {
      failures.push(error);
    }
  }
  // The back end aborts once the parts its requests still had under way are stored or refused, so
  // none outlives the abort; the stored ones go with it.
  await invoke('s3_abort_multipart_upload', { request: upload }).catch(() => undefined);
  if (signal?.aborted) throw aborted();
  throw failures.find((failure) => !isAbort(failure)) ?? failures[0];
}

export function uploadBrowserFile(
  connectionId: string,
  bucket: string,
  key: string,
  file: Blob,
  options: UploadOptions = {},
): Promise<void> {
  if (file.size >= MULTIPART_THRESHOLD) return uploadInParts(connectionId, bucket, key, file, options);
  const { contentType, onProgress, signal } = options;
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
