// The history panel: executed statements with their outcome, and the saved queries, each opened
// in a new query tab, copied, deleted; saved ones also edited and marked as favourites.
import { Plus } from 'lucide-react';
import { useEffect, useState, type ReactElement } from 'react';

import { Button, Tabs, TabsContent, TabsList, TabsTrigger } from '@components';
import { cn, sendPageEvent } from '@core';
import { useTranslation } from '@i18n';

import { HistoryCard, HistoryEmpty, SavedCard } from './HistoryCards';
import { HistoryPanelHeader, HistorySearch } from './HistoryPanelHeader';
import { SavedQueryDialog } from './SavedQueryDialog';
import { useHistoryPanel } from './useHistoryPanel';
import type { SavedQuery } from './useQueryHistory';

export interface QueryHistoryPanelProps {
  className?: string;
  onClose?(): void;
  /** The tab shown first. */
  initialTab?: 'history' | 'saved';
}

function SaveCurrentQuery(): ReactElement {
  const { t } = useTranslation('query');
  return (
    <Button
      size="sm"
      variant="outline"
      className="h-7 w-full text-xs"
      onClick={() => sendPageEvent('save-query', { source: 'history-panel' })}
      data-testid="save-current-query"
    >
      <Plus className="mr-1 h-3.5 w-3.5" />
      {t('save_current_query')}
    </Button>
  );
}

function EditSavedQuery({ editing, onDone }: { editing: SavedQuery | null; onDone: () => void }): ReactElement {
  return (
    <SavedQueryDialog
      open={editing !== null}
      editing={editing}
      initial={{
        name: editing?.name ?? '',
        description: editing?.description ?? '',
        query: editing?.query ?? '',
        database: editing?.database ?? '',
        tags: (editing?.tags ?? []).join(', '),
      }}
      onOpenChange={(open) => {
        if (!open) onDone();
      }}
    />
  );
}

export function QueryHistoryPanel({ className, onClose, initialTab = 'history' }: QueryHistoryPanelProps) {
  const { t } = useTranslation('query');
  const panel = useHistoryPanel();
  const { history, saved, shownHistory, shownSaved, filtering, execute, copy } = panel;
  const [activeTab, setActiveTab] = useState<string>(initialTab);
  const [editing, setEditing] = useState<SavedQuery | null>(null);

  useEffect(() => setActiveTab(initialTab), [initialTab]);

  return (
    <div className={cn('flex h-full min-h-0 flex-col bg-background', className)} data-testid="query-history-panel">
      <HistoryPanelHeader
        databases={panel.uniqueDatabases}
        database={panel.database}
        onDatabase={panel.setDatabase}
        loading={panel.loading}
        onRefresh={() => void panel.refreshAll()}
        onClose={onClose}
      />
      <HistorySearch search={panel.search} onSearch={panel.setSearch} />
      <Tabs value={activeTab} onValueChange={setActiveTab} className="flex min-h-0 flex-1 flex-col px-3 pt-2">
        <TabsList className="grid w-full shrink-0 grid-cols-2">
          <TabsTrigger value="history" data-testid="history-tab">
            {t('history_tab')} ({shownHistory.length})
          </TabsTrigger>
          <TabsTrigger value="saved" data-testid="saved-tab">
            {t('saved_tab')} ({shownSaved.length})
          </TabsTrigger>
        </TabsList>
        <TabsContent value="history" className="min-h-0 flex-1 space-y-2 overflow-auto pb-3">
          {shownHistory.length === 0 ? (
            <HistoryEmpty text={filtering ? t('no_matching_history') : t('no_history')} />
          ) : (
            shownHistory.map((item) => (
              <HistoryCard
                key={item.id}
                item={item}
                onExecute={() => execute(item.query, item.database, item.connection_id)}
                onCopy={() => void copy(item.query)}
                onDelete={() => void history.deleteHistoryItem(item.id)}
              />
            ))
          )}
        </TabsContent>
        <TabsContent value="saved" className="min-h-0 flex-1 space-y-2 overflow-auto pb-3">
          <SaveCurrentQuery />
          {shownSaved.length === 0 ? (
            <HistoryEmpty text={filtering ? t('no_matching_saved') : t('no_saved_queries')} />
          ) : (
            shownSaved.map((item) => (
              <SavedCard
                key={item.id}
                item={item}
                onExecute={() => execute(item.query, item.database)}
                onCopy={() => void copy(item.query)}
                onDelete={() => void saved.deleteSavedQuery(item.id)}
                onToggleFavorite={() => void saved.toggleFavorite(item.id)}
                onEdit={() => setEditing(item)}
              />
            ))
          )}
        </TabsContent>
      </Tabs>
      <EditSavedQuery editing={editing} onDone={() => setEditing(null)} />
    </div>
  );
}

export default function QueryHistoryModule({
  onClose,
  initialTab = 'history',
}: {
  onClose?(): void;
  initialTab?: 'history' | 'saved';
}): ReactElement {
  return <QueryHistoryPanel className="h-full" initialTab={initialTab} {...(onClose ? { onClose } : {})} />;
}
