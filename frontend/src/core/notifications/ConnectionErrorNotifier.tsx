// Turns connection failures into toasts without flooding the user: one toast per connection and
// error text every five minutes.
import { useEffect } from 'react';
import { toast } from 'sonner';

import { t } from '@i18n';

import type { FailureRecord } from '../api/failure';
import { connectionFailureText } from '../errors/errorTexts';

export interface ConnectionStatusLike {
  status: string;
  error?: string | null;
  failure?: FailureRecord;
}

const MARK_LIFETIME_MS = 300_000;

function shorten(text: string): string {
  return text.length > 80 ? `${text.slice(0, 80)}...` : text;
}

/** Shows the toasts for one set of statuses (exported for tests). */
export function notifyConnectionErrors(statuses: Readonly<Record<string, ConnectionStatusLike>>): void {
  for (const [id, status] of Object.entries(statuses)) {
    const error = status.error;
    if (!error) continue;
    if (status.status !== 'error') continue;
    const mark = `connection-error-${id}-${error}`;
    try {
      if (sessionStorage.getItem(mark) !== null) continue;
      sessionStorage.setItem(mark, String(Date.now()));
    } catch {
      // Without session storage every failure is shown.
    }
    toast.error(t('connections:error_toast.failed', { defaultValue: '连接失败' }), {
      description: shorten(connectionFailureText(status)),
      duration: 4000,
    });
    setTimeout(() => {
      try {
        sessionStorage.removeItem(mark);
      } catch {
        // ignored
      }
    }, MARK_LIFETIME_MS);
  }
}

/** Mounted once by the app with the connection store's statuses. */
export function ConnectionErrorNotifier({ statuses }: { statuses: Readonly<Record<string, ConnectionStatusLike>> }) {
  useEffect(() => notifyConnectionErrors(statuses), [statuses]);
  return null;
}
