// Any other answer of a tree action, as a list of its entries.
import { useState, type ReactNode } from 'react';

import { useTranslation } from '@i18n';

import { NameList, Rows, Shell, text } from './DialogParts';

/** Any answer as its entries: a list of names, or key and value pairs (nested ones as JSON). */
export function DetailsDialog({
  open,
  onClose,
  title,
  subtitle,
  value,
}: {
  open: boolean;
  onClose: () => void;
  title: string;
  subtitle?: string;
  value: unknown;
}) {
  const { t } = useTranslation('databaseExplorer');
  const [search, setSearch] = useState('');
  const close = () => {
    setSearch('');
    onClose();
  };
  let body: ReactNode;
  if (Array.isArray(value) && value.every((entry) => typeof entry !== 'object' || entry === null)) {
    body = (
      <NameList
        names={value.map((entry) => text(entry))}
        search={search}
        onSearch={setSearch}
        placeholder={t('dialogs.details.search')}
        empty={t('dialogs.details.empty')}
        noMatch={t('dialogs.details.noMatch')}
        showing={(shown, total) => `${shown} / ${total}`}
      />
    );
  } else if (value && typeof value === 'object' && !Array.isArray(value)) {
    body = (
      <div className="max-h-[420px] overflow-auto" data-testid="details-entries">
        <Rows rows={Object.entries(value).map(([key, entry]) => [key, text(entry, '—')])} />
      </div>
    );
  } else {
    body = (
      <pre className="max-h-[420px] overflow-auto rounded-md bg-muted p-2 text-xs">
        {JSON.stringify(value, null, 2)}
      </pre>
    );
  }
  return (
    <Shell
      open={open}
      onClose={close}
      testId="details-dialog"
      title={title}
      {...(subtitle ? { description: subtitle } : {})}
    >
      {body}
    </Shell>
  );
}
