// The values of a tag, as the server listed them.
import { Check, Copy } from 'lucide-react';
import { useMemo, useState } from 'react';

import { Button, Input, ScrollArea } from '@components';
import { writeToClipboard } from '@core';
import { notify } from '@connections';
import { useTranslation } from '@i18n';

import { Shell, StatCard } from './DialogParts';

/** Copies every value shown, or one, and marks the one copied for two seconds. */
function useCopies(
  shown: string[],
  setCopied: (update: (current: string | null) => string | null) => void,
  t: (key: string, options?: Record<string, unknown>) => string,
) {
  const copyAll = async () => {
    const done = await writeToClipboard(shown.join('\n'), { showSuccess: false, showError: false });
    if (done) notify.success(t('dialogs.tagValues.copiedAll', { count: shown.length }));
    else notify.error(t('dialogs.tagValues.copyFailed'));
  };
  const copyOne = async (value: string) => {
    const done = await writeToClipboard(value, { showSuccess: false, showError: false });
    if (!done) {
      notify.error(t('dialogs.tagValues.copyFailed'));
      return;
    }
    notify.success(t('dialogs.tagValues.copiedOne', { value }));
    setCopied(() => value);
    setTimeout(() => setCopied((current) => (current === value ? null : current)), 2000);
  };
  return { copyAll, copyOne };
}

function ValueList(props: { shown: string[]; search: string; copied: string | null; onCopy: (value: string) => void }) {
  const { t } = useTranslation('databaseExplorer');
  const { shown, search, copied } = props;
  return (
    <ScrollArea className="h-[300px] rounded-md border">
      {shown.length === 0 ? (
        <div className="p-6 text-center text-sm text-muted-foreground">
          {search ? t('dialogs.tagValues.noMatch') : t('dialogs.tagValues.empty')}
        </div>
      ) : (
        <div className="grid grid-cols-2 gap-2 p-2" data-testid="tag-values">
          {shown.map((value) => (
            <button
              type="button"
              key={value}
              onClick={() => props.onCopy(value)}
              className="flex items-center justify-between rounded-md border px-2 py-1 text-left text-sm hover:bg-accent"
            >
              <span className="break-all">{value}</span>
              {copied === value && <Check className="h-3.5 w-3.5 text-green-600" />}
            </button>
          ))}
        </div>
      )}
    </ScrollArea>
  );
}

export function TagValuesDialog({
  open,
  onClose,
  database,
  table,
  tag,
  values,
}: {
  open: boolean;
  onClose: () => void;
  database: string;
  table: string;
  tag: string;
  values: string[];
}) {
  const { t } = useTranslation('databaseExplorer');
  const [search, setSearch] = useState('');
  const [copied, setCopied] = useState<string | null>(null);
  const shown = useMemo(
    () => values.filter((value) => value.toLowerCase().includes(search.trim().toLowerCase())),
    [values, search],
  );
  const close = () => {
    setSearch('');
    onClose();
  };
  const { copyAll, copyOne } = useCopies(shown, setCopied, t);
  return (
    <Shell
      open={open}
      onClose={close}
      testId="tag-values-dialog"
      title={t('dialogs.tagValues.title')}
      description={`${database} / ${table} / ${tag}`}
    >
      <div className="grid grid-cols-2 gap-2">
        <StatCard
          title={t('dialogs.tagValues.count')}
          value={values.length}
          caption={t('dialogs.tagValues.countCaption')}
        />
        <StatCard
          title={t('dialogs.tagValues.cardinality')}
          value={values.length}
          caption={t('dialogs.tagValues.cardinalityCaption')}
        />
      </div>
      <div className="flex gap-2">
        <Input
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          placeholder={t('dialogs.tagValues.search')}
        />
        <Button variant="outline" onClick={() => void copyAll()}>
          <Copy className="h-4 w-4" />
          {t('dialogs.tagValues.copyAll')}
        </Button>
      </div>
      {search && (
        <div className="text-xs text-muted-foreground">{t('dialogs.tagValues.found', { count: shown.length })}</div>
      )}
      <ValueList shown={shown} search={search} copied={copied} onCopy={(value) => void copyOne(value)} />
    </Shell>
  );
}
