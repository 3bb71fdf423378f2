// Saving text the user asked for: the native save dialog, then the back end writes the file (in
// browser mode, which the browser then downloads).
import { FileApi } from '../api/files';
import { failureHasKey } from '../api/failure';
import type { FileFilter } from '../api/records';
import { i18n } from '@i18n';

import { logger } from '../utils/logger';
import { fileFilterName } from './fileFilters';
import { chooseSaveTarget, deliverSavedFile, savedFileLabel } from './browserFiles';

export interface SaveFileOptions {
  filename?: string;
  defaultDirectory?: string;
  filters?: FileFilter[];
}

/** Whether the failure is a save dialog the user closed without choosing a file. */
export function isSaveCancelled(error: unknown): boolean {
  return failureHasKey(error, 'save_dialog_cancelled');
}

/** Asks for a target file and writes `content` into it; the file's path (the download's name in
 * browser mode), or null when none was chosen. */
export async function saveTextFile(content: string, options: SaveFileOptions = {}): Promise<string | null> {
  const filename = options.filename ?? 'download.txt';
  const defaultPath = options.defaultDirectory ? `${options.defaultDirectory}/${filename}` : filename;
  const filters = options.filters ?? [
    { name: fileFilterName('text'), extensions: ['txt'] },
    { name: fileFilterName('all'), extensions: ['*'] },
  ];
  try {
    const answer = await chooseSaveTarget(defaultPath, filters);
    if (!answer) return null;
    await FileApi.writeText(answer.path, content);
    deliverSavedFile(answer);
    return savedFileLabel(answer);
  } catch (error) {
    logger.error('保存文本文件失败:', error);
    const reason = error instanceof Error ? error.message : String(error);
    const prefix = i18n.isInitialized ? String(i18n.t('common:save_failed', { defaultValue: '保存失败' })) : '保存失败';
    throw new Error(`${prefix}: ${reason}`, { cause: error });
  }
}

export function saveJsonFile(value: unknown, options: SaveFileOptions = {}): Promise<string | null> {
  return saveTextFile(JSON.stringify(value, null, 2), {
    ...options,
    filename: options.filename ?? 'data.json',
    filters: [
      { name: fileFilterName('json'), extensions: ['json'] },
      { name: fileFilterName('all'), extensions: ['*'] },
    ],
  });
}
