// The system clipboard. The shell's clipboard commands serve the main window; where they are
// refused (detached windows) or absent (a plain browser) the engine's own clipboard is used.
import { i18n } from '@i18n';

import { invoke as shellInvoke } from '../api/shell';
import { showMessage } from '../notifications/toast';
import { logger } from './logger';

export interface WriteClipboardOptions {
  showSuccess?: boolean;
  showError?: boolean;
  successMessage?: string;
  errorMessage?: string;
}

export interface ReadClipboardOptions {
  showError?: boolean;
  errorMessage?: string;
}

function reason(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === 'string' ? error : JSON.stringify(error);
}

//! The helper's own texts in the page's language; the Chinese ones until translations load.
function helperText(key: string, chinese: string): string {
  return i18n.isInitialized ? String(i18n.t(`common:clipboard.${key}`, { defaultValue: chinese })) : chinese;
}

export async function writeToClipboard(text: string, options: WriteClipboardOptions = {}): Promise<boolean> {
  const {
    showSuccess = true,
    showError = true,
    successMessage = helperText('copied', '已复制到剪贴板'),
    errorMessage = helperText('copy_failed', '复制失败'),
  } = options;
  try {
    try {
      await shellInvoke('plugin:clipboard-manager|write_text', { text });
    } catch (shellError) {
      if (!navigator.clipboard?.writeText) throw shellError;
      await navigator.clipboard.writeText(text);
    }
    if (showSuccess) showMessage.success(successMessage);
    return true;
  } catch (error) {
    logger.error('写入剪贴板失败:', error);
    if (showError) showMessage.error(`${errorMessage}: ${reason(error)}`);
    return false;
  }
}

export async function readFromClipboard(options: ReadClipboardOptions = {}): Promise<string | null> {
  const { showError = true, errorMessage = helperText('read_failed', '读取剪贴板失败') } = options;
  try {
    try {
      return (await shellInvoke<string | null>('plugin:clipboard-manager|read_text')) ?? '';
    } catch (shellError) {
      if (!navigator.clipboard?.readText) throw shellError;
      return await navigator.clipboard.readText();
    }
  } catch (error) {
    logger.error('读取剪贴板失败:', error);
    if (showError) showMessage.error(`${errorMessage}: ${reason(error)}`);
    return null;
  }
}
