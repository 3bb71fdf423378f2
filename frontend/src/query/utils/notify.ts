// Toasts of the query screens: the page's toasts, recorded in the notification centre.
import { showMessage } from '@core';

export type NotifyType = 'success' | 'info' | 'warning' | 'error';

export function notify(type: NotifyType, text: string, description?: string): void {
  showMessage[type](text, undefined, 'query', description);
}
