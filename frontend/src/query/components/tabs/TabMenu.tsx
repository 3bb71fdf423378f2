// A tab's context menu: save as, duplicate, its own window, and the closes.
import { useCallback, useRef, type MouseEvent } from 'react';

import { useEscapeToClose } from '@components';
import { useTranslation } from '@i18n';

import { closeLeftTabs, closeOtherTabs, closeRightTabs, type CloseTabsPlan } from '../../hooks/useTabOperations';
import type { EditorTab } from '../../state/useTabStore';

export interface MenuState {
  x: number;
  y: number;
  tab: EditorTab;
}

/** Where the menu opens for a right-click: at the pointer, kept inside the window. */
export function menuAt(event: MouseEvent, tab: EditorTab): MenuState {
  event.preventDefault();
  const width = 160;
  const height = Math.min(300, 7 * 32 + 20);
  let x = event.clientX;
  let y = event.clientY;
  if (x + width > window.innerWidth) x -= width;
  if (y + height > window.innerHeight) y -= height;
  return { x: Math.max(0, x), y: Math.max(0, y), tab };
}

export interface TabMenuProps {
  menu: MenuState;
  tabs: readonly EditorTab[];
  onClose(): void;
  onSaveTabAs(id: string): Promise<void>;
  duplicate(tab: EditorTab): void;
  detach(tab: EditorTab, x: number, y: number): Promise<void>;
  requestClose(tab: EditorTab): void;
  runPlan(plan: CloseTabsPlan, keep?: string): void;
}

function useEntries(props: TabMenuProps) {
  const { menu, tabs, onSaveTabAs, duplicate, detach, requestClose, runPlan } = props;
  const { t } = useTranslation('tabs');
  const index = tabs.findIndex((tab) => tab.id === menu.tab.id);
  return [
    {
      key: 'save_as',
      label: t('tab_menu.save_as'),
      enabled: true,
      run: () => void onSaveTabAs(menu.tab.id).catch(() => undefined),
    },
    { key: 'duplicate', label: t('tab_menu.duplicate_tab'), enabled: true, run: () => duplicate(menu.tab) },
    {
      key: 'open_in_window',
      label: t('tab_menu.open_in_window'),
      enabled: true,
      // Placed where the menu was opened, as a drop there would place it.
      run: () => void detach(menu.tab, window.screenX + menu.x + 200, window.screenY + menu.y + 100),
    },
    { key: 'separator', label: '', enabled: false, run: () => undefined },
    { key: 'close', label: t('tab_menu.close'), enabled: true, run: () => requestClose(menu.tab) },
    {
      key: 'close_others',
      label: t('tab_menu.close_other_tabs'),
      enabled: tabs.length > 1,
      run: () => runPlan(closeOtherTabs(menu.tab.id), menu.tab.id),
    },
    {
      key: 'close_left',
      label: t('tab_menu.close_left_tabs'),
      enabled: index > 0,
      run: () => runPlan(closeLeftTabs(menu.tab.id)),
    },
    {
      key: 'close_right',
      label: t('tab_menu.close_right_tabs'),
      enabled: index >= 0 && index < tabs.length - 1,
      run: () => runPlan(closeRightTabs(menu.tab.id)),
    },
  ];
}

export function TabMenu(props: TabMenuProps) {
  const { menu, onClose } = props;
  const entries = useEntries(props);
  const clickedAt = useRef(0);
  const close = useCallback(() => onClose(), [onClose]);
  useEscapeToClose(true, close);
  const act = (action: () => void): void => {
    const now = Date.now();
    if (now - clickedAt.current < 100) return;
    clickedAt.current = now;
    onClose();
    action();
  };
  return (
    <div
      className="fixed inset-0 z-50"
      onClick={onClose}
      onContextMenu={(event) => {
        event.preventDefault();
        onClose();
      }}
    >
      <div
        className="absolute w-40 overflow-hidden rounded-md border bg-popover py-1 text-sm text-popover-foreground shadow-md"
        style={{ left: menu.x, top: menu.y, maxHeight: 300 }}
        data-testid="tab-menu"
        onClick={(event) => event.stopPropagation()}
      >
        {entries.map((entry) =>
          entry.key === 'separator' ? (
            <div key={entry.key} className="my-1 h-px bg-border" />
          ) : (
            <button
              key={entry.key}
              type="button"
              disabled={!entry.enabled}
              data-testid={`tab-menu-${entry.key}`}
              className="flex h-8 w-full items-center px-3 text-left hover:bg-accent disabled:pointer-events-none disabled:opacity-40"
              onClick={() => act(entry.run)}
            >
              {entry.label}
            </button>
          ),
        )}
      </div>
    </div>
  );
}
