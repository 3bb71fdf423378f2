// What the browser does to the entries chosen: download, delete, copy and move, share. The dialogs
// reach the browser's state through the same operations.
import type { MutableRefObject } from 'react';

import { chooseSaveTarget, deliverSavedFile, dialogService, logger, showMessage } from '@core';

import { S3Service, getProviderCapabilities, type S3Object } from '../api/s3Service';
import { joinObjectPath } from '../utils/files';
import { storeErrorReason } from '../utils/storeErrors';

/** The dialog the browser shows. */
export type DialogState =
  | { kind: 'none' }
  | { kind: 'bucket' }
  | { kind: 'folder' }
  | { kind: 'rename'; entry: S3Object }
  | { kind: 'share'; entry: S3Object }
  | { kind: 'tags'; entry: S3Object }
  /** `forBucket`: the entry stands for a bucket, also when it is opened from inside it. */
  | { kind: 'permissions'; entry: S3Object; forBucket?: boolean }
  | { kind: 'metadata'; entry: S3Object }
  | { kind: 'preview'; entry: S3Object };

/** Failures of a run over several entries: one names its reason; several are counted, the first
 * reasons below. */
export function reportFailures(
  failures: { name: string; reason: string }[],
  counted: (count: number) => string,
  single: (failure: { name: string; reason: string }) => string,
  t: (key: string, options?: Record<string, unknown>) => string,
): void {
  if (failures.length === 0) return;
  if (failures.length === 1) {
    showMessage.error(single(failures[0]!));
    return;
  }
  const lines = failures.slice(0, 3).map((failure) => t('s3:failure_line', failure));
  if (failures.length > 3) lines.push(t('s3:more_failures', { count: failures.length - 3 }));
  showMessage.error(counted(failures.length), undefined, 'general', lines.join(' · '));
}

export interface Clipboard {
  type: 'copy' | 'cut';
  items: S3Object[];
  sourceBucket: string;
}

export interface BrowserOps {
  connectionId: string;
  bucket: string;
  path: string;
  caps: ReturnType<typeof getProviderCapabilities>;
  entries: S3Object[];
  /** The entries in the order they were loaded. */
  listing: S3Object[];
  previewTemp: MutableRefObject<string | null>;
  preview(entry: S3Object): void;
  reload(): void;
  t(key: string, options?: Record<string, unknown>): string;
  setDialog(state: DialogState): void;
  clipboard: Clipboard | null;
  setClipboard(value: Clipboard | null): void;
  setSelected(value: Set<string>): void;
  setEntries(update: (current: S3Object[]) => S3Object[]): void;
}

export type BrowserActions = ReturnType<typeof useS3Actions>;

async function downloadEntries(ops: BrowserOps, targets: S3Object[]): Promise<void> {
  const { connectionId, bucket, t } = ops;
  if (targets.length === 0) {
    showMessage.warning(t('s3:download.no_selection'));
    return;
  }
  let written = 0;
  for (const entry of targets) {
    if (entry.isDirectory) continue;
    const dot = entry.name.lastIndexOf('.');
    const ext = dot > 0 ? entry.name.slice(dot + 1) : '';
    const filters = [
      ...(ext ? [{ name: `${ext.toUpperCase()} Files`, extensions: [ext] }] : []),
      { name: 'All Files', extensions: ['*'] },
    ];
    try {
      // A cancelled dialog skips the file; in browser mode the browser downloads it once it is written.
      const target = await chooseSaveTarget(entry.name, filters);
      if (!target) continue;
      await S3Service.downloadFile(connectionId, bucket, entry.key, target.path);
      deliverSavedFile(target);
      written += 1;
    } catch (error) {
      showMessage.error(`${t('s3:download.failed', { name: entry.name })}: ${storeErrorReason(error)}`);
    }
  }
  if (written > 0) showMessage.success(t('s3:download.success', { count: written }));
}

async function removeEntries(ops: BrowserOps, targets: S3Object[]): Promise<void> {
  const { bucket, t } = ops;
  if (targets.length === 0) {
    showMessage.warning(t('s3:delete.no_selection'));
    return;
  }
  const atRoot = bucket === '';
  const confirmed = await dialogService.confirm({
    title: atRoot ? t('s3:bucket.delete_confirm_title') : t('s3:delete.confirm_title'),
    content: atRoot
      ? t('s3:bucket.delete_confirm_message', { count: targets.length })
      : t('s3:delete.confirm_message', { count: targets.length }),
    confirmText: t('common:delete'),
    cancelText: t('common:cancel'),
  });
  if (!confirmed) return;
  if (atRoot) await deleteBuckets(ops, targets);
  else await deleteObjects(ops, targets);
}

async function deleteObjects(ops: BrowserOps, targets: S3Object[]): Promise<void> {
  const { connectionId, bucket, t } = ops;
  try {
    const keys = targets.map((entry) => entry.key);
    const count = await S3Service.deleteObjects(connectionId, bucket, keys);
    showMessage.success(t('s3:delete.success', { count }));
    ops.setSelected(new Set());
    ops.reload();
  } catch (error) {
    showMessage.error(`${t('s3:delete.failed')}: ${storeErrorReason(error)}`);
  }
}

/** Buckets go one by one; those that stay are named with the store's reason. */
async function deleteBuckets(ops: BrowserOps, targets: S3Object[]): Promise<void> {
  const { connectionId, t } = ops;
  let ok = 0;
  const failures: { name: string; reason: string }[] = [];
  for (const entry of targets) {
    try {
      await S3Service.deleteBucket(connectionId, entry.key.replace(/\/$/, ''));
      ok += 1;
    } catch (error) {
      failures.push({ name: entry.name, reason: storeErrorReason(error) });
      logger.error(`bucket delete failed: ${entry.name}`, error);
    }
  }
  ops.setSelected(new Set());
  if (ok > 0) {
    showMessage.success(t('s3:bucket.deleted', { count: ok }));
    ops.reload();
  }
  reportFailures(
    failures,
    (count) => t('s3:bucket.delete_failed', { count }),
    (failure) => `${t('s3:bucket.delete_failed', { count: 1 })}: ${t('s3:failure_line', failure)}`,
    t,
  );
}

/** `name` with " (n)" before its extension (after it for a folder), for the first n not in `taken`. */
export function freeCopyName(name: string, isDirectory: boolean, taken: ReadonlySet<string>): string {
  const dot = isDirectory ? -1 : name.lastIndexOf('.');
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  for (let n = 1; ; n += 1) {
    const candidate = `${stem} (${n})${ext}`;
    if (!taken.has(candidate)) return candidate;
  }
}

/** The names under `prefix` in the folder that begin with `stem`, asked of the store (a listing may be paged). */
async function namesLike(ops: BrowserOps, stem: string): Promise<Set<string>> {
  const folder = ops.path ? joinObjectPath(ops.path, '') : '';
  const taken = new Set<string>();
  let token: string | undefined;
  do {
    const page = await S3Service.listObjects(ops.connectionId, ops.bucket, folder + stem, 1000, token);
    for (const entry of page.objects) taken.add(entry.key.slice(folder.length));
    for (const prefix of page.commonPrefixes) taken.add(prefix.slice(folder.length).replace(/\/$/, ''));
    token = page.isTruncated ? page.nextContinuationToken : undefined;
  } while (token);
  return taken;
}

async function pasteClipboard(ops: BrowserOps): Promise<void> {
  const { connectionId, bucket, path, t } = ops;
  const clip = ops.clipboard;
  if (!clip || clip.items.length === 0) {
    showMessage.warning(t('s3:paste.nothing'));
    return;
  }
  let failed = 0;
  let pasted = 0;
  let renamed = 0;
  for (const item of clip.items) {
    let target = joinObjectPath(path, item.name) + (item.isDirectory ? '/' : '');
    const inPlace = clip.sourceBucket === bucket && item.key === target;
    // A move onto itself has nothing to do (it would copy the object over itself and delete it).
    if (inPlace && clip.type === 'cut') {
      showMessage.info(`${item.name}: ${t('s3:paste.same_place')}`);
      continue;
    }
    try {
      // A copy into its own folder gets the next free name, as a file manager's does.
      if (inPlace) {
        const dot = item.isDirectory ? -1 : item.name.lastIndexOf('.');
        const name = freeCopyName(
          item.name,
          item.isDirectory,
          await namesLike(ops, dot > 0 ? item.name.slice(0, dot) : item.name),
        );
        target = joinObjectPath(path, name) + (item.isDirectory ? '/' : '');
        await S3Service.copyObject(connectionId, clip.sourceBucket, item.key, bucket, target);
        showMessage.success(t('s3:paste.copied_as', { name: item.name, copy: name }));
        renamed += 1;
      } else if (clip.type === 'copy') {
        await S3Service.copyObject(connectionId, clip.sourceBucket, item.key, bucket, target);
      } else {
        await S3Service.moveObject(connectionId, clip.sourceBucket, item.key, bucket, target);
      }
      pasted += 1;
    } catch (error) {
      failed += 1;
      showMessage.error(`${t('s3:paste.failed', { name: item.name })}: ${storeErrorReason(error)}`);
    }
  }
  ops.setClipboard(null);
  if (pasted > 0) ops.reload();
  if (failed === 0 && pasted > renamed) showMessage.success(t('s3:paste.success'));
}

export function useS3Actions(ops: BrowserOps) {
  const { bucket, t } = ops;
  return {
    download: (targets: S3Object[]) => downloadEntries(ops, targets),
    remove: (targets: S3Object[]) => removeEntries(ops, targets),
    toClipboard(type: 'copy' | 'cut', items: S3Object[]) {
      if (items.length === 0) return;
      ops.setClipboard({ type, items, sourceBucket: bucket });
      showMessage.info(
        type === 'copy' ? t('s3:copy.copied', { count: items.length }) : t('s3:cut.cut', { count: items.length }),
      );
    },
    paste: () => pasteClipboard(ops),
    share(targets: S3Object[]) {
      const entry = targets[0];
      if (!entry || targets.length !== 1) {
        showMessage.warning(t('s3:presigned_url.select_one'));
        return;
      }
      if (entry.isDirectory) {
        showMessage.warning(t('s3:presigned_url.only_files'));
        return;
      }
      ops.setDialog({ kind: 'share', entry });
    },
  };
}
