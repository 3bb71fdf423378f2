// The strip of tabs: switch, close (asking first for modified tabs), reorder by dragging,
// duplicate, a context menu with bulk closes, and detaching a tab by dragging it out.
import { Database, FileText, Plus, Table2, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type DragEvent, type MouseEvent, type ReactElement } from 'react';

import {
  Badge,
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogFrame,
  DialogHeader,
  DialogTitle,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
  useEscapeToClose,
} from '@components';
import { cn, currentWindowLabel, logger, safeListen, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { QueryApi } from '../../api/queryApi';
import { closeLeftTabs, closeOtherTabs, closeRightTabs, type CloseTabsPlan } from '../../hooks/useTabOperations';
import {
  detachedRecords,
  forgetDetached,
  orphanedRecords,
  rememberDetached,
  type DetachedRecord as DetachedTabRecord,
} from '../../state/detachedTabs';
import { copySuffix, newTabId, shownTabTitle, type EditorTab } from '../../state/useTabStore';
import { notify } from '../../utils/notify';

/** How results travel with a tab to and from its own window; the workbench plugs it in. */
export interface ResultHandover {
  offer(tabId: string, tab: EditorTab): void;
  take(tabId: string): Promise<Partial<EditorTab> | null>;
}

let handover: ResultHandover | null = null;
export function setResultHandover(next: ResultHandover | null): void {
  handover = next;
}

export interface TabBarProps {
  tabs: EditorTab[];
  activeKey: string;
  onTabsChange(tabs: EditorTab[]): void;
  onActiveKeyChange(id: string): void;
  onSaveTab(id: string): Promise<void>;
  onSaveTabAs(id: string): Promise<void>;
  onSaveAllTabs(): Promise<void>;
  onCreateNewTab(): void;
}

const DETACH_DISTANCE = 100;
const EDGE_MARGIN = 50;

function toRecord(tab: EditorTab): DetachedTabRecord {
  const record: DetachedTabRecord = {
    id: tab.id,
    title: tab.title,
    content: tab.content,
    type: tab.type,
    modified: tab.modified,
  };
  if (tab.connectionId) record.connectionId = tab.connectionId;
  if (tab.database) record.database = tab.database;
  if (tab.tableName) record.tableName = tab.tableName;
  return record;
}

function TabIcon({ type }: { type: string }): ReactElement {
  if (type === 'table' || type === 'data-browser') return <Table2 className="h-3.5 w-3.5 shrink-0" />;
  if (type === 'database') return <Database className="h-3.5 w-3.5 shrink-0" />;
  return <FileText className="h-3.5 w-3.5 shrink-0" />;
}

interface MenuState {
  x: number;
  y: number;
  tab: EditorTab;
}

export function TabBar({
  tabs,
  activeKey,
  onTabsChange,
  onActiveKeyChange,
  onSaveTab,
  onSaveTabAs,
  onSaveAllTabs,
  onCreateNewTab,
}: TabBarProps): ReactElement {
  const { t } = useTranslation('tabs');
  const [closing, setClosing] = useState<EditorTab | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [bulk, setBulk] = useState<{ plan: CloseTabsPlan } | null>(null);
  const [savingAll, setSavingAll] = useState(false);
  const drag = useRef<{ id: string; x: number; y: number; detach: boolean } | null>(null);
  const menuClickAt = useRef(0);
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;

  const removeFromStrip = (id: string): void => {
    const list = tabsRef.current;
    const index = list.findIndex((tab) => tab.id === id);
    if (index < 0) return;
    const rest = list.filter((tab) => tab.id !== id);
    onTabsChange(rest);
    if (activeKey === id && rest.length > 0)
      onActiveKeyChange((rest[index] ?? (rest[rest.length - 1] as EditorTab)).id);
    else if (rest.length === 0) onActiveKeyChange('');
  };

  const requestClose = (tab: EditorTab): void => {
    if (!tab.modified) removeFromStrip(tab.id);
    else setClosing(tab);
  };

  const duplicate = (tab: EditorTab): void => {
    const copy: EditorTab = {
      ...tab,
      id: newTabId(),
      title: `${tab.title}${copySuffix()}`,
      modified: true,
      saved: false,
    };
    delete copy.filePath;
    delete copy.workspacePath;
    onTabsChange([...tabsRef.current, copy]);
    onActiveKeyChange(copy.id);
    notify('success', t('notice.duplicated', { title: copy.title }));
  };

  const runPlan = (plan: CloseTabsPlan, keep?: string): void => {
    if (plan.tabsToClose.length === 0) return;
    const closeNow = (): void => {
      const ids = new Set(plan.tabsToClose.map((tab) => tab.id));
      const rest = tabsRef.current.filter((tab) => !ids.has(tab.id));
      onTabsChange(rest);
      if (keep) onActiveKeyChange(keep);
      else if (!rest.some((tab) => tab.id === activeKey)) onActiveKeyChange(rest[rest.length - 1]?.id ?? '');
    };
    if (plan.unsavedTabs.length === 0) closeNow();
    else setBulk({ plan: { ...plan, execute: closeNow } });
  };

  // A detached tab comes back through the back end's event.
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let stopped = false;
    void safeListen<{ tab?: DetachedTabRecord & Partial<Omit<EditorTab, 'type'>> }>('reattach-tab', (event) => {
      const tab = event.payload?.tab;
      if (!tab) return;
      void reattach(tab);
    })
      .then((release) => {
        if (stopped) release();
        else unlisten = release;
      })
      .catch((error: unknown) => logger.warn('reattach-tab 监听失败:', error));
    return () => {
      stopped = true;
      unlisten?.();
    };
    // Registered once; the tab list is read through a ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Tabs whose windows went away with the program (or were lost) come back at start.
  useEffect(() => {
    const main = ((): boolean => {
      try {
        return currentWindowLabel() === 'main';
      } catch {
        return false;
      }
    })();
    if (!main) return;
    const kept = detachedRecords();
    if (kept.length === 0) return;
    void QueryApi.windows()
      .then((labels) => (Array.isArray(labels) ? labels : []))
      .catch(() => [] as string[])
      .then((labels) => {
        for (const record of orphanedRecords(kept, labels)) void reattach(record);
      });
    // Once, at mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const reattach = async (tab: DetachedTabRecord & Partial<Omit<EditorTab, 'type'>>): Promise<void> => {
    forgetDetached(tab.id);
    const results = (await handover?.take(tab.id).catch(() => null)) ?? {};
    const existing = tabsRef.current.find((entry) => entry.id === tab.id);
    if (existing) {
      onTabsChange(
        tabsRef.current.map((entry) =>
          entry.id === tab.id
            ? {
                ...entry,
                content: tab.content,
                modified: tab.modified ?? false,
                ...(tab.database ? { database: tab.database } : {}),
                ...results,
              }
            : entry,
        ),
      );
      onActiveKeyChange(tab.id);
      notify('info', t('notice.updated', { title: shownTabTitle(tab.title) }));
      return;
    }
    const restored: EditorTab = {
      ...(tab as EditorTab),
      type: (tab.type as EditorTab['type']) ?? 'query',
      modified: tab.modified ?? false,
      saved: false,
      ...results,
    };
    onTabsChange([...tabsRef.current, restored]);
    onActiveKeyChange(restored.id);
    notify('success', t('notice.returned', { title: shownTabTitle(tab.title) }));
  };

  const onDragStart = (event: DragEvent<HTMLDivElement>, tab: EditorTab): void => {
    drag.current = { id: tab.id, x: event.clientX, y: event.clientY, detach: false };
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', tab.id);
    const image = document.createElement('div');
    image.textContent = `📋 ${tab.title}`;
    image.style.cssText =
      'position:absolute;top:-1000px;padding:4px 8px;border-radius:4px;background:hsl(var(--primary));color:hsl(var(--primary-foreground));font-size:12px;';
    document.body.appendChild(image);
    event.dataTransfer.setDragImage(image, 50, 20);
    setTimeout(() => image.remove(), 0);
  };

  const nearEdge = (x: number, y: number): boolean =>
    x <= EDGE_MARGIN ||
    y <= EDGE_MARGIN ||
    x >= window.innerWidth - EDGE_MARGIN ||
    y >= window.innerHeight - EDGE_MARGIN;

  const farEnough = (x: number, y: number): boolean => {
    const start = drag.current;
    return start !== null && Math.hypot(x - start.x, y - start.y) > DETACH_DISTANCE;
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

  const detach = async (tab: EditorTab, x: number, y: number): Promise<void> => {
    try {
      handover?.offer(tab.id, tab);
      rememberDetached({ ...toRecord(tab), modified: tab.modified || !tab.saved });
      await QueryApi.detach({
        label: `detached-tab-${tab.id}-${Date.now()}`,
        title: `📋 ${tab.title}`,
        x: Math.max(0, x - 200),
        y: Math.max(0, y - 100),
        width: 1000,
        height: 700,
        tab: toRecord(tab),
      });
      const rest = tabsRef.current.filter((entry) => entry.id !== tab.id);
      onTabsChange(rest);
      if (activeKey === tab.id && rest.length > 0) onActiveKeyChange((rest[0] as EditorTab).id);
      notify('success', t('notice.detached', { title: shownTabTitle(tab.title) }));
    } catch (error) {
      forgetDetached(tab.id);
      logger.error('创建分离窗口失败:', error);
      notify('error', `${t('notice.detach_failed')}: ${userErrorText(error)}`);
    }
  };

  const onDrop = (event: DragEvent<HTMLDivElement>, target?: EditorTab): void => {
    event.preventDefault();
    setDropTarget(null);
    const json = event.dataTransfer.getData('application/json');
    if (json) {
      try {
        const data = JSON.parse(json) as { type?: string; tab?: DetachedTabRecord };
        if (data.type === 'detached-tab' && data.tab) {
          const known = tabsRef.current.find((entry) => entry.id === data.tab?.id);
          if (known) {
            onActiveKeyChange(known.id);
            notify('info', t('notice.exists', { title: known.title }));
          } else void reattach(data.tab);
          return;
        }
      } catch (error) {
        logger.warn('无法读取拖放数据:', error);
        return;
      }
    }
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

  const openMenu = (event: MouseEvent, tab: EditorTab): void => {
    event.preventDefault();
    const width = 160;
    const height = Math.min(300, 7 * 32 + 20);
    let x = event.clientX;
    let y = event.clientY;
    if (x + width > window.innerWidth) x -= width;
    if (y + height > window.innerHeight) y -= height;
    setMenu({ x: Math.max(0, x), y: Math.max(0, y), tab });
  };

  const closeMenu = useCallback(() => setMenu(null), []);
  useEscapeToClose(menu !== null, closeMenu);

  const menuAction = (action: () => void): void => {
    const now = Date.now();
    if (now - menuClickAt.current < 100) return;
    menuClickAt.current = now;
    setMenu(null);
    action();
  };

  const saveAndClose = async (tab: EditorTab): Promise<void> => {
    setClosing(null);
    try {
      await onSaveTab(tab.id);
      removeFromStrip(tab.id);
    } catch {
      // The save reported its failure; the tab stays open and modified.
    }
  };

  const index = menu ? tabs.findIndex((tab) => tab.id === menu.tab.id) : -1;
  const menuEntries = menu
    ? [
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
      ]
    : [];

  return (
    <div
      className="flex min-h-9 shrink-0 items-end gap-0.5 overflow-x-auto border-b bg-muted/40 px-1 pt-1"
      data-testid="tab-bar"
      onDragOver={(event) => event.preventDefault()}
      onDrop={(event) => onDrop(event)}
    >
      {tabs.map((tab) => (
        <div
          key={tab.id}
          role="tab"
          aria-selected={tab.id === activeKey}
          data-testid="tab"
          data-tab-id={tab.id}
          draggable
          onDragStart={(event) => onDragStart(event, tab)}
          onDrag={onDrag}
          onDragEnd={onDragEnd}
          onDragOver={(event) => {
            event.preventDefault();
            setDropTarget(tab.id);
          }}
          onDragLeave={() => setDropTarget((current) => (current === tab.id ? null : current))}
          onDrop={(event) => {
            event.stopPropagation();
            onDrop(event, tab);
          }}
          onClick={() => onActiveKeyChange(tab.id)}
          onContextMenu={(event) => openMenu(event, tab)}
          className={cn(
            'group flex h-8 min-w-[120px] max-w-[180px] cursor-pointer select-none items-center gap-1.5 rounded-t-md border border-b-0 px-2 text-xs',
            tab.id === activeKey ? 'border-b-2 border-b-primary bg-background' : 'bg-muted/60 hover:bg-background/70',
            dropTarget === tab.id && 'border-l-2 border-l-primary',
          )}
        >
          <TabIcon type={tab.type} />
          <span className="flex-1 truncate" data-testid="tab-title">
            {shownTabTitle(tab.title)}
          </span>
          {tab.modified && (
            <span className="h-1.5 w-1.5 shrink-0 rounded-full bg-orange-500" data-testid="tab-modified" />
          )}
          <button
            type="button"
            aria-label={t('common:aria.close_tab')}
            data-testid="tab-close"
            className="rounded p-0.5 opacity-60 hover:bg-muted hover:opacity-100"
            onClick={(event) => {
              event.stopPropagation();
              requestClose(tab);
            }}
          >
            <X className="h-3 w-3" />
          </button>
        </div>
      ))}
      <Tooltip>
        <TooltipTrigger asChild>
          <Button
            size="icon-sm"
            variant="ghost"
            className="mb-0.5"
            onClick={onCreateNewTab}
            data-testid="new-tab"
            aria-label={t('newSqlQuery')}
          >
            <Plus />
          </Button>
        </TooltipTrigger>
        <TooltipContent>{t('newSqlQuery')}</TooltipContent>
      </Tooltip>

      {menu && (
        <div
          className="fixed inset-0 z-50"
          onClick={() => setMenu(null)}
          onContextMenu={(event) => {
            event.preventDefault();
            setMenu(null);
          }}
        >
          <div
            className="absolute w-40 overflow-hidden rounded-md border bg-popover py-1 text-sm text-popover-foreground shadow-md"
            style={{ left: menu.x, top: menu.y, maxHeight: 300 }}
            data-testid="tab-menu"
            onClick={(event) => event.stopPropagation()}
          >
            {menuEntries.map((entry) =>
              entry.key === 'separator' ? (
                <div key={entry.key} className="my-1 h-px bg-border" />
              ) : (
                <button
                  key={entry.key}
                  type="button"
                  disabled={!entry.enabled}
                  data-testid={`tab-menu-${entry.key}`}
                  className="flex h-8 w-full items-center px-3 text-left hover:bg-accent disabled:pointer-events-none disabled:opacity-40"
                  onClick={() => menuAction(entry.run)}
                >
                  {entry.label}
                </button>
              ),
            )}
          </div>
        </div>
      )}

      <Dialog open={closing !== null} onOpenChange={(open) => !open && setClosing(null)}>
        <DialogContent data-testid="close-tab-dialog">
          <DialogHeader>
            <DialogTitle>{t('close_dialog.title')}</DialogTitle>
            <DialogDescription>
              {closing ? t('close_dialog.description', { title: closing.title }) : ''}
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button
              variant="outline"
              onClick={() => {
                if (closing) removeFromStrip(closing.id);
                setClosing(null);
              }}
            >
              {t('close_dialog.discard')}
            </Button>
            <Button onClick={() => closing && void saveAndClose(closing)}>{t('close_dialog.save')}</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <DialogFrame
        open={bulk !== null}
        onClose={() => !savingAll && setBulk(null)}
        testId="save-all-dialog"
        title={t('close_dialog.title')}
        description={t('save_all_dialog.description')}
        footer={
          <>
            <Button variant="outline" disabled={savingAll} onClick={() => setBulk(null)}>
              {t('save_all_dialog.cancel')}
            </Button>
            <Button
              variant="destructive"
              disabled={savingAll}
              onClick={() => {
                bulk?.plan.execute();
                setBulk(null);
              }}
            >
              {t('close_dialog.discard')}
            </Button>
            <Button
              disabled={savingAll}
              onClick={() => {
                if (!bulk) return;
                setSavingAll(true);
                onSaveAllTabs()
                  .then(() => {
                    bulk.plan.execute();
                    setBulk(null);
                  })
                  .catch((error: unknown) => logger.error('保存失败:', error))
                  .finally(() => setSavingAll(false));
              }}
            >
              {savingAll ? t('save_all_dialog.saving') : t('save_all_dialog.save_all')}
            </Button>
          </>
        }
      >
        <div className="space-y-2 text-sm">
          <div>{t('save_all_dialog.unsaved', { count: bulk?.plan.unsavedTabs.length ?? 0 })}</div>
          <div className="max-h-40 space-y-1 overflow-auto">
            {bulk?.plan.unsavedTabs.map((tab) => (
              <div key={tab.id} className="flex items-center gap-2">
                <span className="truncate">{shownTabTitle(tab.title)}</span>
                <Badge variant="outline">{tab.type}</Badge>
              </div>
            ))}
          </div>
          <ul className="list-disc space-y-0.5 pl-5 text-xs text-muted-foreground">
            <li>
              <b>{t('save_all_dialog.save_all')}</b>
              {t('save_all_dialog.save_all_hint')}
            </li>
            <li>
              <b>{t('close_dialog.discard')}</b>
              {t('save_all_dialog.discard_hint')}
            </li>
            <li>
              <b>{t('save_all_dialog.cancel')}</b>
              {t('save_all_dialog.cancel_hint')}
            </li>
          </ul>
        </div>
      </DialogFrame>
    </div>
  );
}
