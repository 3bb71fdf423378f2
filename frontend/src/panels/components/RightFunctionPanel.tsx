// The panel beside the right function bar: shows the function chosen there. The history,
// extensions and chart-list panels are modules of their own, fetched the first time they are shown.
import { Loader2 } from 'lucide-react';
import { lazy, Suspense, type ReactElement, type ReactNode } from 'react';

import { CloseButton } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';
import { NotificationCenterPanel } from '@query';

import { DatasourcePerformanceMonitor } from '../monitor/DatasourcePerformanceMonitor';
import { WorkspacePanel, type WorkspaceTab } from '../workspace/WorkspacePanel';

const QueryHistoryModule = lazy(() => import('../history/QueryHistoryPanel'));
const ExtensionsModule = lazy(() => import('../extensions/ExtensionsPanel'));
const ChartListPanel = lazy(() => import('./ChartListPanel').then((module) => ({ default: module.ChartListPanel })));

export interface RightFunctionPanelProps {
  selectedFunction: string | null;
  onClose(): void;
  onRestoreTabs?(tabs: WorkspaceTab[]): void;
  /** The history panel's tab shown first: the favourites menu item asks for the saved queries. */
  historyTab?: 'history' | 'saved';
  className?: string;
}

function PlainSpinner(): ReactElement {
  return (
    <div className="flex h-full items-center justify-center">
      <Loader2 className="h-5 w-5 animate-spin text-muted-foreground" />
    </div>
  );
}

function Frame({
  title,
  onClose,
  className,
  children,
}: {
  title: string;
  onClose(): void;
  className?: string | undefined;
  children: ReactNode;
}): ReactElement {
  const { t } = useTranslation('query');
  return (
    <div className={cn('flex h-full flex-col bg-background', className)} data-testid="right-function-frame">
      <div className="flex shrink-0 items-center border-b px-3 py-2">
        <span className="font-medium">{title}</span>
        <CloseButton
          title={t('toolbar.close_panel')}
          onClose={onClose}
          testId="right-function-close"
          className="ml-auto"
        />
      </div>
      <div className="min-h-0 flex-1">
        <Suspense
          fallback={
            <div className="flex h-full flex-col items-center justify-center gap-2 text-sm text-muted-foreground">
              <Loader2 className="h-8 w-8 animate-spin" />
              {t('loading')}
            </div>
          }
        >
          {children}
        </Suspense>
      </div>
    </div>
  );
}

export function RightFunctionPanel({
  selectedFunction,
  onClose,
  onRestoreTabs,
  historyTab = 'history',
  className,
}: RightFunctionPanelProps) {
  const { t } = useTranslation('query');
  if (!selectedFunction) return null;
  const title = t(`right_panel.${selectedFunction}`);
  switch (selectedFunction) {
    case 'notifications':
      return <NotificationCenterPanel onClose={onClose} className={className ?? ''} />;
    case 'workspace':
      return (
        <div className={cn('h-full', className)}>
          <WorkspacePanel onRestoreTabs={(tabs) => onRestoreTabs?.(tabs)} onClose={onClose} />
        </div>
      );
    case 'history':
      return (
        <div className={cn('h-full', className)}>
          <Suspense fallback={<PlainSpinner />}>
            <QueryHistoryModule onClose={onClose} initialTab={historyTab} />
          </Suspense>
        </div>
      );
    case 'monitoring':
      return (
        <Frame title={title} onClose={onClose} className={className}>
          <DatasourcePerformanceMonitor />
        </Frame>
      );
    case 'extensions':
      return (
        <Frame title={title} onClose={onClose} className={className}>
          <ExtensionsModule />
        </Frame>
      );
    case 'visualization':
      return (
        <Frame title={title} onClose={onClose} className={className}>
          <ChartListPanel />
        </Frame>
      );
    default:
      return (
        <Frame title={title} onClose={onClose} className={className}>
          <div className="flex h-full items-center justify-center p-6 text-sm text-muted-foreground">
            {t('right_panel.unknown_function')}
          </div>
        </Frame>
      );
  }
}
