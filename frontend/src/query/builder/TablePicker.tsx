// The builder's measurement (table, device) picker. The list is fetched when the picker first
// opens and only the first matches of the search are drawn, so a database of ten thousand
// measurements stays quick to open and to type in.
import { ChevronsUpDown, Loader2 } from 'lucide-react';
import { useMemo, useState, type ReactElement } from 'react';

import { Button, Input, Label, Popover, PopoverContent, PopoverTrigger } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

export const PICKER_SHOWN = 200;

/** The names matching a search (case-insensitive, anywhere in the name), at most `limit`. */
export function matchingNames(names: readonly string[], search: string, limit = PICKER_SHOWN) {
  const needle = search.trim().toLowerCase();
  const matches: string[] = [];
  let total = 0;
  for (const name of names) {
    if (needle && !name.toLowerCase().includes(needle)) continue;
    total += 1;
    if (matches.length < limit) matches.push(name);
  }
  return { matches, total };
}

/** The names, fetched the first time the picker opens; a failure leaves an empty list and its text. */
function useTableNames(load: () => Promise<string[]>) {
  const [open, setOpen] = useState(false);
  const [names, setNames] = useState<string[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const opened = (next: boolean): void => {
    setOpen(next);
    if (!next || names !== null) return;
    setFailure(null);
    load()
      .then(setNames)
      .catch((error: unknown) => {
        setNames([]);
        setFailure(error instanceof Error ? error.message : String(error));
      });
  };
  return { open, setOpen, names, failure, opened };
}

function PickerTrigger({ value }: { value: string }): ReactElement {
  const { t } = useTranslation('query');
  return (
    <PopoverTrigger asChild>
      <Button
        variant="outline"
        size="sm"
        className="h-8 min-w-0 flex-1 justify-between font-normal"
        data-testid="query-builder-table"
      >
        <span className={cn('truncate', !value && 'text-muted-foreground')}>
          {value || t('query_builder.choose_table')}
        </span>
        <ChevronsUpDown className="opacity-50" />
      </Button>
    </PopoverTrigger>
  );
}

/** The listbox's content: loading, the failure, no match, or the matching names. */
function TableOptions(props: {
  names: string[] | null;
  failure: string | null;
  matches: string[];
  value: string;
  onPick(name: string): void;
}): ReactElement {
  const { t } = useTranslation('query');
  const { value } = props;
  if (props.names === null)
    return (
      <p className="flex items-center gap-2 p-2 text-xs text-muted-foreground">
        <Loader2 className="h-3 w-3 animate-spin" />
        {t('query_builder.loading')}
      </p>
    );
  if (props.failure)
    return <p className="p-2 text-xs text-destructive">{t('query_builder.tables_failed', { error: props.failure })}</p>;
  if (props.matches.length === 0)
    return <p className="p-2 text-xs text-muted-foreground">{t('query_builder.no_tables')}</p>;
  return (
    <>
      {props.matches.map((name) => (
        <button
          key={name}
          type="button"
          role="option"
          aria-selected={name === value}
          className={cn(
            'block w-full truncate rounded px-2 py-1 text-left text-sm hover:bg-accent',
            name === value && 'bg-accent',
          )}
          title={name}
          onClick={() => props.onPick(name)}
        >
          {name}
        </button>
      ))}
    </>
  );
}

export function TablePicker({
  label,
  value,
  load,
  onChange,
}: {
  label: string;
  value: string;
  load(): Promise<string[]>;
  onChange(name: string): void;
}): ReactElement {
  const { t } = useTranslation('query');
  const { open, setOpen, names, failure, opened } = useTableNames(load);
  const [search, setSearch] = useState('');
  const { matches, total } = useMemo(() => matchingNames(names ?? [], search), [names, search]);
  const pick = (name: string): void => {
    onChange(name);
    setOpen(false);
  };
  return (
    <div className="flex items-center gap-2">
      <Label className="shrink-0 text-sm font-medium">{label}</Label>
      <Popover open={open} onOpenChange={opened}>
        <PickerTrigger value={value} />
        <PopoverContent className="w-[--radix-popover-trigger-width] p-2" align="start">
          <Input
            autoFocus
            className="h-8"
            value={search}
            placeholder={t('query_builder.search_table')}
            onChange={(event) => setSearch(event.target.value)}
            data-testid="query-builder-table-search"
          />
          <div className="mt-2 max-h-64 overflow-y-auto" role="listbox">
            <TableOptions names={names} failure={failure} matches={matches} value={value} onPick={pick} />
          </div>
          {total > matches.length && (
            <p className="mt-1 text-xs text-muted-foreground">
              {t('query_builder.more_tables', { shown: matches.length, total })}
            </p>
          )}
        </PopoverContent>
      </Popover>
    </div>
  );
}
