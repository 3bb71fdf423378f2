// Notifications recorded by category, and the ones shown at start-up.
import { useEffect } from 'react';

import { notificationCenter, useNotificationStore } from '@core';
import { i18n, t, translate, whenI18nReady } from '@i18n';

type Kind = 'info' | 'success' | 'warning' | 'error';

const TITLES: Record<string, Partial<Record<Kind, string>>> = {
  connection: { success: '连接成功', error: '连接失败', warning: '连接警告' },
  query: { success: '查询完成', error: '查询失败', warning: '查询警告' },
  data: { success: '数据操作成功', error: '数据操作失败', warning: '数据操作警告' },
  system: { info: '系统信息', success: '系统操作成功', error: '系统错误', warning: '系统警告' },
  export: { success: '导出成功', error: '导出失败', warning: '导出警告' },
};

function recorder(category: string, kind: Kind) {
  return (message: string) =>
    notificationCenter[kind](
      t(`common:notification_titles.${category}.${kind}`, { defaultValue: TITLES[category]?.[kind] ?? '' }),
      message,
      category,
    );
}

export const notifyByCategory = {
  connection: {
    success: recorder('connection', 'success'),
    error: recorder('connection', 'error'),
    warning: recorder('connection', 'warning'),
  },
  query: {
    success: recorder('query', 'success'),
    error: recorder('query', 'error'),
    warning: recorder('query', 'warning'),
  },
  data: {
    success: recorder('data', 'success'),
    error: recorder('data', 'error'),
    warning: recorder('data', 'warning'),
  },
  system: {
    info: recorder('system', 'info'),
    success: recorder('system', 'success'),
    error: recorder('system', 'error'),
    warning: recorder('system', 'warning'),
  },
  export: {
    success: recorder('export', 'success'),
    error: recorder('export', 'error'),
    warning: recorder('export', 'warning'),
  },
  general: {
    info: (title: string, message: string) => notificationCenter.info(title, message, 'general'),
    success: (title: string, message: string) => notificationCenter.success(title, message, 'general'),
    error: (title: string, message: string) => notificationCenter.error(title, message, 'general'),
    warning: (title: string, message: string) => notificationCenter.warning(title, message, 'general'),
  },
};

export function useWelcomeNotifications(): void {
  useEffect(() => {
    const n = (key: string) => translate(`notifications:${key}`);
    let cancelled = false;
    // Their texts are in a namespace loaded after start-up; recorded before it, they read as keys.
    const ready = whenI18nReady()
      .then(() => i18n.loadNamespaces('notifications'))
      .catch(() => undefined);
    const record = (kind: 'success' | 'info', title: string, message: string) =>
      void ready.then(() => {
        if (!cancelled) notificationCenter[kind](n(title), n(message), 'system');
      });
    useNotificationStore.getState().clearAllNotifications();
    record('success', 'welcomeTitle', 'welcomeMessage');
    record('info', 'notificationCenterTitle', 'notificationCenterMessage');
    const timer = setTimeout(() => record('info', 'systemCheckTitle', 'systemCheckMessage'), 2000);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, []);
}
