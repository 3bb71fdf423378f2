// The strip of tabs: switch, close (asking first for modified tabs), reorder by dragging,
// duplicate, a context menu with bulk closes, and detaching a tab by dragging it out.
import { Plus } from 'lucide-react';
import { useCallback, useMemo, useState, type ReactElement } from 'react';

import { Button, Tooltip, TooltipContent, TooltipTrigger } from '@components';
import { useTranslation } from '@i18n';

import { tabCopy, type CloseTabsPlan } from '../../hooks/useTabOperations';
import type { EditorTab } from '../../state/useTabStore';
import { notify } from '../../utils/notify';
import { CloseTabDialog, SaveAllDialog } from './CloseTabDialogs';
import { TabChip } from './TabChip';
import { menuAt, TabMenu, type MenuState } from './TabMenu';
import { useDetachedTabs } from './useDetachedTabs';
import { useTabDrag } from './useTabDrag';

export { setResultHandover, type ResultHandover } from './useDetachedTabs';

export interface TabBarProps {
  /** The tabs as drawn: they may trail the store by a frame while a run's results arrive. */
  tabs: EditorTab[];
  /** The tabs as they are now; what the strip changes starts from these. */
  latestTabs(): EditorTab[];
  activeKey: string;
  onTabsChange(tabs: EditorTab[]): void;
  onActiveKeyChange(id: string): void;
  onSaveTab(id: string): Promise<void>;
  onSaveTabAs(id: string): Promise<void>;
  onSaveAllTabs(): Promise<void>;
  onCreateNewTab(): void;
}

/** Closing tabs: one at once unless modified, several after the save-all question. */
function useClosing(props: TabBarProps, tabsRef: { current: EditorTab[] }) {
  const { activeKey, onTabsChange, onActiveKeyChange, onSaveTab } = props;
  const [closing, setClosing] = useState<EditorTab | null>(null);
  const [bulk, setBulk] = useState<CloseTabsPlan | null>(null);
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
    else setBulk({ ...plan, execute: closeNow });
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
  return { closing, setClosing, bulk, setBulk, removeFromStrip, requestClose, runPlan, saveAndClose };
}

export function TabBar(props: TabBarProps): ReactElement {
  const { tabs, activeKey, onTabsChange, onActiveKeyChange, onSaveTabAs, onSaveAllTabs, onCreateNewTab } = props;
  const { t } = useTranslation('tabs');
  const [menu, setMenu] = useState<MenuState | null>(null);
  const { latestTabs } = props;
  const tabsRef = useMemo(
    () => ({
      get current() {
        return latestTabs();
      },
    }),
    [latestTabs],
  );
  // A drawn tab's latest state, so a copy or a detached window carries the results just arrived.
  const latest = (tab: EditorTab): EditorTab => tabsRef.current.find((entry) => entry.id === tab.id) ?? tab;
  const strip = { tabsRef, activeKey, onTabsChange, onActiveKeyChange };
  const detached = useDetachedTabs(strip);
  const reattach = detached.reattach;
  const detach = (tab: EditorTab, x: number, y: number): Promise<void> => detached.detach(latest(tab), x, y);
  const { dropTarget, setDropTarget, onDragStart, onDrag, onDragEnd, onDrop } = useTabDrag(strip, detach, reattach);
  const closes = useClosing(props, tabsRef);
  const closeMenu = useCallback(() => setMenu(null), []);

  const duplicate = (tab: EditorTab): void => {
    const copy = tabCopy(latest(tab));
    onTabsChange([...tabsRef.current, copy]);
    onActiveKeyChange(copy.id);
    notify('success', t('notice.duplicated', { title: copy.title }));
  };

  return (
    <div
      className="flex min-h-9 shrink-0 items-end gap-0.5 overflow-x-auto border-b bg-muted/40 px-1 pt-1"
      data-testid="tab-bar"
      onDragOver={(event) => event.preventDefault()}
      onDrop={(event) => onDrop(event)}
    >
      {tabs.map((tab) => (
        <TabChip
          key={tab.id}
          {...{ tab, onDragStart, onDrag, onDragEnd, onDrop }}
          active={tab.id === activeKey}
          dropTarget={dropTarget === tab.id}
          onDragOver={() => setDropTarget(tab.id)}
          onDragLeave={() => setDropTarget((current) => (current === tab.id ? null : current))}
          onSelect={() => onActiveKeyChange(tab.id)}
          onContextMenu={(event) => setMenu(menuAt(event, tab))}
          onClose={() => closes.requestClose(tab)}
        />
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
        <TabMenu
          {...{ menu, tabs, onSaveTabAs, duplicate, detach }}
          onClose={closeMenu}
          requestClose={closes.requestClose}
          runPlan={closes.runPlan}
        />
      )}
      <CloseTabDialog
        closing={closes.closing}
        onCancel={() => closes.setClosing(null)}
        onDiscard={(tab) => closes.removeFromStrip(tab.id)}
        onSave={(tab) => void closes.saveAndClose(tab)}
      />
      <SaveAllDialog plan={closes.bulk} onDone={() => closes.setBulk(null)} onSaveAllTabs={onSaveAllTabs} />
    </div>
  );
}
