// The main window's close button asks the page first: unsaved query tabs raise the question,
// and only an answer that lets the application close ends the program.
import { useEffect } from 'react';

import { currentWindowLabel, logger, safeListen } from '@core';

import { QueryApi } from '../api/queryApi';
import { useTabStore } from '../state/useTabStore';

export function useAppCloseGuard(): void {
  useEffect(() => {
    let main = false;
    try {
      main = currentWindowLabel() === 'main';
    } catch {
      // No window label: not the main window.
    }
    if (!main) return undefined;
    let release: (() => void) | null = null;
    let stopped = false;
    let asking = false;
    void safeListen('window-close-requested', () => {
      if (asking) return;
      asking = true;
      void useTabStore
        .getState()
        .handleAppClose()
        .then((close) => (close ? QueryApi.closeApp() : undefined))
        .catch((error: unknown) => logger.error('关闭应用失败:', error))
        .finally(() => {
          asking = false;
        });
    })
      .then((unlisten) => {
        if (stopped) unlisten();
        else release = unlisten;
      })
      .catch((error: unknown) => logger.warn('window-close-requested 监听失败:', error));
    return () => {
      stopped = true;
      release?.();
    };
  }, []);
}
