// The system clipboard. The shell's clipboard commands serve the main window; where they are
// refused (detached windows) the engine's own clipboard is used. In a plain browser the program's
// clipboard is not the user's: the browser's own clipboard is used first.
import { i18n } from '@i18n';

import { isShellEnvironment } from '../api/bridge';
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

/** The browser's clipboard, or the copy command on a hidden text area where the page may not use it;
 *  a refusal is thrown to the caller, who words it. */
export async function copyToBrowserClipboard(text: string): Promise<void> {
  let refused: unknown = new Error('copy command refused');
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch (error) {
      refused = error;
    }
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  const focused = document.activeElement as HTMLElement | null;
  area.select();
  let copied: boolean;
  try {
    copied = typeof document.execCommand === 'function' && document.execCommand('copy');
  } catch {
    copied = false;
  } finally {
    area.remove();
    focused?.focus();
  }
  if (!copied) throw refused;
}

export async function writeToClipboard(text: string, options: WriteClipboardOptions = {}): Promise<boolean> {
  const {
    showSuccess = true,
    showError = true,
    successMessage = helperText('copied', '已复制到剪贴板'),
    errorMessage = helperText('copy_failed', '复制失败'),
  } = options;
  try {
    if (!isShellEnvironment()) await copyToBrowserClipboard(text);
    else {
      try {
        await shellInvoke('plugin:clipboard-manager|write_text', { text });
      } catch (shellError) {
        if (!navigator.clipboard?.writeText) throw shellError;
        await navigator.clipboard.writeText(text);
      }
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
    if (!isShellEnvironment() && navigator.clipboard?.readText) return await navigator.clipboard.readText();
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
