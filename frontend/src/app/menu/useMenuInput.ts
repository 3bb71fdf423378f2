// Where menu items come from besides the menu's own clicks: the shortcut list's keys, the page's
// own requests by id, and the native menu's events.
import { useEffect } from 'react';

import { dialogIsOpen, logger, safeListen, setPageShortcutsActive, useUserPreferencesStore } from '@core';
import { pressActions, readStoredShortcuts } from '@settings';

type Run = (id: string) => void;

export function useMenuShortcuts(run: Run) {
  useEffect(() => {
    setPageShortcutsActive(true);
    // Before any element's own handler, the editor's included: the shortcut list decides what a
    // key does wherever the focus is.
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing) return;
      // An open dialog keeps its keys, the shortcut page's capture box among them.
      if (dialogIsOpen()) return;
      const target = event.target instanceof Element ? event.target : null;
      const inText =
        !!target?.closest('input, textarea, select, [contenteditable="true"], .cm-editor') ||
        (target instanceof HTMLElement && target.isContentEditable);
      const onPage = !target || target === document.body || !!target.closest('[data-testid="database-explorer"]');
      const list = readStoredShortcuts(useUserPreferencesStore.getState().preferences.shortcuts);
      const ids = pressActions(list, event, { inText, onPage });
      if (ids.length === 0) return;
      event.preventDefault();
      event.stopPropagation();
      // A held key acts once.
      if (event.repeat) return;
      for (const id of ids) run(id);
    };
    // The toolbar's help menu asks for menu items by id.
    const onPageItem = (event: Event) => {
      const id = (event as CustomEvent<{ id?: unknown }>).detail?.id;
      if (typeof id === 'string') run(id);
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('run-menu-action', onPageItem);
    return () => {
      setPageShortcutsActive(false);
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('run-menu-action', onPageItem);
    };
  }, [run]);
}

export function useNativeMenu(run: Run) {
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let active = true;
    logger.debug('🎛️ 设置原生菜单监听器...');
    safeListen<string>('menu-action', (event) => run(String(event.payload)))
      .then((stop) => {
        if (active) {
          unlisten = stop;
          logger.info('原生菜单监听器设置完成');
        } else stop();
      })
      .catch((error: unknown) => logger.error('设置菜单监听器失败:', error));
    return () => {
      active = false;
      unlisten?.();
    };
  }, [run]);
}
