// The history panel: executed statements with their outcome, and the saved queries, each opened
// in a new query tab, copied, deleted; saved ones also edited and marked as favourites.
import {
  CheckCircle2,
  Clock,
  Copy,
  Database,
  Pencil,
  Play,
  Plus,
  RefreshCw,
  Star,
  Trash2,
  XCircle,
} from 'lucide-react';
import { useEffect, useMemo, useState, type ReactElement, type ReactNode } from 'react';

import {
  Badge,
  Button,
  CardMenu,
  CloseButton,
  DropdownMenuItem,
  FilterMenu,
  SearchInput,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from '@components';
import { cn, sendPageEvent, showMessage, writeToClipboard } from '@core';
import { useI18nStore, useTranslation } from '@i18n';
import { createQueryTab } from '@query';

import { SavedQueryDialog } from './SavedQueryDialog';
import {
  formatDuration,
  formatHistoryTime,
  historyErrorText,
  historyMatches,
  savedMatches,
  useQueryHistoryData,
  type QueryHistoryItem,
  type SavedQuery,
} from './useQueryHistory';

export interface QueryHistoryPanelProps {
  className?: string;
  onClose?(): void;
  /** The tab shown first. */
  initialTab?: 'history' | 'saved';
}

function StatementBox({ query }: { query: string }): ReactElement {
  return (
    <pre
      className="max-h-20 overflow-auto whitespace-pre-wrap break-words rounded bg-muted px-2 py-1 font-mono text-xs"
      data-testid="history-statement"
    >
      {query}
    </pre>
  );
}

/** A card's run button and its menu: the card's own entries, then copy and delete. */
function CardActions(props: {
  kind: 'history' | 'saved';
  onExecute: () => void;
  onCopy: () => void;
  onDelete: () => void;
  children?: ReactNode;
}): ReactElement {
  const { t } = useTranslation('query');
  return (
    <div className="ml-auto flex items-center gap-1">
      <Button
        size="sm"
        variant="outline"
        className="h-6 px-2 text-xs"
        onClick={props.onExecute}
        data-testid={`${props.kind}-execute`}
      >
        <Play className="mr-1 h-3 w-3" />
        {t('execute_button')}
      </Button>
      <CardMenu testId="history-card-menu">
        {props.children}
        <DropdownMenuItem onClick={props.onCopy}>
          <Copy className="mr-2 h-3.5 w-3.5" />
          {t('copy_query')}
        </DropdownMenuItem>
        <DropdownMenuItem className="text-destructive" onClick={props.onDelete} data-testid={`${props.kind}-delete`}>
          <Trash2 className="mr-2 h-3.5 w-3.5" />
          {t('delete_button')}
        </DropdownMenuItem>
      </CardMenu>
    </div>
  );
}

export function QueryHistoryPanel({ className, onClose, initialTab = 'history' }: QueryHistoryPanelProps) {
  const { t } = useTranslation('query');
  const { t: tm } = useTranslation('menu');
  const language = useI18nStore((state) => state.currentLanguage);
  const { history, saved, uniqueDatabases, refreshAll, loading } = useQueryHistoryData();
  const [activeTab, setActiveTab] = useState<string>(initialTab);
  const [search, setSearch] = useState('');
  const [database, setDatabase] = useState('');
  const [editing, setEditing] = useState<SavedQuery | null>(null);

  useEffect(() => setActiveTab(initialTab), [initialTab]);

  // A statement saved elsewhere (the editor's "save query") shows up at once.
  const { loadSavedQueries } = saved;
  const { loadQueryHistory } = history;
  useEffect(() => {
    const reload = (): void => void loadSavedQueries();
    const reloadHistory = (): void => void loadQueryHistory();
    window.addEventListener('saved-queries-updated', reload);
    window.addEventListener('query-executed', reloadHistory);
    return () => {
      window.removeEventListener('saved-queries-updated', reload);
      window.removeEventListener('query-executed', reloadHistory);
    };
  }, [loadSavedQueries, loadQueryHistory]);

  const shownHistory = useMemo(
    () => history.historyItems.filter((item) => historyMatches(item, search, database)),
    [history.historyItems, search, database],
  );
  const shownSaved = useMemo(
    () => saved.savedQueries.filter((item) => savedMatches(item, search, database)),
    [saved.savedQueries, search, database],
  );
  const filtering = search.trim() !== '' || database !== '';

  const execute = (query: string, db: string | null | undefined, connectionId?: string): void => {
    createQueryTab(db ?? undefined, query, connectionId || undefined);
    showMessage.success(t('query_loaded_to_tab'));
  };
  const copy = async (query: string): Promise<void> => {
    const copied = await writeToClipboard(query, { showSuccess: false, showError: false });
    if (copied) showMessage.success(t('query_copied_to_clipboard'));
    else showMessage.error(t('copy_failed'));
  };

  const historyCard = (item: QueryHistoryItem): ReactElement => (
    <div key={item.id} className="space-y-2 rounded-md border p-2 text-sm" data-testid="history-entry">
      <StatementBox query={item.query} />
      <div className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
        {item.success ? (
          <CheckCircle2 className="h-3.5 w-3.5 text-green-500" data-testid="history-success" />
        ) : (
          <XCircle className="h-3.5 w-3.5 text-red-500" data-testid="history-failure" />
        )}
        {item.database && (
          <Badge variant="secondary" className="h-5 px-1.5 text-[10px]">
            {item.database}
          </Badge>
        )}
        <span>{formatHistoryTime(item.executed_at, language)}</span>
        <span className="flex items-center gap-0.5">
          <Clock className="h-3 w-3" />
          {formatDuration(item.duration)}
        </span>
        <CardActions
          kind="history"
          onExecute={() => execute(item.query, item.database, item.connection_id)}
          onCopy={() => void copy(item.query)}
          onDelete={() => void history.deleteHistoryItem(item.id)}
        />
      </div>
      {!item.success && item.error && (
        <p className="break-words text-xs text-red-500" data-testid="history-error">
          {historyErrorText(item)}
        </p>
      )}
    </div>
  );

  const savedCard = (item: SavedQuery): ReactElement => (
    <div key={item.id} className="space-y-2 rounded-md border p-2 text-sm" data-testid="saved-entry">
      <div className="flex items-center gap-1 font-medium">
        {item.favorite && <Star className="h-3.5 w-3.5 fill-yellow-400 text-yellow-400" data-testid="saved-favorite" />}
        <span className="min-w-0 truncate" data-testid="saved-name">
          {item.name}
        </span>
      </div>
      {item.description && <p className="text-xs text-muted-foreground">{item.description}</p>}
      <StatementBox query={item.query} />
      <div className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
        {item.database && (
          <Badge variant="secondary" className="h-5 px-1.5 text-[10px]">
            {item.database}
          </Badge>
        )}
        {item.tags.map((tag) => (
          <Badge key={tag} variant="outline" className="h-5 px-1.5 text-[10px]">
            {tag}
          </Badge>
        ))}
        <span>{formatHistoryTime(item.updated_at, language)}</span>
        <CardActions
          kind="saved"
          onExecute={() => execute(item.query, item.database)}
          onCopy={() => void copy(item.query)}
          onDelete={() => void saved.deleteSavedQuery(item.id)}
        >
          <DropdownMenuItem onClick={() => void saved.toggleFavorite(item.id)} data-testid="saved-toggle-favorite">
            <Star className="mr-2 h-3.5 w-3.5" />
            {item.favorite ? t('remove_from_favorites') : t('add_to_favorites')}
          </DropdownMenuItem>
          <DropdownMenuItem onClick={() => setEditing(item)} data-testid="saved-edit">
            <Pencil className="mr-2 h-3.5 w-3.5" />
            {t('edit_button')}
          </DropdownMenuItem>
        </CardActions>
      </div>
    </div>
  );

  const empty = (text: string): ReactElement => (
    <div className="py-10 text-center text-sm text-muted-foreground" data-testid="history-empty">
      {text}
    </div>
  );

  return (
    <div className={cn('flex h-full min-h-0 flex-col bg-background', className)} data-testid="query-history-panel">
      <div className="flex shrink-0 items-center gap-1 border-b px-3 py-2">
        <span className="min-w-0 truncate font-medium">{tm('right_panel.history')}</span>
        <div className="ml-auto flex shrink-0 items-center gap-1">
          {uniqueDatabases.length > 0 && (
            <FilterMenu
              title={t('database_filter')}
              active={database !== ''}
              className="h-7 w-7"
              testId="history-database-filter"
              choices={[
                { value: '', label: t('all_databases') },
                ...uniqueDatabases.map((name) => ({
                  value: name,
                  label: name,
                  icon: <Database className="mr-2 h-3.5 w-3.5" />,
                })),
              ]}
              onChoose={setDatabase}
            />
          )}
          <Button
            size="icon"
            variant="ghost"
            className="h-7 w-7"
            title={t('refresh')}
            onClick={() => void refreshAll()}
            data-testid="history-refresh"
          >
            <RefreshCw className={cn('h-4 w-4', loading && 'animate-spin')} />
          </Button>
          {onClose && <CloseButton title={t('close_panel')} onClose={onClose} testId="history-close" />}
        </div>
      </div>
      <div className="shrink-0 px-3 pt-2">
        <SearchInput
          iconSize="sm"
          value={search}
          placeholder={t('search_query_placeholder')}
          onChange={(event) => setSearch(event.target.value)}
          onClear={() => setSearch('')}
          clearLabel={t('clear_search')}
          data-testid="history-search"
        />
      </div>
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
          {shownHistory.length === 0
            ? empty(filtering ? t('no_matching_history') : t('no_history'))
            : shownHistory.map(historyCard)}
        </TabsContent>
        <TabsContent value="saved" className="min-h-0 flex-1 space-y-2 overflow-auto pb-3">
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
          {shownSaved.length === 0
            ? empty(filtering ? t('no_matching_saved') : t('no_saved_queries'))
            : shownSaved.map(savedCard)}
        </TabsContent>
      </Tabs>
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
          if (!open) setEditing(null);
        }}
      />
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
