// The workbench's parts: its toolbar, the editor with its results, the right-hand function panel and bar.
// The toolbar and the bar are drawn again only when their own props change, not with each change of
// the workbench's layout.
import { memo, type ComponentProps, type RefObject } from 'react';
import { Panel, PanelGroup, PanelResizeHandle } from 'react-resizable-panels';

import { TooltipProvider } from '@components';
import { useNotificationStore } from '@core';
import { RightFunctionPanel, SaveChartHost, SaveQueryHost, restoreWorkspaceTabs } from '@panels';
import { MainToolbar, ResultWarmUp, RightFunctionBar, type RightFunction } from '@query';
import { openSettings } from '@settings';

import { shownResults } from './shownResults';
import { ResultPanelSlot, TabEditorSlot, type TabEditorHandle } from './slots';

const DEFAULT_TIME_RANGE = { label: '不限制时间', value: 'none', start: '', end: '' };

/** The right-hand bar with the unread notices' count, which only the bar reads: a new notice
 * redraws the bar, not the whole workbench. */
function NotifiedFunctionBar(props: Omit<ComponentProps<typeof RightFunctionBar>, 'unreadCount'>) {
  const unreadCount = useNotificationStore((state) => state.unreadCount);
  return <RightFunctionBar {...props} unreadCount={unreadCount} />;
}

type FunctionStripProps = Omit<ComponentProps<typeof RightFunctionBar>, 'unreadCount' | 'className'>;

/** The function bar at the right edge, with the hosts of the dialogs it and the results open. */
export const FunctionStrip = memo(function FunctionStrip(props: FunctionStripProps) {
  return (
    <>
      <TooltipProvider delayDuration={400}>
        <NotifiedFunctionBar {...props} className="rounded-md border" />
      </TooltipProvider>
      <SaveQueryHost />
      <SaveChartHost />
      <ResultWarmUp />
    </>
  );
});

interface WorkbenchToolbarProps {
  onViewChange: (view: string) => void;
  editor: RefObject<TabEditorHandle | null>;
}

export const WorkbenchToolbar = memo(function WorkbenchToolbar({ onViewChange, editor }: WorkbenchToolbarProps) {
  return (
    <header className="mx-2 mt-2 shrink-0 overflow-hidden rounded-md border bg-card" data-testid="workbench-toolbar">
      <TooltipProvider delayDuration={400}>
        <MainToolbar
          onViewChange={onViewChange}
          onCreateQueryTab={() => editor.current?.createNewTab?.('query')}
          onOpenSettings={() => openSettings('general')}
        />
      </TooltipProvider>
    </header>
  );
});

interface EditorColumnProps {
  editor: RefObject<TabEditorHandle | null>;
  withResults: boolean;
  bottomSize: number;
  onBottomResize: (size: number) => void;
  onActiveTabTypeChange: (type: string) => void;
  onTabCountChange: (count: number) => void;
}

/** The tab editor, with the result panel below it while there are results to show. */
export function EditorColumn({ editor, withResults, bottomSize, onBottomResize, ...reports }: EditorColumnProps) {
  return (
    <PanelGroup direction="vertical">
      <Panel
        id="editor"
        order={1}
        defaultSize={withResults ? 100 - bottomSize : 100}
        minSize={30}
        className="overflow-hidden rounded-md border"
      >
        <TabEditorSlot
          ref={editor}
          currentTimeRange={DEFAULT_TIME_RANGE}
          onQueryResult={shownResults.single}
          onBatchQueryResults={shownResults.batch}
          onActiveTabTypeChange={reports.onActiveTabTypeChange}
          onTabCountChange={reports.onTabCountChange}
        />
      </Panel>
      {withResults && (
        <>
          <PanelResizeHandle className="h-1.5 transition-colors hover:bg-border" />
          <Panel
            id="bottom-panel"
            order={2}
            defaultSize={bottomSize}
            minSize={10}
            maxSize={70}
            onResize={onBottomResize}
            className="overflow-hidden rounded-md border"
          >
            <ResultPanelSlot />
          </Panel>
        </>
      )}
    </PanelGroup>
  );
}

interface RightPanelProps {
  selectedFunction: RightFunction;
  size: number;
  historyTab: 'history' | 'saved';
  onResize: (size: number) => void;
  onClose: () => void;
  onShowQuery: () => void;
}

/** The chosen right-hand function's panel, beside the editor. */
export function RightPanel({ selectedFunction, size, historyTab, onResize, onClose, onShowQuery }: RightPanelProps) {
  return (
    <>
      <PanelResizeHandle className="w-1.5 transition-colors hover:bg-border" />
      <Panel
        id="right-panel"
        order={2}
        defaultSize={size}
        minSize={15}
        maxSize={50}
        onResize={onResize}
        className="overflow-hidden rounded-md border"
      >
        <RightFunctionPanel
          selectedFunction={selectedFunction}
          onClose={onClose}
          historyTab={historyTab}
          onRestoreTabs={(tabs) => {
            onShowQuery();
            restoreWorkspaceTabs(tabs);
          }}
        />
      </Panel>
    </>
  );
}
