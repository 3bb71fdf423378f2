import { CheckCircle2, Clock, Copy, Pencil, Play, Star, Trash2, XCircle } from 'lucide-react';
import type { ReactElement, ReactNode } from 'react';

import { Badge, Button, CardMenu, DropdownMenuItem } from '@components';
import { useI18nStore, useTranslation } from '@i18n';

import {
  formatDuration,
  formatHistoryTime,
  historyErrorText,
  type QueryHistoryItem,
  type SavedQuery,
} from './useQueryHistory';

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

interface CardActionsProps {
  kind: 'history' | 'saved';
  onExecute: () => void;
  onCopy: () => void;
  onDelete: () => void;
  children?: ReactNode;
}

/** A card's run button and its menu: the card's own entries, then copy and delete. */
function CardActions(props: CardActionsProps): ReactElement {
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

function DatabaseBadge({ database }: { database?: string | null }): ReactElement | null {
  if (!database) return null;
  return (
    <Badge variant="secondary" className="h-5 px-1.5 text-[10px]">
      {database}
    </Badge>
  );
}

type CardProps<T> = Omit<CardActionsProps, 'kind' | 'children'> & { item: T };

export function HistoryCard({ item, ...actions }: CardProps<QueryHistoryItem>): ReactElement {
  const language = useI18nStore((state) => state.currentLanguage);
  return (
    <div className="space-y-2 rounded-md border p-2 text-sm" data-testid="history-entry">
      <StatementBox query={item.query} />
      <div className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
        {item.success ? (
          <CheckCircle2 className="h-3.5 w-3.5 text-green-500" data-testid="history-success" />
        ) : (
          <XCircle className="h-3.5 w-3.5 text-red-500" data-testid="history-failure" />
        )}
        <DatabaseBadge database={item.database} />
        <span>{formatHistoryTime(item.executed_at, language)}</span>
        <span className="flex items-center gap-0.5">
          <Clock className="h-3 w-3" />
          {formatDuration(item.duration)}
        </span>
        <CardActions kind="history" {...actions} />
      </div>
      {!item.success && item.error && (
        <p className="break-words text-xs text-red-500" data-testid="history-error">
          {historyErrorText(item)}
        </p>
      )}
    </div>
  );
}

type SavedCardProps = CardProps<SavedQuery> & { onToggleFavorite: () => void; onEdit: () => void };

export function SavedCard({ item, onToggleFavorite, onEdit, ...actions }: SavedCardProps): ReactElement {
  const { t } = useTranslation('query');
  const language = useI18nStore((state) => state.currentLanguage);
  return (
    <div className="space-y-2 rounded-md border p-2 text-sm" data-testid="saved-entry">
      <div className="flex items-center gap-1 font-medium">
        {item.favorite && <Star className="h-3.5 w-3.5 fill-yellow-400 text-yellow-400" data-testid="saved-favorite" />}
        <span className="min-w-0 truncate" data-testid="saved-name">
          {item.name}
        </span>
      </div>
      {item.description && <p className="text-xs text-muted-foreground">{item.description}</p>}
      <StatementBox query={item.query} />
      <div className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
        <DatabaseBadge database={item.database} />
        {item.tags.map((tag) => (
          <Badge key={tag} variant="outline" className="h-5 px-1.5 text-[10px]">
            {tag}
          </Badge>
        ))}
        <span>{formatHistoryTime(item.updated_at, language)}</span>
        <CardActions kind="saved" {...actions}>
          <DropdownMenuItem onClick={onToggleFavorite} data-testid="saved-toggle-favorite">
            <Star className="mr-2 h-3.5 w-3.5" />
            {item.favorite ? t('remove_from_favorites') : t('add_to_favorites')}
          </DropdownMenuItem>
          <DropdownMenuItem onClick={onEdit} data-testid="saved-edit">
            <Pencil className="mr-2 h-3.5 w-3.5" />
            {t('edit_button')}
          </DropdownMenuItem>
        </CardActions>
      </div>
    </div>
  );
}

export function HistoryEmpty({ text }: { text: string }): ReactElement {
  return (
    <div className="py-10 text-center text-sm text-muted-foreground" data-testid="history-empty">
      {text}
    </div>
  );
}
