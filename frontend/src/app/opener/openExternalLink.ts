// Opens a web address in the user's browser: through the shell inside the desktop window,
// through a new browser tab otherwise (browser mode too). Only http, https, mailto and tel
// addresses are opened.
import { isShellEnvironment, logger, showMessage, transportKind, userErrorText } from '@core';
import { translate } from '@i18n';

import { ShellApi } from '../api/shellApi';

export interface OpenLinkOptions {
  showSuccessMessage?: boolean;
  successMessage?: string;
  showErrorMessage?: boolean;
  errorMessage?: string;
}

export interface OpenLinkResult {
  success: boolean;
  method: 'shell' | 'window-open';
  error?: string;
}

const ALLOWED = /^(https?:|mailto:|tel:)/i;

//! The opener's own texts in the page's language (the Chinese ones are the defaults).
export const linkText = (key: string, chinese: string): string =>
  translate(`common:external_link.${key}`, { defaultValue: chinese });

//! The address when it may be opened, else null.
export function admissibleUrl(url: unknown): string | null {
  if (typeof url !== 'string' || url.trim() === '') return null;
  try {
    const parsed = new URL(url.trim());
    return ALLOWED.test(parsed.protocol) ? parsed.href : null;
  } catch {
    return null;
  }
}

export async function openExternalLink(url: string, options: OpenLinkOptions = {}): Promise<OpenLinkResult> {
  const {
    showSuccessMessage = false,
    successMessage = linkText('opening', '正在打开链接'),
    showErrorMessage = true,
    errorMessage = linkText('open_failed', '打开链接失败'),
  } = options;
  // Browser mode's page has the program's transport but is a browser's tab: its links open beside it.
  const inShell = isShellEnvironment() && transportKind() !== 'browser';
  const method: OpenLinkResult['method'] = inShell ? 'shell' : 'window-open';
  const fail = (reason: string, started?: number): OpenLinkResult => {
    logger.error(
      started === undefined ? '打开外部链接失败:' : `打开外部链接失败 (${Math.round(performance.now() - started)}ms):`,
      reason,
    );
    if (showErrorMessage) showMessage.error(`${errorMessage}: ${userErrorText(reason)}`);
    return { success: false, method, error: reason };
  };
  const target = admissibleUrl(url);
  if (!target) return fail(linkText('invalid_url', 'URL 格式无效或为空'));
  logger.info('尝试打开外部链接:', target);
  const started = performance.now();
  if (inShell) {
    try {
      await ShellApi.openExternal(target);
      logger.info(`外部链接已打开 (${Math.round(performance.now() - started)}ms)`);
      if (showSuccessMessage) showMessage.success(successMessage);
      return { success: true, method };
    } catch (error) {
      return fail(typeof error === 'string' ? error : error instanceof Error ? error.message : String(error), started);
    }
  }
  try {
    // With "noopener" the browser hands back no window even when it opened one, so only a
    // refusal counts as failure.
    window.open(target, '_blank', 'noopener,noreferrer');
  } catch {
    return fail(linkText('window_failed', 'window.open 打开失败'), started);
  }
  if (showSuccessMessage) showMessage.success(successMessage);
  return { success: true, method };
}
