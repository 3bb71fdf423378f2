// The notification centre: the records of the notification store, newest first, with read and
// unread marks, copy and delete on each record. Every text is shown as text.
import { AlertCircle, AlertTriangle, Bell, CheckCircle2, Copy, Info, Trash2 } from 'lucide-react';
import type { ReactElement } from 'react';

import { Button, CloseButton } from '@components';
import { cn, notificationCenter, useNotificationStore, writeToClipboard, type NotificationRecord } from '@core';
import { useI18nStore, useTranslation } from '@i18n';

export interface NotificationCenterPanelProps {
  onClose?(): void;
  className?: string;
}

const LOOKS: Readonly<Record<string, { icon: ReactElement; card: string }>> = {
  info: { icon: <Info className="h-4 w-4 text-blue-500" />, card: 'bg-blue-500/10 border-blue-500/30' },
  success: { icon: <CheckCircle2 className="h-4 w-4 text-green-500" />, card: 'bg-green-500/10 border-green-500/30' },
  warning: {
    icon: <AlertTriangle className="h-4 w-4 text-yellow-500" />,
    card: 'bg-yellow-500/10 border-yellow-500/30',
  },
  error: { icon: <AlertCircle className="h-4 w-4 text-red-500" />, card: 'bg-red-500/10 border-red-500/30' },
};
const OTHER_LOOK = { icon: <Bell className="h-4 w-4 text-gray-500" />, card: 'bg-gray-500/10 border-gray-500/30' };

/** What the copy button puts on the clipboard. */
export function notificationClipboardText(record: Pick<NotificationRecord, 'title' | 'message'>): string {
  return `${record.title}\n${record.message}`;
}

function NotificationCard({ record }: { record: NotificationRecord }): ReactElement {
  const { t } = useTranslation('common');
  const formatRelativeTime = useI18nStore((state) => state.formatRelativeTime);
  const markAsRead = useNotificationStore((state) => state.markAsRead);
  const removeNotification = useNotificationStore((state) => state.removeNotification);
  const look = LOOKS[record.type] ?? OTHER_LOOK;

  const copy = async (): Promise<void> => {
    const copied = await writeToClipboard(notificationClipboardText(record), { showSuccess: false, showError: false });
    if (copied) notificationCenter.success(t('copy_success'), t('copy_success_desc'));
    else notificationCenter.error(t('copy_failed'), t('copy_failed_desc'));
  };

  return (
    <div
      data-testid="notification-record"
      data-read={record.read ? 'true' : 'false'}
      className={cn(
        'group relative rounded-md border p-3 text-sm transition-opacity',
        look.card,
        record.read ? 'opacity-70' : 'ring-1 ring-primary/40',
      )}
      onClick={() => {
        if (!record.read) markAsRead(record.id);
      }}
    >
      <div className="flex items-start gap-2">
        <span className="mt-0.5 shrink-0">{look.icon}</span>
        <div className="min-w-0 flex-1">
          <div className="flex items-baseline gap-1 font-medium">
            {!record.read && <span className="h-1.5 w-1.5 shrink-0 rounded-full bg-primary" />}
            <span className="min-w-0 break-words" data-testid="notification-title">
              {record.title}
            </span>
          </div>
          <p className="mt-1 whitespace-pre-wrap break-words text-muted-foreground" data-testid="notification-message">
            {record.message}
          </p>
          <p className="mt-1 text-xs text-muted-foreground">
            {formatRelativeTime(record.timestamp)}
            {record.source ? ` • ${t(`notification_sources.${record.source}`, { defaultValue: record.source })}` : ''}
          </p>
        </div>
        <div className="flex shrink-0 gap-1 opacity-0 transition-opacity group-hover:opacity-100">
          {(
            [
              ['copy', t('copy_message'), Copy, () => void copy()],
              ['delete', t('delete_notification'), Trash2, () => removeNotification(record.id)],
            ] as const
          ).map(([key, title, Icon, run]) => (
            <Button
              key={key}
              size="icon"
              variant="ghost"
              className="h-6 w-6"
              title={title}
              data-testid={`notification-${key}`}
              onClick={(event) => {
                // The card itself marks the notification read.
                event.stopPropagation();
                run();
              }}
            >
              <Icon className="h-3.5 w-3.5" />
            </Button>
          ))}
        </div>
      </div>
    </div>
  );
}

export function NotificationCenterPanel({ onClose, className }: NotificationCenterPanelProps): ReactElement {
  const { t } = useTranslation('common');
  const notifications = useNotificationStore((state) => state.notifications);
  const unreadCount = useNotificationStore((state) => state.unreadCount);
  const markAllAsRead = useNotificationStore((state) => state.markAllAsRead);
  const clearAllNotifications = useNotificationStore((state) => state.clearAllNotifications);

  return (
    <div className={cn('flex h-full flex-col bg-background', className)} data-testid="notification-center">
      {/* Title and close on one line, the actions below: the panel is narrow. */}
      <div className="shrink-0 border-b px-3 py-2">
        <div className="flex items-center gap-2">
          <Bell className="h-4 w-4 shrink-0" />
          <span className="truncate font-medium">{t('notification_center')}</span>
          {unreadCount > 0 && (
            <span
              className="rounded-full bg-red-500 px-1.5 text-[10px] leading-4 text-white"
              data-testid="notification-unread"
            >
              {unreadCount}
            </span>
          )}
          {onClose && (
            <CloseButton
              title={t('close_panel')}
              onClose={onClose}
              testId="notification-close"
              className="ml-auto shrink-0"
            />
          )}
        </div>
        {notifications.length > 0 && (
          <div className="mt-1 flex flex-wrap gap-1">
            {unreadCount > 0 && (
              <Button size="sm" variant="ghost" onClick={markAllAsRead} data-testid="notification-mark-all">
                {t('mark_all_as_read')}
              </Button>
            )}
            <Button size="sm" variant="ghost" onClick={clearAllNotifications} data-testid="notification-clear-all">
              {t('clear_all_notifications')}
            </Button>
          </div>
        )}
      </div>
      {notifications.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-center text-muted-foreground">
          <Bell className="h-8 w-8" />
          <p className="font-medium" data-testid="notification-empty">
            {t('no_notifications')}
          </p>
          <p className="text-xs">{t('no_notifications_desc')}</p>
        </div>
      ) : (
        // A plain scroller: a scroll area's table layout lets wide cards grow past the panel.
        <div className="min-h-0 flex-1 overflow-y-auto">
          <div className="flex flex-col gap-2 p-3">
            {notifications.map((record) => (
              <NotificationCard key={record.id} record={record} />
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
