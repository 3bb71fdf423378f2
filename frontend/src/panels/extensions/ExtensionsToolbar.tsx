// The panel's search, status filter, refresh and the choice of a new record's kind.
import { Plus, RefreshCw } from 'lucide-react';
import { useState, type ReactElement } from 'react';

import { Button, FilterMenu, Popover, PopoverContent, PopoverTrigger, SearchInput } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import type { ExtensionKind } from '../api/extensionsApi';
import type { StatusFilter } from './extensionStatus';

export const KINDS = ['plugins', 'api', 'webhooks', 'automation'] as const;
const STATUS_FILTERS = ['all', 'active', 'inactive', 'error'] as const;

export interface ExtensionsToolbarProps {
  search: string;
  onSearch: (search: string) => void;
  statusFilter: StatusFilter;
  onStatusFilter: (filter: StatusFilter) => void;
  busy: boolean;
  onRefresh: () => void;
  onAdd: (kind: ExtensionKind) => void;
}

function AddMenu({ onAdd }: { onAdd: (kind: ExtensionKind) => void }): ReactElement {
  const { t } = useTranslation('extension');
  const [open, setOpen] = useState(false);
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button size="icon" className="h-7 w-7 shrink-0" title={t('add_extension')} data-testid="extension-add">
          <Plus className="h-4 w-4" />
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-56 p-3">
        <p className="text-sm font-medium">{t('add_extension')}</p>
        <p className="mb-2 text-xs text-muted-foreground">{t('add_extension_hint')}</p>
        <div className="grid grid-cols-2 gap-2">
          {KINDS.map((kind) => (
            <Button
              key={kind}
              size="sm"
              variant="outline"
              className="h-8 text-xs"
              onClick={() => {
                setOpen(false);
                onAdd(kind);
              }}
              data-testid={`extension-add-${kind}`}
            >
              {t(`add_${kind}`)}
            </Button>
          ))}
        </div>
      </PopoverContent>
    </Popover>
  );
}

export function ExtensionsToolbar(props: ExtensionsToolbarProps): ReactElement {
  const { t } = useTranslation('extension');
  return (
    <div className="flex shrink-0 items-center gap-1 px-3 pt-2">
      <SearchInput
        iconSize="sm"
        value={props.search}
        placeholder={t('search_placeholder')}
        onChange={(event) => props.onSearch(event.target.value)}
        onClear={() => props.onSearch('')}
        data-testid="extension-search"
      />
      <FilterMenu
        title={t('status_filter')}
        active={props.statusFilter !== 'all'}
        className="h-7 w-7 shrink-0"
        testId="extension-status-filter"
        choices={STATUS_FILTERS.map((value) => ({ value, label: t(`status_${value}`) }))}
        onChoose={props.onStatusFilter}
      />
      <Button
        size="icon"
        variant="ghost"
        className="h-7 w-7 shrink-0"
        title={t('refresh')}
        onClick={props.onRefresh}
        data-testid="extension-refresh"
      >
        <RefreshCw className={cn('h-4 w-4', props.busy && 'animate-spin')} />
      </Button>
      <AddMenu onAdd={props.onAdd} />
    </div>
  );
}
