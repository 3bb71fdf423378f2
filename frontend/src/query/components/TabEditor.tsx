// The centre of the workbench: the tab strip, the active tab's editor with its toolbar, and the
// results of that tab below. Every editor stays mounted (its undo history with it); each one
// writes only into its own tab, and each run names the tab it belongs to.
import { FilePlus2 } from 'lucide-react';
import { forwardRef, memo, useCallback, useEffect, useRef, useState, type ReactElement, type RefObject } from 'react';

import { Button, TooltipProvider } from '@components';
import { useConnectionStore } from '@connections';
import { useTranslation } from '@i18n';

import { useAppCloseGuard } from '../hooks/useAppCloseGuard';
import { useControllerSettings } from '../hooks/useControllerSettings';
import { storedExecutorConnection, useQueryExecutor } from '../hooks/useQueryExecutor';
import { useTabFileOperations } from '../hooks/useTabFileOperations';
import { createQueryTab } from '../hooks/useTabOperations';
import { useTabStore, type EditorTab } from '../state/useTabStore';
import { setCompletionContext } from '../utils/completionContext';
import { dialectOfConnection, type Dialect } from '../utils/dialects';
import { ConfirmDialogHost, confirmAction } from './ConfirmDialogHost';
import type { CodeMirrorEditorHandle } from './editor/CodeMirrorEditor';
import { markFailures } from './editor/deferredEditor';
import { TabBar } from './tabs/TabBar';
import { ActiveTabToolbar, type BuilderPlace } from './tabEditor/ActiveTabToolbar';
import { TabPanes } from './tabEditor/TabPanes';
import type { TabEditorHandle, TabEditorProps } from './tabEditor/types';
import { useFollowedConnection, useShownResults, useWorkbenchReports } from './tabEditor/useTabFollowers';
import { useMenuEvents } from './tabEditor/useMenuEvents';
import { useStripTabs } from './tabEditor/useStripTabs';
import { useTabDatabases } from './tabEditor/useTabDatabases';
import { useCreateNewTab, useTabEditorHandle } from './tabEditor/useTabEditorHandle';
import { QueryBuilderDialog } from './deferred';

export type { TabEditorHandle, TabEditorProps } from './tabEditor/types';

/** The executor of the editor's runs: each names its tab, and marks its failures in that tab's editor. */
function useTabExecutor(editors: RefObject<Map<string, CodeMirrorEditorHandle>>) {
  const selectedTimeRange = useTabStore((state) => state.selectedTimeRange);
  const activeConnectionId = useConnectionStore((state) => state.activeConnectionId);
  return useQueryExecutor({
    getTab: (id) => useTabStore.getState().tabs.find((tab) => tab.id === id),
    getConnection: storedExecutorConnection,
    activeConnectionId,
    selectedTimeRange: selectedTimeRange ?? null,
    onUpdateTab: (id, changes) => useTabStore.getState().updateTab(id, changes),
    onResults: (tabId, results, statements) => markFailures(editors.current.get(tabId)?.getView(), results, statements),
    confirm: (request) => confirmAction(request),
  });
}

function NoTabs({ onCreate }: { onCreate: () => void }) {
  const { t } = useTranslation('tabs');
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
      <span>{t('noOpenTabs')}</span>
      <Button size="sm" onClick={onCreate} data-testid="create-first-tab">
        <FilePlus2 />
        {t('createTab')}
      </Button>
    </div>
  );
}

/** The query builder over a tab's database; what it builds runs in a tab of its own, so the tab it
 * was built from keeps its text. */
function TabBuilderDialog(props: {
  builder: BuilderPlace | null;
  executor: ReturnType<typeof useQueryExecutor>;
  onClose: () => void;
}) {
  const { builder, executor, onClose } = props;
  return (
    <QueryBuilderDialog
      open={builder !== null}
      connectionId={builder?.connectionId ?? ''}
      database={builder?.database ?? ''}
      table=""
      onClose={onClose}
      onExecute={(statement) => {
        if (!builder) return;
        const { connectionId, database } = builder;
        const created = createQueryTab(database, statement, connectionId);
        setTimeout(() => void executor.executeQueryWithContent(created.id, statement, database), 100);
      }}
    />
  );
}

// The strip is drawn again only when what it shows changes, not when a run starts or ends.
const ShownTabBar = memo(TabBar);
const latestTabs = (): EditorTab[] => useTabStore.getState().tabs;

export const TabEditor = forwardRef<TabEditorHandle, TabEditorProps>(function TabEditor(props, ref): ReactElement {
  const { renderBrowserTab } = props;
  const { t } = useTranslation('tabs');
  const tabs = useStripTabs();
  const activeKey = useTabStore((state) => state.activeKey);
  const { setTabs, setActiveKey } = useTabStore.getState();
  const activeConnectionId = useConnectionStore((state) => state.activeConnectionId);
  const { settings } = useControllerSettings();
  const files = useTabFileOperations();
  const editors = useRef(new Map<string, CodeMirrorEditorHandle>());
  const [builder, setBuilder] = useState<BuilderPlace | null>(null);
  useAppCloseGuard();

  const activeTab = tabs.find((tab) => tab.id === activeKey);
  const executor = useTabExecutor(editors);

  const tabConnectionId = activeTab?.connectionId ?? activeConnectionId ?? undefined;
  const dialectOf = (tab: EditorTab): Dialect =>
    dialectOfConnection(storedExecutorConnection(tab.connectionId ?? activeConnectionId ?? undefined));
  const databases = useTabDatabases(activeTab, tabConnectionId);
  useFollowedConnection(activeTab, activeKey);
  useWorkbenchReports(activeTab, tabs, props);
  useShownResults(props);

  // Completion reads the schema of the tab being edited.
  useEffect(() => {
    if (activeTab?.type !== 'query') return;
    setCompletionContext(tabConnectionId ?? null, activeTab.database ?? null, dialectOf(activeTab));
  });

  // The same function across renders: the editors are not drawn again when a run starts or ends.
  const latestExecutor = useRef(executor);
  latestExecutor.current = executor;
  const run = useCallback((tabId: string) => {
    const selection = editors.current.get(tabId)?.getSelectedText() ?? '';
    void latestExecutor.current.executeQuery(tabId, selection);
  }, []);
  useMenuEvents({ run, executor, files, dialectOf, t }, editors);
  const createNewTab = useCreateNewTab();
  useTabEditorHandle(ref, executor, createNewTab);
  const createQueryTabHere = useCallback(() => createNewTab('query'), [createNewTab]);

  return (
    <TooltipProvider delayDuration={400}>
      <div className="flex h-full min-h-0 flex-col" data-testid="tab-editor">
        <ShownTabBar
          tabs={tabs}
          latestTabs={latestTabs}
          activeKey={activeKey}
          onTabsChange={setTabs}
          onActiveKeyChange={setActiveKey}
          onSaveTab={files.saveCurrentTab}
          onSaveTabAs={files.saveFileAs}
          onSaveAllTabs={files.saveAllTabs}
          onCreateNewTab={createQueryTabHere}
        />
        {tabs.length === 0 ? (
          <NoTabs onCreate={() => createNewTab('query')} />
        ) : (
          <div className="flex min-h-0 flex-1 flex-col">
            {activeTab?.type === 'query' && (
              <ActiveTabToolbar
                {...{ activeTab, databases, tabConnectionId, executor, files, run, dialectOf }}
                onOpenBuilder={setBuilder}
              />
            )}
            <TabPanes
              {...{ tabs, activeKey, dialectOf, run, editors, renderBrowserTab }}
              completion={settings.query.auto_complete}
            />
          </div>
        )}
        <ConfirmDialogHost />
        <TabBuilderDialog builder={builder} executor={executor} onClose={() => setBuilder(null)} />
      </div>
    </TooltipProvider>
  );
});
