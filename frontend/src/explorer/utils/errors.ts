// Failures and clipboard copies of the explorer in the page's language: the back end's texts are
// Chinese, so on another page language their Chinese lead-in is dropped, and a text that stays
// Chinese is replaced by the page's own classification.
import { failureMessage, failureRecord, failureText, userErrorText, writeToClipboard } from '@core';
import { i18n, t } from '@i18n';

const CJK = /[\u3400-\u9fff\uff00-\uffef]/;
const LEAD_IN = /^[^:：]*[\u3400-\u9fff][^:：]*[:：]\s*/;

export function explorerError(error: unknown): string {
  const text = failureText(error);
  if (String(i18n.language ?? '').startsWith('zh') || !CJK.test(text)) return text || userErrorText(error);
  // A failure with its record reads in the page's language from its keys and the peer's words.
  if (failureRecord(error)) return failureMessage(error);
  let rest = text;
  while (LEAD_IN.test(rest)) rest = rest.replace(LEAD_IN, '');
  return rest && !CJK.test(rest) ? rest : userErrorText(error, 'query');
}

/** Copies `text`; the clipboard's own toast says so in the page's language. */
export function copyToClipboard(text: string, successMessage?: string): Promise<boolean> {
  return writeToClipboard(text, {
    successMessage: successMessage ?? t('databaseExplorer:dialogs.copied'),
    errorMessage: t('databaseExplorer:dialogs.copyFailed'),
  });
}

/**
 * Why a drop failed, in the page's language. A drop the statement controller's DROP switch holds
 * back says how to allow it, as the editor says it for a DROP typed there.
 */
export function dropFailureText(failure: unknown): string {
  return failureText(failure).includes('DROP语句已被禁用')
    ? t('retentionPolicy:notice.drop_switch_off')
    : explorerError(failure);
}
