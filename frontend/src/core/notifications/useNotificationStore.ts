// The notification centre's records. They live for the page's life: the stored copy only ever
// holds an empty list, so the centre starts empty at every start.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

import { randomSuffix } from '../logging/timestamp';
import { changedWritesOnly } from '../utils/webStorage';

export type NotificationType = 'info' | 'success' | 'warning' | 'error';

export interface NotificationRecord {
  id: string;
  type: NotificationType;
  title: string;
  message: string;
  source: string;
  timestamp: number;
  read: boolean;
}

export interface NotificationState {
  notifications: NotificationRecord[];
  unreadCount: number;
  addNotification: (record: Omit<NotificationRecord, 'id' | 'timestamp' | 'read'>) => void;
  markAsRead: (id: string) => void;
  markAllAsRead: () => void;
  removeNotification: (id: string) => void;
  clearAllNotifications: () => void;
  getUnreadCount: () => number;
}

const unread = (records: NotificationRecord[]): number => records.filter((record) => !record.read).length;

export const useNotificationStore = create<NotificationState>()(
  persist(
    (set, get) => ({
      notifications: [],
      unreadCount: 0,
      addNotification(record) {
        const entry: NotificationRecord = {
          ...record,
          id: `notification_${Date.now()}_${randomSuffix()}`,
          timestamp: Date.now(),
          read: false,
        };
        const notifications = [entry, ...get().notifications];
        set({ notifications, unreadCount: unread(notifications) });
      },
      markAsRead(id) {
        const notifications = get().notifications.map((record) =>
          record.id === id ? { ...record, read: true } : record,
        );
        set({ notifications, unreadCount: unread(notifications) });
      },
      markAllAsRead() {
        set({ notifications: get().notifications.map((record) => ({ ...record, read: true })), unreadCount: 0 });
      },
      removeNotification(id) {
        const notifications = get().notifications.filter((record) => record.id !== id);
        set({ notifications, unreadCount: unread(notifications) });
      },
      clearAllNotifications() {
        set({ notifications: [], unreadCount: 0 });
      },
      getUnreadCount() {
        return get().unreadCount;
      },
    }),
    {
      name: 'notification-storage',
      storage: createJSONStorage(changedWritesOnly),
      partialize: () => ({ notifications: [], unreadCount: 0 }),
      merge: (_persisted, current) => current,
    },
  ),
);

export const notificationCenter = {
  info: (title: string, message: string, source = 'general') =>
    useNotificationStore.getState().addNotification({ type: 'info', title, message, source }),
  success: (title: string, message: string, source = 'general') =>
    useNotificationStore.getState().addNotification({ type: 'success', title, message, source }),
  warning: (title: string, message: string, source = 'general') =>
    useNotificationStore.getState().addNotification({ type: 'warning', title, message, source }),
  error: (title: string, message: string, source = 'general') =>
    useNotificationStore.getState().addNotification({ type: 'error', title, message, source }),
};
