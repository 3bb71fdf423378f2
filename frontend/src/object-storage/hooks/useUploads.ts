// Uploads of files chosen or dropped into the browser: one after the other, with the bytes sent
// so far, and a cancel that stops the one under way and those after it.
import { useCallback, useRef, useState } from 'react';

import { logger, showMessage } from '@core';

import { UPLOAD_LIMIT, isAbort, uploadBrowserFile } from '../api/upload';
import { formatFileSize, joinObjectPath } from '../utils/files';
import { storeErrorReason } from '../utils/storeErrors';
import { reportFailures } from './useS3Actions';

export interface UploadInput {
  connectionId: string;
  bucket: string;
  path: string;
  t: (key: string, options?: Record<string, unknown>) => string;
  reload: () => void;
}

export function useUploads({ connectionId, bucket, path, t, reload }: UploadInput) {
  const [upload, setUpload] = useState<{
    done: number;
    total: number;
    name: string;
    sent: number;
    size: number;
  } | null>(null);
  const cancel = useRef<AbortController | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  const uploadFiles = async (files: File[], dropped = false) => {
    if (!bucket) {
      showMessage.warning(t('s3:upload.no_bucket'));
      return;
    }
    let ok = 0;
    const failures: { name: string; reason: string }[] = [];
    const stop = new AbortController();
    cancel.current = stop;
    for (const [index, file] of files.entries()) {
      if (stop.signal.aborted) break;
      setUpload({ done: index, total: files.length, name: file.name, sent: 0, size: file.size });
      // One request carries the file; the store takes no more than this in one.
      if (file.size > UPLOAD_LIMIT) {
        failures.push({
          name: file.name,
          reason: t('s3:upload.too_large', { name: file.name, limit: formatFileSize(UPLOAD_LIMIT) }),
        });
        continue;
      }
      try {
        const type = file.type || (dropped ? 'application/octet-stream' : '');
        await uploadBrowserFile(connectionId, bucket, joinObjectPath(path, file.name), file, {
          contentType: type || undefined,
          signal: stop.signal,
          onProgress: (sent, size) => setUpload({ done: index, total: files.length, name: file.name, sent, size }),
        });
        ok += 1;
      } catch (error) {
        if (isAbort(error)) break;
        failures.push({ name: file.name, reason: storeErrorReason(error) });
        logger.error(`upload failed: ${file.name}`, error);
      }
    }
    cancel.current = null;
    setUpload(null);
    if (chooser.current) chooser.current.value = '';
    if (stop.signal.aborted) showMessage.info(t('s3:upload.cancelled'));
    if (ok > 0) {
      showMessage.success(t('s3:upload.success', { count: ok }));
      reload();
    }
    reportFailures(
      failures,
      (count) => t('s3:upload.failed', { count }),
      (failure) => t('s3:upload.failed_one', failure),
      t,
    );
  };

  const cancelUpload = useCallback(() => cancel.current?.abort(), []);
  return { upload, uploadFiles, cancelUpload, chooser };
}
