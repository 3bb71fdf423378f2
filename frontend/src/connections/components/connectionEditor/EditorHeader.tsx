// The editor's left column of kinds to choose from, and the fields above its tabs: the name, the
// description and the kind's version or provider.
import { Database, HardDrive } from 'lucide-react';

import { cn } from '@core';
import { Input } from '@components';
import { useTranslation } from '@i18n';

import { NO_AUTOFILL } from './editorValues';
import { FieldControl } from './FieldControl';
import { FieldShell } from './FieldShell';
import type { ConnectionForm } from './useConnectionForm';

const KIND_TEXTS: Record<string, { name: string; desc: string }> = {
  influxdb: { name: 'dialog.influxdb_name', desc: 'dialog.influxdb_desc' },
  iotdb: { name: 'dialog.iotdb_name', desc: 'dialog.iotdb_desc' },
  'object-storage': { name: 'dialog.object_storage_name', desc: 'dialog.object_storage_desc' },
};

function KindIcon({ kind, className }: { kind: string; className?: string }) {
  return kind === 'object-storage' ? <HardDrive className={className} /> : <Database className={className} />;
}

export function KindList({ form }: { form: ConnectionForm }) {
  const { t } = useTranslation('connections');
  return (
    <aside className="w-60 shrink-0 space-y-2 overflow-y-auto border-r bg-muted/30 p-3">
      <div className="px-1 pb-1 text-xs font-medium uppercase tracking-wide text-muted-foreground">
        {t('dialog.select_database_type')}
      </div>
      {form.registry.getAll().map((item) => {
        const texts = KIND_TEXTS[item.type];
        const selected = item.type === form.kind;
        return (
          <button
            key={item.type}
            type="button"
            data-testid={`connection-kind-${item.type}`}
            aria-pressed={selected}
            onClick={() => form.chooseKind(item.type)}
            className={cn(
              'flex w-full items-start gap-3 rounded-md border p-2.5 text-left transition-colors',
              selected ? 'border-primary bg-primary/10' : 'border-transparent hover:bg-accent',
            )}
          >
            <KindIcon
              kind={item.type}
              className={cn('mt-0.5 h-5 w-5 shrink-0', selected ? 'text-primary' : 'text-muted-foreground')}
            />
            <span className="min-w-0">
              <span className="block text-sm font-medium">{texts ? t(texts.name) : item.displayName}</span>
              {texts && <span className="block text-xs leading-snug text-muted-foreground">{t(texts.desc)}</span>}
            </span>
          </button>
        );
      })}
    </aside>
  );
}

export function HeaderFields({ form }: { form: ConnectionForm }) {
  const { t } = useTranslation('connections');
  const { kind, connector, values, errors, setValue, editMode } = form;
  const headerField =
    kind === 'object-storage'
      ? connector?.getProviderField?.()
      : kind === 'influxdb'
        ? connector?.getVersionField?.()
        : undefined;
  return (
    <div className="grid grid-cols-2 gap-4">
      <FieldShell label={t('connection_name')} required error={errors.name} htmlFor="conn-field-name">
        <Input
          id="conn-field-name"
          value={String(values.name ?? '')}
          placeholder={t('name_placeholder')}
          onChange={(event) => setValue('name', event.target.value)}
          {...NO_AUTOFILL}
        />
      </FieldShell>
      <FieldShell label={t('description')} htmlFor="conn-field-description">
        <Input
          id="conn-field-description"
          value={String(values.description ?? '')}
          placeholder={t('description_placeholder')}
          onChange={(event) => setValue('description', event.target.value)}
          {...NO_AUTOFILL}
        />
      </FieldShell>
      {headerField && (
        <div className="col-span-2">
          <FieldControl
            field={headerField}
            values={values}
            error={errors[headerField.name]}
            onChange={(value) => setValue(headerField.name, value)}
            connector={connector}
            editMode={editMode}
            kept={false}
          />
        </div>
      )}
    </div>
  );
}
