// Turns connection failures into toasts without flooding the user: one toast per connection and
// error text every five minutes.
import { useEffect } from 'react';
import { toast } from 'sonner';

import { t } from '@i18n';

export interface ConnectionStatusLike {
  status: string;
  error?: string | null;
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
    if (error.includes('连接配置已被删除')) {
      toast.error(t('connections:error_toast.conflict', { defaultValue: '连接配置冲突' }), {
        description: t('connections:error_toast.conflict_description', {
          defaultValue: '检测到连接配置已在其他应用实例中被删除，已自动清理本地缓存',
        }),
        duration: 5000,
        action: {
          label: t('connections:error_toast.more', { defaultValue: '了解更多' }),
          onClick: () =>
            toast.info(t('connections:error_toast.sync', { defaultValue: '多实例同步' }), {
              description: t('connections:error_toast.sync_description', {
                defaultValue: '当同时运行多个应用实例时，连接配置会自动同步。如需避免此问题，请关闭其他实例。',
              }),
              duration: 8000,
            }),
        },
      });
      continue;
    }
    if (status.status !== 'error') continue;
    const mark = `connection-error-${id}-${error}`;
    try {
      if (sessionStorage.getItem(mark) !== null) continue;
      sessionStorage.setItem(mark, String(Date.now()));
    } catch {
      // Without session storage every failure is shown.
    }
    toast.error(t('connections:error_toast.failed', { defaultValue: '连接失败' }), {
      description: shorten(error),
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
