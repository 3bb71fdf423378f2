// The global search's list of finds: one row per item, with its kind, category and container.
import {
  Activity,
  Archive,
  Building2,
  Command,
  Cpu,
  Database,
  Hash,
  Search,
  Server,
  Settings,
  Table2,
  Tag,
} from 'lucide-react';

import { cn } from '@core';
import { Badge } from '@components';
import { t } from '@i18n';

import type { SearchItem } from './searchItems';

const BADGE: Record<SearchItem['type'], 'default' | 'secondary' | 'outline' | 'destructive'> = {
  database: 'default',
  bucket: 'default',
  organization: 'default',
  measurement: 'secondary',
  device: 'secondary',
  series: 'outline',
  tag: 'outline',
  field: 'outline',
  query: 'default',
  connection: 'secondary',
  setting: 'outline',
  command: 'destructive',
};

const ICON = {
  connection: Server,
  database: Database,
  bucket: Archive,
  organization: Building2,
  measurement: Table2,
  device: Cpu,
  series: Activity,
  tag: Tag,
  field: Hash,
  query: Search,
  setting: Settings,
  command: Command,
} as const;

interface SearchRowProps {
  item: SearchItem;
  highlighted: boolean;
  onHover: () => void;
  onChoose: () => void;
}

function SearchRow({ item, highlighted, onHover, onChoose }: SearchRowProps) {
  const Icon = ICON[item.type];
  return (
    <button
      type="button"
      onMouseEnter={onHover}
      onClick={onChoose}
      className={cn('flex w-full items-center gap-3 rounded-md px-2 py-1.5 text-left', highlighted && 'bg-accent')}
    >
      <Icon className="h-4 w-4 shrink-0 text-muted-foreground" />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm">{item.title}</span>
        <span className="block truncate text-xs text-muted-foreground">{item.description}</span>
      </span>
      {Object.entries(item.metadata ?? {}).map(([key, value]) => (
        <Badge key={key} variant="outline" className="text-[10px]">
          {t('globalSearch:metadata', { key: t(`globalSearch:item.${key}`), value })}
        </Badge>
      ))}
      <Badge variant={BADGE[item.type]}>{item.category}</Badge>
    </button>
  );
}

interface SearchResultsProps {
  items: SearchItem[];
  highlight: number;
  results: number;
  onHighlight: (index: number) => void;
  onChoose: (item: SearchItem) => void;
}

export function SearchResults({ items, highlight, results, onHighlight, onChoose }: SearchResultsProps) {
  return (
    <div className="max-h-80 space-y-0.5 overflow-y-auto">
      {items.map((item, index) => (
        <SearchRow
          key={item.id}
          item={item}
          highlighted={index === highlight}
          onHover={() => onHighlight(index)}
          onChoose={() => onChoose(item)}
        />
      ))}
      {results > 0 && (
        <p className="px-2 pt-1 text-xs text-muted-foreground" data-testid="global-search-count">
          {t('globalSearch:count', { count: results })}
        </p>
      )}
    </div>
  );
}
