// Pieces the explorer's answer dialogs share: the frame, a searchable name list, figure cards and
// label-value rows.
import { useState, type ReactNode } from 'react';

import {
  Badge,
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  DialogFrame,
  Input,
  ScrollArea,
  TitledCard,
} from '@components';
import { useTranslation } from '@i18n';

/** Large counts as 1.23M or 4.56K; smaller ones as they are. */
export function compactNumber(value: number): string {
  if (!Number.isFinite(value)) return '0';
  if (Math.abs(value) >= 1_000_000) return `${(value / 1_000_000).toFixed(2)}M`;
  if (Math.abs(value) >= 1_000) return `${(value / 1_000).toFixed(2)}K`;
  return String(value);
}

export function Shell({
  open,
  onClose,
  title,
  description,
  children,
  testId,
  footer,
  wide,
}: {
  open: boolean;
  onClose: () => void;
  title: string;
  description?: string;
  children: ReactNode;
  testId: string;
  footer?: ReactNode;
  wide?: boolean;
}) {
  const { t } = useTranslation('databaseExplorer');
  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      className={wide ? 'max-w-4xl' : 'max-w-xl'}
      testId={testId}
      title={title}
      description={description}
      descriptionClassName="break-all"
      footer={
        <>
          {footer}
          <Button variant="outline" onClick={onClose}>
            {t('dialogs.close')}
          </Button>
        </>
      }
    >
      {children}
    </DialogFrame>
  );
}

export function NameList({
  names,
  search,
  onSearch,
  placeholder,
  empty,
  noMatch,
  showing,
  mono,
}: {
  names: readonly string[];
  search: string;
  onSearch: (text: string) => void;
  placeholder: string;
  empty: string;
  noMatch: string;
  /** The footer, given the shown and the total count. */
  showing: (shown: number, total: number) => string;
  mono?: boolean;
}) {
  const shown = names.filter((name) => name.toLowerCase().includes(search.trim().toLowerCase()));
  return (
    <div className="space-y-2">
      <Input value={search} onChange={(event) => onSearch(event.target.value)} placeholder={placeholder} />
      <ScrollArea className="h-[400px] rounded-md border">
        {shown.length === 0 ? (
          <div className="p-6 text-center text-sm text-muted-foreground">{search ? noMatch : empty}</div>
        ) : (
          <ul className="divide-y" data-testid="name-list">
            {shown.map((name, index) => (
              <li key={name} className="flex items-center gap-2 px-3 py-1.5 text-sm">
                <Badge variant="secondary" className="w-10 justify-center">
                  {index + 1}
                </Badge>
                <span className={mono ? 'break-all font-mono' : 'break-all'}>{name}</span>
              </li>
            ))}
          </ul>
        )}
      </ScrollArea>
      <span className="text-xs text-muted-foreground" data-testid="name-list-footer">
        {showing(shown.length, names.length)}
      </span>
    </div>
  );
}

// A searchable list of names in a dialog; the search resets each time it closes.
export function NameListDialog({
  open,
  onClose,
  testId,
  title,
  description,
  names,
  labels,
  mono,
}: {
  open: boolean;
  onClose: () => void;
  testId: string;
  title: string;
  description: string;
  names: string[];
  labels: { placeholder: string; empty: string; noMatch: string; showing: (shown: number, total: number) => string };
  mono?: boolean;
}) {
  const [search, setSearch] = useState('');
  const close = () => {
    setSearch('');
    onClose();
  };
  return (
    <Shell open={open} onClose={close} testId={testId} title={title} description={description}>
      <NameList names={names} search={search} onSearch={setSearch} {...labels} mono={mono} />
    </Shell>
  );
}

export function StatCard({ title, value, caption }: { title: string; value: ReactNode; caption?: string }) {
  return (
    <Card>
      <CardHeader className="pb-1">
        <CardTitle className="text-xs font-medium text-muted-foreground">{title}</CardTitle>
      </CardHeader>
      <CardContent>
        <div className="text-xl font-semibold">{value}</div>
        {caption && <div className="text-xs text-muted-foreground">{caption}</div>}
      </CardContent>
    </Card>
  );
}

export function text(value: unknown, fallback = ''): string {
  if (value === null || value === undefined) return fallback;
  if (typeof value === 'string') return value;
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** A titled card of name and value rows. */
export function RowsCard({ title, rows }: { title: string; rows: [string, ReactNode][] }) {
  return (
    <TitledCard title={title} headerClassName="pb-1" titleClassName="text-sm">
      <Rows rows={rows} />
    </TitledCard>
  );
}

export function Rows({ rows }: { rows: [string, ReactNode][] }) {
  return (
    <dl className="grid grid-cols-[10rem_1fr] gap-x-3 gap-y-1 text-sm">
      {rows.map(([key, value]) => (
        <div key={key} className="contents">
          <dt className="text-muted-foreground">{key}</dt>
          <dd className="break-all font-mono text-xs leading-5">{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function Badges({ value, none }: { value: unknown; none: string }) {
  const entries = value && typeof value === 'object' && !Array.isArray(value) ? Object.entries(value) : [];
  if (entries.length === 0) return <span className="text-sm text-muted-foreground">{none}</span>;
  return (
    <div className="flex flex-wrap gap-1">
      {entries.map(([key, entry]) => (
        <Badge key={key} variant="secondary">
          {key}: {text(entry)}
        </Badge>
      ))}
    </div>
  );
}
