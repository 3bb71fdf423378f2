// Any other answer of a tree action, as a list of its entries.
import { useState, type ReactNode } from 'react';

import { useTranslation } from '@i18n';

import { entryNames, infoEntries } from '../../utils/infoEntries';
import { NameList, Rows, Shell, text } from './DialogParts';

/** Any answer as its entries: a list of names, or labelled and formatted values. */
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
  const { t, i18n } = useTranslation('databaseExplorer');
  const [search, setSearch] = useState('');
  const close = () => {
    setSearch('');
    onClose();
  };
  let body: ReactNode;
  if (Array.isArray(value)) {
    body = (
      <NameList
        names={
          value.every((entry) => typeof entry !== 'object' || entry === null)
            ? value.map((entry) => text(entry))
            : entryNames(value)
        }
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
        <Rows
          rows={infoEntries(value as Record<string, unknown>, t, i18n.language).map((entry) => [
            entry.label,
            entry.list ? (
              <div data-testid={`details-${entry.id}`}>
                <div>{entry.value}</div>
                <ul className="mt-1 space-y-0.5">
                  {entry.list.map((line, index) => (
                    <li key={index}>{line}</li>
                  ))}
                </ul>
              </div>
            ) : (
              <span data-testid={`details-${entry.id}`}>{entry.value}</span>
            ),
          ])}
        />
      </div>
    );
  } else {
    body = <p className="text-sm">{text(value, t('dialogs.details.empty'))}</p>;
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
