// Failures and clipboard copies of the explorer in the page's language: a failure with its record
// reads from its keys and the server's words; a bare text keeps what is not in the back end's
// language.
import { failureHasKey, failureMessage, failureText, userErrorText, writeToClipboard } from '@core';
import { t } from '@i18n';

export function explorerError(error: unknown): string {
  return failureText(error) ? failureMessage(error) : userErrorText(error);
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
  return failureHasKey(failure, 'drop_statement_off')
    ? t('retentionPolicy:notice.drop_switch_off')
    : explorerError(failure);
}
