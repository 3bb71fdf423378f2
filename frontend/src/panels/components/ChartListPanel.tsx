// The visualization panel: small charts saved from queries of the active connection, kept with
// their drawn options in web storage so that they show after a restart without a query.
import { Database, Loader2 } from 'lucide-react';
import { useState, type ReactElement } from 'react';

import { useConnectionStore } from '@connections';
import { useTranslation } from '@i18n';
import { useTheme } from '@theme';

import { visibleCharts, type SavedChart } from '../utils/chartList';
import { ChartCreateDialog, ChartPreviewDialog, ChartRenameDialog } from './chartList/ChartDialogs';
import { ChartListToolbar, type TypeFilter } from './chartList/ChartListToolbar';
import { ChartListEmpty, SavedChartCard } from './chartList/SavedChartCard';
import { useChartActions } from './chartList/useChartActions';

function NoConnection(): ReactElement {
  const { t } = useTranslation('visualization');
  return (
    <div
      className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center text-sm"
      data-testid="chart-list-no-connection"
    >
      <Database className="h-10 w-10 text-muted-foreground opacity-50" />
      <div className="font-medium">{t('chartList.needConnection')}</div>
      <div className="text-muted-foreground">{t('chartList.needConnectionHint')}</div>
    </div>
  );
}

export function ChartListPanel(): ReactElement {
  const { resolvedTheme } = useTheme();
  const dark = resolvedTheme === 'dark';
  const activeConnectionId = useConnectionStore((state) => state.activeConnectionId);
  const actions = useChartActions(activeConnectionId, dark);
  const [search, setSearch] = useState('');
  const [typeFilter, setTypeFilter] = useState<TypeFilter>('all');
  const [creating, setCreating] = useState(false);
  const [preview, setPreview] = useState<SavedChart | null>(null);

  if (!activeConnectionId) return <NoConnection />;
  const shown = visibleCharts(actions.charts, search, typeFilter);
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="chart-list-panel">
      <ChartListToolbar
        search={search}
        onSearch={setSearch}
        typeFilter={typeFilter}
        onTypeFilter={setTypeFilter}
        onReload={actions.reload}
        onCreate={() => setCreating(true)}
      />
      <div className="min-h-0 flex-1 space-y-2 overflow-auto p-2">
        {shown.length === 0 ? (
          <ChartListEmpty filtered={Boolean(search) || typeFilter !== 'all'} />
        ) : (
          shown.map((chart) => (
            <SavedChartCard
              key={chart.id}
              chart={chart}
              dark={dark}
              onPreview={() => setPreview(chart)}
              onRefresh={() => void actions.refresh(chart)}
              onRename={() => actions.setRenaming({ id: chart.id, title: chart.title })}
              onDelete={() => actions.remove(chart)}
            />
          ))
        )}
      </div>
      {actions.running && (
        <div className="flex shrink-0 items-center justify-center gap-2 border-t p-2 text-xs text-muted-foreground">
          <Loader2 className="h-4 w-4 animate-spin" />
        </div>
      )}
      <ChartRenameDialog renaming={actions.renaming} setRenaming={actions.setRenaming} onSave={actions.rename} />
      <ChartCreateDialog
        open={creating}
        onOpenChange={setCreating}
        databases={actions.databases}
        running={actions.running}
        onCreate={actions.create}
      />
      <ChartPreviewDialog preview={preview} onClose={() => setPreview(null)} dark={dark} />
    </div>
  );
}
