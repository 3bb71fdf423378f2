// Notifications recorded by category, and the ones shown at start-up.
import { useEffect } from 'react';

import { notificationCenter, useNotificationStore } from '@core';
import { translate } from '@i18n';

type Kind = 'info' | 'success' | 'warning' | 'error';

const TITLES: Record<string, Partial<Record<Kind, string>>> = {
  connection: { success: '连接成功', error: '连接失败', warning: '连接警告' },
  query: { success: '查询完成', error: '查询失败', warning: '查询警告' },
  data: { success: '数据操作成功', error: '数据操作失败', warning: '数据操作警告' },
  system: { info: '系统信息', success: '系统操作成功', error: '系统错误', warning: '系统警告' },
  export: { success: '导出成功', error: '导出失败', warning: '导出警告' },
};

function recorder(category: string, kind: Kind) {
  return (message: string) => notificationCenter[kind](TITLES[category]?.[kind] ?? '', message, category);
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
    useNotificationStore.getState().clearAllNotifications();
    notificationCenter.success(n('welcomeTitle'), n('welcomeMessage'), 'system');
    notificationCenter.info(n('notificationCenterTitle'), n('notificationCenterMessage'), 'system');
    const timer = setTimeout(
      () => notificationCenter.info(n('systemCheckTitle'), n('systemCheckMessage'), 'system'),
      2000,
    );
    return () => clearTimeout(timer);
  }, []);
}
