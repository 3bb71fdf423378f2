import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { defaultUserPreferences, useNotificationStore, useUserPreferencesStore } from '@core';

import { notificationKind, receiveBackendNotification } from './useBackendNotifications';

const request = { title: '导出完成', message: '<b>3</b> rows', notification_type: 'export_completion' };

function preferDesktop(desktop: boolean): void {
  useUserPreferencesStore.setState({
    preferences: {
      ...defaultUserPreferences,
      notifications: { ...defaultUserPreferences.notifications, desktop },
    },
  });
}

describe('back-end notifications', () => {
  const shown: { title: string; body: string | undefined }[] = [];
  class FakeNotification {
    static permission = 'granted';
    constructor(title: string, options?: { body?: string }) {
      shown.push({ title, body: options?.body });
    }
  }

  beforeEach(() => {
    shown.length = 0;
    FakeNotification.permission = 'granted';
    vi.stubGlobal('Notification', FakeNotification);
    useNotificationStore.getState().clearAllNotifications();
    preferDesktop(true);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('records each announced notification as an unread centre entry', () => {
    expect(receiveBackendNotification(request, 'window')).toBe(true);
    const [record] = useNotificationStore.getState().notifications;
    expect(record).toMatchObject({
      type: 'success',
      title: '导出完成',
      message: '<b>3</b> rows',
      source: 'export_completion',
      read: false,
    });
    expect(useNotificationStore.getState().unreadCount).toBe(1);
  });

  it.each([
    ['system_alert', 'warning'],
    ['query_completion', 'success'],
    ['connection_status', 'info'],
    ['something else', 'info'],
  ])('shows the type %s as %s', (type, kind) => {
    expect(notificationKind(type)).toBe(kind);
  });

  it('ignores payloads that are not notifications', () => {
    for (const payload of [null, 'text', { title: 1, message: 'x' }, { title: 'only a title' }])
      expect(receiveBackendNotification(payload, 'browser')).toBe(false);
    expect(useNotificationStore.getState().notifications).toEqual([]);
    expect(shown).toEqual([]);
  });

  it('shows a browser notification only in browser mode, when wanted and allowed', () => {
    receiveBackendNotification(request, 'window');
    expect(shown).toEqual([]);

    receiveBackendNotification(request, 'browser');
    expect(shown).toEqual([{ title: '导出完成', body: '<b>3</b> rows' }]);

    preferDesktop(false);
    receiveBackendNotification(request, 'browser');
    preferDesktop(true);
    FakeNotification.permission = 'denied';
    receiveBackendNotification(request, 'browser');
    expect(shown).toHaveLength(1);
    expect(useNotificationStore.getState().notifications).toHaveLength(4);
  });
});
