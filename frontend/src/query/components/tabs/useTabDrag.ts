// Dragging tabs: along the strip to reorder them, out past its edge to detach one, and a
// detached tab dropped back onto the strip.
import { useRef, useState, type DragEvent } from 'react';

import { logger } from '@core';
import { useTranslation } from '@i18n';

import type { DetachedRecord as DetachedTabRecord } from '../../state/detachedTabs';
import type { EditorTab } from '../../state/useTabStore';
import { notify } from '../../utils/notify';
import type { ReturningTab, Strip } from './useDetachedTabs';

const DETACH_DISTANCE = 100;
const EDGE_MARGIN = 50;

const nearEdge = (x: number, y: number): boolean =>
  x <= EDGE_MARGIN || y <= EDGE_MARGIN || x >= window.innerWidth - EDGE_MARGIN || y >= window.innerHeight - EDGE_MARGIN;

function dragImage(event: DragEvent<HTMLDivElement>, tab: EditorTab): void {
  const image = document.createElement('div');
  image.textContent = `📋 ${tab.title}`;
  image.style.cssText =
    'position:absolute;top:-1000px;padding:4px 8px;border-radius:4px;background:hsl(var(--primary));color:hsl(var(--primary-foreground));font-size:12px;';
  document.body.appendChild(image);
  event.dataTransfer.setDragImage(image, 50, 20);
  setTimeout(() => image.remove(), 0);
}

export function useTabDrag(
  strip: Strip,
  detach: (tab: EditorTab, x: number, y: number) => Promise<void>,
  reattach: (tab: ReturningTab) => Promise<void>,
) {
  const { t } = useTranslation('tabs');
  const { tabsRef, onTabsChange, onActiveKeyChange } = strip;
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const drag = useRef<{ id: string; x: number; y: number; detach: boolean } | null>(null);

  const farEnough = (x: number, y: number): boolean => {
    const start = drag.current;
    return start !== null && Math.hypot(x - start.x, y - start.y) > DETACH_DISTANCE;
  };

  const onDragStart = (event: DragEvent<HTMLDivElement>, tab: EditorTab): void => {
    drag.current = { id: tab.id, x: event.clientX, y: event.clientY, detach: false };
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', tab.id);
    dragImage(event, tab);
  };

  const onDrag = (event: DragEvent<HTMLDivElement>): void => {
    const state = drag.current;
    if (!state || (event.clientX === 0 && event.clientY === 0)) return;
    if (!state.detach && farEnough(event.clientX, event.clientY) && nearEdge(event.clientX, event.clientY)) {
      state.detach = true;
      notify('info', t('notice.drop_to_detach'));
    }
  };

  const onDragEnd = (event: DragEvent<HTMLDivElement>): void => {
    const state = drag.current;
    drag.current = null;
    setDropTarget(null);
    if (!state) return;
    const x = event.screenX || event.clientX;
    const y = event.screenY || event.clientY;
    if (!(farEnough(event.clientX, event.clientY) && nearEdge(event.clientX, event.clientY)) && !state.detach) return;
    const tab = tabsRef.current.find((entry) => entry.id === state.id);
    if (tab) void detach(tab, x, y);
  };

  /** A detached tab dropped back: true when the drop was one (handled, or unreadable). */
  const droppedBack = (event: DragEvent<HTMLDivElement>): boolean => {
    const json = event.dataTransfer.getData('application/json');
    if (!json) return false;
    try {
      const data = JSON.parse(json) as { type?: string; tab?: DetachedTabRecord };
      if (data.type !== 'detached-tab' || !data.tab) return false;
      const known = tabsRef.current.find((entry) => entry.id === data.tab?.id);
      if (known) {
        onActiveKeyChange(known.id);
        notify('info', t('notice.exists', { title: known.title }));
      } else void reattach(data.tab);
      return true;
    } catch (error) {
      logger.warn('无法读取拖放数据:', error);
      return true;
    }
  };

  const onDrop = (event: DragEvent<HTMLDivElement>, target?: EditorTab): void => {
    event.preventDefault();
    setDropTarget(null);
    if (droppedBack(event)) return;
    const state = drag.current;
    if (!state || state.detach || !target || target.id === state.id) return;
    const list = [...tabsRef.current];
    const from = list.findIndex((tab) => tab.id === state.id);
    const to = list.findIndex((tab) => tab.id === target.id);
    if (from < 0 || to < 0) return;
    const [moved] = list.splice(from, 1);
    list.splice(to, 0, moved as EditorTab);
    onTabsChange(list);
  };

  return { dropTarget, setDropTarget, onDragStart, onDrag, onDragEnd, onDrop };
}
