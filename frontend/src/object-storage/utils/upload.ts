// Uploads a file chosen or dropped in the page. The bytes go to a staging file in the cache folder
// as Base64 and the back end streams that file to the store, which costs a fraction of the memory
// and time of sending them as a list of numbers; the list is the fallback.
import { logger } from '@core';

import {
  appCacheDir,
  deleteCachedFile,
  fileToBase64,
  joinPath,
  makeDirectory,
  writeBase64File,
} from '../api/previewFiles';
import { S3Service } from '../api/s3Service';
import { extensionOf } from './files';

const LIST_LIMIT = 16 * 1024 * 1024;

async function stagedUpload(connectionId: string, bucket: string, key: string, file: File, type?: string) {
  const folder = await joinPath(await appCacheDir(), 'upload_staging');
  await makeDirectory(folder).catch(() => undefined);
  const dot = file.name.lastIndexOf('.');
  const suffix = dot > 0 ? `.${extensionOf(file.name)}` : '';
  const staged = await joinPath(folder, `upload_${Date.now()}_${Math.random().toString(36).slice(2, 8)}${suffix}`);
  await writeBase64File(staged, await fileToBase64(file));
  try {
    await S3Service.uploadFile(connectionId, bucket, key, staged, type);
  } finally {
    await deleteCachedFile(staged).catch((error: unknown) =>
      logger.warn(`staged upload not removed: ${staged}`, error),
    );
  }
}

export async function uploadBrowserFile(
  connectionId: string,
  bucket: string,
  key: string,
  file: File,
  type?: string,
): Promise<void> {
  try {
    await stagedUpload(connectionId, bucket, key, file, type);
    return;
  } catch (error) {
    // A list of numbers is several times the file's size: only small files take that way.
    if (file.size > LIST_LIMIT) throw error;
    logger.warn(`staged upload failed, sending the bytes: ${file.name}`, error);
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  await S3Service.uploadObject(connectionId, bucket, key, bytes, type);
}
