// The editor's form below its header: the tabs and their sections, each section's fields in
// rows, and the last test's outcome.
import { CheckCircle2, XCircle } from 'lucide-react';

import { cn } from '@core';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@components';
import { useTranslation } from '@i18n';

import type { FieldDescriptor, FormSection } from '../../connectors/types';
import type { ConnectionTestResult } from '../../types';
import { readableConnectionError } from '../../utils/readableError';
import type { ServerChoices } from '../useServerChoices';
import { sectionTab, type Tab } from './editorValues';
import { FieldControl } from './FieldControl';
import type { ConnectionForm } from './useConnectionForm';

interface SectionProps {
  section: FormSection;
  form: ConnectionForm;
  offered: ServerChoices;
}

/** The section's shown fields in rows: two consecutive half-width fields share a row. */
function rowsOf(fields: FieldDescriptor[]): FieldDescriptor[][] {
  const rows: FieldDescriptor[][] = [];
  for (let i = 0; i < fields.length; i += 1) {
    const field = fields[i]!;
    const next = fields[i + 1];
    if (field.width === 'half' && next?.width === 'half') {
      rows.push([field, next]);
      i += 1;
    } else {
      rows.push([field]);
    }
  }
  return rows;
}

function SectionView({ section, form, offered }: SectionProps) {
  const { values, errors, setValue, connector, editMode, keptSecrets } = form;
  const visible = section.fields.filter((field) => !field.visible || field.visible(values));
  if (visible.length === 0) return null;
  return (
    <section className="space-y-3" data-testid={`section-${section.id}`}>
      <h3 className="text-sm font-semibold text-foreground">{section.title}</h3>
      {rowsOf(visible).map((row) => (
        <div
          key={row.map((field) => field.name).join('+')}
          className={cn('grid gap-4', row.length === 2 ? 'grid-cols-2' : 'grid-cols-1')}
        >
          {row.map((field) => (
            <FieldControl
              key={field.name}
              field={field}
              values={values}
              error={errors[field.name]}
              onChange={(value) => setValue(field.name, value)}
              connector={connector}
              editMode={editMode}
              kept={keptSecrets.has(field.name)}
              offered={offered[field.name as keyof ServerChoices]}
            />
          ))}
        </div>
      ))}
    </section>
  );
}

export function SectionTabs({ form, offered }: { form: ConnectionForm; offered: ServerChoices }) {
  const { t } = useTranslation('connections');
  const sections = form.connector?.getFormSections() ?? [];
  const byTab = (which: Tab) => sections.filter((section) => sectionTab(section.id) === which);
  return (
    <Tabs value={form.tab} onValueChange={(next) => form.setTab(next as Tab)} className="mt-4">
      <TabsList>
        <TabsTrigger value="general">{t('dialog.general_tab')}</TabsTrigger>
        <TabsTrigger value="advanced">{t('dialog.advanced_tab')}</TabsTrigger>
        <TabsTrigger value="proxy">{t('dialog.proxy_tab')}</TabsTrigger>
      </TabsList>
      {(['general', 'advanced', 'proxy'] as const).map((which) => (
        <TabsContent key={which} value={which} className="space-y-5 pt-2">
          {byTab(which).map((section) => (
            <SectionView key={section.id} section={section} form={form} offered={offered} />
          ))}
          {byTab(which).length === 0 && <p className="py-6 text-center text-sm text-muted-foreground">—</p>}
        </TabsContent>
      ))}
    </Tabs>
  );
}

export function TestResultPanel({ result }: { result: ConnectionTestResult }) {
  const { t } = useTranslation('connections');
  if (result.success) {
    return (
      <div
        data-testid="connection-test-result"
        data-success="true"
        className="mt-4 flex items-start gap-2 rounded-md border border-green-500/40 bg-green-500/10 p-3 text-sm text-green-700 dark:text-green-400"
      >
        <CheckCircle2 className="mt-0.5 h-4 w-4 shrink-0" />
        <span>
          {t('test_success')}
          {result.latency ? ` (${result.latency}ms)` : ''}
          {result.server_version ? ` - ${t('version')}: ${result.server_version}` : ''}
        </span>
      </div>
    );
  }
  return (
    <div
      data-testid="connection-test-result"
      data-success="false"
      className="mt-4 flex items-start gap-2 rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive"
    >
      <XCircle className="mt-0.5 h-4 w-4 shrink-0" />
      <span className="whitespace-pre-wrap break-words">{readableConnectionError(result.error, result.failure)}</span>
    </div>
  );
}
