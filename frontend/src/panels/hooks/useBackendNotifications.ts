// Notifications the back end announces (event "notification") become records of the notification
// centre. In browser mode no desktop notification is sent by the back end, so the page shows one
// itself when the user's preferences ask for desktop notifications and the browser allows them.
import { useEffect } from 'react';

import {
  getNotificationSettings,
  listenShell,
  logger,
  takeNoticeEcho,
  transportKind,
  useNotificationStore,
  type NotificationType,
  type TransportKind,
} from '@core';

import { NotificationsApi } from '../api/notificationsApi';

/** The request that `send_notification` passed on. */
export interface BackendNotification {
  title: string;
  message: string;
  notification_type: string;
  duration?: number | null;
  actions?: { id: string; label: string; action_type: string }[] | null;
}

const TYPES: Readonly<Record<string, NotificationType>> = {
  system_alert: 'warning',
  query_completion: 'success',
  export_completion: 'success',
  connection_status: 'info',
};

/** The record kind the centre shows for a back-end notification type. */
export function notificationKind(notificationType: string): NotificationType {
  return TYPES[notificationType] ?? 'info';
}

function isNotification(payload: unknown): payload is BackendNotification {
  if (!payload || typeof payload !== 'object') return false;
  const value = payload as Record<string, unknown>;
  return typeof value.title === 'string' && typeof value.message === 'string';
}

/** Browser mode only: a desktop notification through the browser, when it is allowed. */
function showInBrowser(notification: BackendNotification, transport: TransportKind | null): void {
  if (transport !== 'browser' || getNotificationSettings().desktop === false) return;
  if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
  try {
    new Notification(notification.title, { body: notification.message });
  } catch (error) {
    logger.warn('浏览器桌面通知失败', error);
  }
}

/** Records one announced notification; answers whether the payload was one. */
export function receiveBackendNotification(
  payload: unknown,
  transport: TransportKind | null = transportKind(),
): boolean {
  if (!isNotification(payload)) return false;
  // The page's own notices come back from the desktop: they are recorded already.
  if (takeNoticeEcho(payload.message, payload.notification_type)) {
    showInBrowser(payload, transport);
    return true;
  }
  useNotificationStore.getState().addNotification({
    type: notificationKind(payload.notification_type),
    title: payload.title,
    message: payload.message,
    source: payload.notification_type,
  });
  showInBrowser(payload, transport);
  return true;
}

export function useBackendNotifications(): void {
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let stopped = false;
    listenShell('notification', (event) => receiveBackendNotification(event.payload))
      .then(async (stop) => {
        if (stopped) {
          stop();
          return;
        }
        unlisten = stop;
        // What the back end announced before any page listened (a state file set aside at start).
        const waiting = await NotificationsApi.pending();
        for (const notification of waiting ?? []) receiveBackendNotification(notification);
      })
      .catch((error: unknown) => logger.warn('无法监听通知事件', error));
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, []);
}
