// The page events the workbench answers: the menu's and the explorer's requests to show or
// refresh one of its parts.
import { useEffect, type Dispatch, type SetStateAction } from 'react';

import { takePageEvent } from '@core';
import type { RightFunction } from '@query';

import type { LayoutState } from './layoutPersistence';
import { SAVE_DEBOUNCE_MS } from './useWorkbenchLayout';

export interface WorkbenchEventTargets {
  save: () => void;
  setLayout: Dispatch<SetStateAction<LayoutState>>;
  setRefreshCounter: Dispatch<SetStateAction<number>>;
  setHistoryTab: (tab: 'history' | 'saved') => void;
  setRightFunction: (panel: RightFunction | null) => void;
  setInfoConnection: (id: string | null) => void;
}

/** Once the explorer is drawn open, which takes the tree a few frames, it takes the focus. */
function focusExplorerTree() {
  let frames = 0;
  const focusTree = () => {
    const tree = document.querySelector<HTMLElement>('[data-testid="explorer-tree"]');
    if (tree) tree.focus();
    else if ((frames += 1) < 60) requestAnimationFrame(focusTree);
  };
  requestAnimationFrame(focusTree);
}

function eventHandlers(to: WorkbenchEventTargets): Record<string, (event: Event) => void> {
  const showHistory = (tab: 'history' | 'saved') => (event: Event) => {
    takePageEvent(event);
    to.setHistoryTab(tab);
    to.setRightFunction('history');
  };
  return {
    'refresh-database-tree': (event) => {
      takePageEvent(event);
      to.setRefreshCounter((count) => count + 1);
    },
    'toggle-sidebar': (event) => {
      takePageEvent(event);
      to.setLayout((current) => ({ ...current, leftCollapsed: !current.leftCollapsed }));
      setTimeout(to.save, SAVE_DEBOUNCE_MS);
    },
    'show-explorer': (event) => {
      takePageEvent(event);
      to.setLayout((current) => (current.leftCollapsed ? { ...current, leftCollapsed: false } : current));
      focusExplorerTree();
    },
    'show-query-history': showHistory('history'),
    'show-query-favorites': showHistory('saved'),
    'show-database-info': (event) => {
      const id = (event as CustomEvent<{ connectionId?: string }>).detail?.connectionId;
      if (!id) return;
      takePageEvent(event);
      to.setInfoConnection(id);
    },
  };
}

/** Listens for the workbench's page events while it is shown. The setters are stable; only a new
 * save function renews the listeners. */
export function useWorkbenchEvents(targets: WorkbenchEventTargets) {
  const { save } = targets;
  useEffect(() => {
    const handlers = eventHandlers(targets);
    for (const [name, handler] of Object.entries(handlers)) document.addEventListener(name, handler);
    return () => {
      for (const [name, handler] of Object.entries(handlers)) document.removeEventListener(name, handler);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [save]);
}
