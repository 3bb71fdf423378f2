// The workspace panel: the query tabs saved in the back end's workspace, restored into the editor
// (skipping those already open), deleted or cleared.
import { CheckSquare, FolderOpen, RefreshCw, RotateCcw, Square, Trash2, X, XSquare } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState, type ReactElement } from 'react';

import { Badge, Button, Checkbox } from '@components';
import { cn, dialogService, logger, showMessage } from '@core';
import { WorkspaceApi, type WorkspaceTabRecord } from '@connections';
import { useI18nStore, useTranslation } from '@i18n';
import { shownTabTitle, useTabStore, type EditorTab } from '@query';

import { failureMessage } from '../api/call';

export interface WorkspaceTab extends Omit<WorkspaceTabRecord, 'created_at' | 'updated_at'> {
  created_at?: string;
  updated_at?: string;
}

export interface WorkspacePanelProps {
  onRestoreTabs(tabs: WorkspaceTab[]): void;
  onClose?(): void;
}

/** Open when an editor tab has the same id, or the same title, content and database. */
export function isAlreadyOpen(saved: WorkspaceTab, open: readonly EditorTab[]): boolean {
  return open.some(
    (tab) =>
      tab.id === saved.id ||
      (tab.title === saved.title && tab.content === saved.content && (tab.database ?? '') === (saved.database ?? '')),
  );
}

/** The first 100 characters, with "..." only when there were more. */
export function contentPreview(content: string): string {
  return content.length > 100 ? `${content.slice(0, 100)}...` : content;
}

export function WorkspacePanel({ onRestoreTabs, onClose }: WorkspacePanelProps): ReactElement {
  const { t } = useTranslation('menu');
  const formatRelativeTime = useI18nStore((state) => state.formatRelativeTime);
  const openTabs = useTabStore((state) => state.tabs);
  const [tabs, setTabs] = useState<WorkspaceTab[]>([]);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [loading, setLoading] = useState(false);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const list = ((await WorkspaceApi.getWorkspaceTabs()) ?? []) as WorkspaceTab[];
      setTabs(list);
      setSelected((current) => new Set([...current].filter((id) => list.some((tab) => tab.id === id))));
    } catch (error) {
      logger.error('加载工作区标签页失败:', error);
      showMessage.error(`${t('workspace.load_failed')}: ${failureMessage(error)}`);
    } finally {
      setLoading(false);
    }
  }, [t]);

  useEffect(() => {
    void load();
    const reload = (): void => void load();
    window.addEventListener('workspace-updated', reload);
    return () => window.removeEventListener('workspace-updated', reload);
  }, [load]);

  const openIds = useMemo(
    () => new Set(tabs.filter((tab) => isAlreadyOpen(tab, openTabs)).map((tab) => tab.id)),
    [tabs, openTabs],
  );
  const allSelected = tabs.length > 0 && selected.size === tabs.length;

  const toggle = (tab: WorkspaceTab): void => {
    if (openIds.has(tab.id)) return;
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(tab.id)) next.delete(tab.id);
      else next.add(tab.id);
      return next;
    });
  };

  const restore = (): void => {
    if (selected.size === 0) {
      showMessage.warning(t('workspace.select_tabs'));
      return;
    }
    const chosen = tabs.filter((tab) => selected.has(tab.id));
    const restorable = chosen.filter((tab) => !openIds.has(tab.id));
    const skipped = chosen.length - restorable.length;
    if (restorable.length === 0) {
      showMessage.warning(t('workspace.all_tabs_already_open'));
      return;
    }
    onRestoreTabs(restorable);
    if (skipped > 0)
      showMessage.success(t('workspace.restore_success_with_skip', { restored: restorable.length, skipped }));
    else showMessage.success(t('workspace.restore_success', { count: restorable.length }));
    setSelected(new Set());
  };

  const remove = async (): Promise<void> => {
    if (selected.size === 0) {
      showMessage.warning(t('workspace.select_tabs'));
      return;
    }
    const ids = [...selected];
    const yes = await dialogService.confirm({
      title: t('workspace.delete_selected'),
      content: t('workspace.confirm_delete', { count: ids.length }),
    });
    if (!yes) return;
    try {
      await WorkspaceApi.removeTabsFromWorkspace(ids);
      showMessage.success(t('workspace.delete_success', { count: ids.length }));
      setSelected(new Set());
    } catch (error) {
      showMessage.error(`${t('workspace.delete_failed')}: ${failureMessage(error)}`);
    }
    await load();
  };

  const clearAll = async (): Promise<void> => {
    if (tabs.length === 0) {
      showMessage.info(t('workspace.no_tabs'));
      return;
    }
    const yes = await dialogService.confirm({
      title: t('workspace.clear_all'),
      content: t('workspace.confirm_clear'),
    });
    if (!yes) return;
    try {
      await WorkspaceApi.clearWorkspace();
      showMessage.success(t('workspace.clear_success'));
      setTabs([]);
      setSelected(new Set());
    } catch (error) {
      showMessage.error(`${t('workspace.clear_failed')}: ${failureMessage(error)}`);
    }
  };

  const tool = (title: string, icon: ReactElement, action: () => void, testId: string, danger = false) => (
    <Button
      size="icon"
      variant="ghost"
      className={cn('h-7 w-7', danger && 'text-destructive hover:text-destructive')}
      title={title}
      onClick={action}
      data-testid={testId}
    >
      {icon}
    </Button>
  );

  return (
    <div className="flex h-full min-h-0 flex-col bg-background" data-testid="workspace-panel">
      <div className="flex shrink-0 items-center gap-1 border-b px-3 py-2">
        <FolderOpen className="h-4 w-4 text-muted-foreground" />
        <span className="font-medium">{t('right_panel.workspace')}</span>
        <Badge variant="secondary" className="h-5 px-1.5 text-[10px]" data-testid="workspace-count">
          {tabs.length}
        </Badge>
        <div className="ml-auto flex items-center">
          {tabs.length > 0 &&
            tool(
              allSelected ? t('workspace.deselect_all') : t('workspace.select_all'),
              allSelected ? <XSquare className="h-4 w-4" /> : <CheckSquare className="h-4 w-4" />,
              () => setSelected(allSelected ? new Set() : new Set(tabs.map((tab) => tab.id))),
              'workspace-select-all',
            )}
          <Button
            size="icon"
            variant="ghost"
            className="h-7 w-7"
            title={t('workspace.refresh')}
            onClick={() => void load()}
            data-testid="workspace-refresh"
          >
            <RefreshCw className={cn('h-4 w-4', loading && 'animate-spin')} />
          </Button>
          {selected.size > 0 &&
            tool(t('workspace.restore_selected'), <RotateCcw className="h-4 w-4" />, restore, 'workspace-restore')}
          {selected.size > 0 &&
            tool(
              t('workspace.delete_selected'),
              <Trash2 className="h-4 w-4" />,
              () => void remove(),
              'workspace-delete',
              true,
            )}
          {tabs.length > 0 &&
            tool(
              t('workspace.clear_all'),
              <Square className="h-4 w-4" />,
              () => void clearAll(),
              'workspace-clear',
              true,
            )}
          {onClose && tool(t('workspace.close'), <X className="h-4 w-4" />, onClose, 'workspace-close')}
        </div>
      </div>
      <div className="min-h-0 flex-1 space-y-2 overflow-auto p-3">
        {tabs.length === 0 ? (
          <div className="py-10 text-center" data-testid="workspace-empty">
            <FolderOpen className="mx-auto mb-2 h-8 w-8 text-muted-foreground/50" />
            <p className="text-sm font-medium">{t('workspace.no_tabs')}</p>
            <p className="mt-1 text-xs text-muted-foreground">{t('workspace.no_tabs_desc')}</p>
          </div>
        ) : (
          tabs.map((tab) => {
            const open = openIds.has(tab.id);
            return (
              <div
                key={tab.id}
                role="button"
                tabIndex={0}
                onClick={() => toggle(tab)}
                onKeyDown={(event) => {
                  if (event.key === ' ' || event.key === 'Enter') toggle(tab);
                }}
                data-testid="workspace-tab"
                data-open={open ? 'true' : 'false'}
                className={cn(
                  'cursor-pointer rounded-md border p-2 text-sm transition-colors hover:bg-muted/50',
                  selected.has(tab.id) && 'border-primary bg-primary/5',
                  open && 'cursor-default opacity-50',
                )}
              >
                <div className="flex items-center gap-2">
                  <Checkbox checked={selected.has(tab.id)} disabled={open} tabIndex={-1} />
                  <span className="min-w-0 flex-1 truncate font-medium" data-testid="workspace-tab-title">
                    {shownTabTitle(tab.title)}
                  </span>
                  {open && (
                    <Badge variant="outline" className="h-5 px-1.5 text-[10px]">
                      {t('workspace.already_open')}
                    </Badge>
                  )}
                </div>
                <div className="mt-1 flex items-center gap-2 text-xs text-muted-foreground">
                  {tab.database && <span>{tab.database}</span>}
                  {tab.updated_at && <span>{formatRelativeTime(tab.updated_at)}</span>}
                </div>
                {tab.content && (
                  <p className="mt-1 break-all font-mono text-xs text-muted-foreground">
                    {contentPreview(tab.content)}
                  </p>
                )}
              </div>
            );
          })
        )}
      </div>
    </div>
  );
}
