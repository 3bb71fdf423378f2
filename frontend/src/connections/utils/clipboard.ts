// Copies through the page's clipboard helper, which reports success or failure itself.
import { writeToClipboard } from '@core';

export function copyText(text: string, successMessage?: string): Promise<boolean> {
  return writeToClipboard(text, successMessage ? { successMessage } : {});
}
