// The dialog in which a connection is created or edited, tested and saved. It knows nothing of
// database kinds: the chosen kind's connector gives the sections, rules and conversions.
import { CheckCircle2, Database, HardDrive, Loader2, XCircle } from 'lucide-react';
import { useEffect, useMemo, useState, type ReactNode } from 'react';

import { cn, connectionFailureText, failureText, logger, makeUniqueId } from '@core';
import {
  Button,
  Dialog,
  DialogContent,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Switch,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from '@components';
import { useTranslation } from '@i18n';

import { ConnectionApi } from '../api/connectionApi';
import { labelOf, optionsOf } from '../connectors/base';
import { defaultQueryLanguage } from '../connectors/influxdb';
import { connectorRegistry } from '../connectors/registry';
import { omitUntouchedSecrets, secretFieldNames } from '../connectors/secretFields';
import type { Connector, FieldDescriptor, FormSection, FormValue, FormValues } from '../connectors/types';
import { useConnection } from '../hooks/useConnection';
import type { ConnectionConfig, ConnectionTestResult } from '../types';
import { readableConnectionError } from '../utils/readableError';
import { notify } from '../utils/notify';
import { useServerChoices, type ServerChoices } from './useServerChoices';

type Tab = 'general' | 'advanced' | 'proxy';

const ADVANCED_SECTIONS = ['advanced', 'performance', 'retry', 's3Advanced'];
const PROXY_SECTIONS = ['proxy', 'proxyConfig'];

export function sectionTab(id: string): Tab {
  if (ADVANCED_SECTIONS.includes(id)) return 'advanced';
  if (PROXY_SECTIONS.includes(id)) return 'proxy';
  return 'general';
}

const KIND_TEXTS: Record<string, { name: string; desc: string }> = {
  influxdb: { name: 'dialog.influxdb_name', desc: 'dialog.influxdb_desc' },
  iotdb: { name: 'dialog.iotdb_name', desc: 'dialog.iotdb_desc' },
  'object-storage': { name: 'dialog.object_storage_name', desc: 'dialog.object_storage_desc' },
};

const NO_AUTOFILL = { autoComplete: 'off', autoCapitalize: 'off', autoCorrect: 'off', spellCheck: false } as const;

const freshId = () => makeUniqueId('conn');

export interface ConnectionEditorProps {
  visible: boolean;
  connection?: ConnectionConfig;
  onCancel: () => void;
  onSuccess: (config: ConnectionConfig) => Promise<void> | void;
}

function KindIcon({ kind, className }: { kind: string; className?: string }) {
  return kind === 'object-storage' ? <HardDrive className={className} /> : <Database className={className} />;
}

/** The connection's own plain settings, for a kind that has no form of its own. */
function scalarValues(connection: ConnectionConfig): FormValues {
  const values: FormValues = {};
  for (const [key, value] of Object.entries(connection))
    if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') values[key] = value;
  return values;
}

function initialValues(connector: Connector | undefined, name: string, kind: string): FormValues {
  return { id: freshId(), name, dbType: kind, ...(connector?.getDefaultConfig() ?? {}) };
}

export function ConnectionEditor({ visible, connection, onCancel, onSuccess }: ConnectionEditorProps) {
  const { t } = useTranslation('connections');
  const { createConnection, editConnection } = useConnection();
  const registry = connectorRegistry();
  const editMode = !!connection;
  const [kind, setKind] = useState<string>(connection?.dbType || 'influxdb');
  const connector = registry.createConnector(kind);
  const [values, setValues] = useState<FormValues>(() => initialValues(connector, '', kind));
  const [touched, setTouched] = useState<Set<string>>(new Set());
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [testing, setTesting] = useState(false);
  const [testResult, setTestResult] = useState<ConnectionTestResult | null>(null);
  const [saving, setSaving] = useState(false);
  const [tab, setTab] = useState<Tab>('general');
  const offered = useServerChoices(visible ? connector : undefined, values);

  // Opening, or another connection to edit, starts afresh.
  useEffect(() => {
    if (!visible) {
      // Nothing typed, secrets included, stays in memory once the dialog is closed.
      setValues({});
      setTestResult(null);
      return;
    }
    setErrors({});
    setTestResult(null);
    setTouched(new Set());
    setTab('general');
    setTesting(false);
    setSaving(false);
    if (connection) {
      const editKind = connection.dbType || 'influxdb';
      setKind(editKind);
      const editor = registry.createConnector(editKind);
      setValues(editor ? editor.fromConnectionConfig(connection) : scalarValues(connection));
    } else {
      setKind('influxdb');
      setValues(initialValues(registry.createConnector('influxdb'), '', 'influxdb'));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible, connection]);

  // In edit mode a secret that was never touched keeps the stored one.
  const keptSecrets = useMemo(() => {
    if (!editMode || !connector) return new Set<string>();
    return new Set([...secretFieldNames(connector)].filter((field) => !touched.has(field)));
  }, [editMode, connector, touched]);

  const setValue = (name: string, value: FormValue) => {
    setValues((current) => {
      const next = { ...current, [name]: value };
      // A language the chosen version does not speak, or one the user never picked, follows the
      // version's own.
      if (name === 'version' && connector?.getQueryLanguageOptions) {
        const offered = connector.getQueryLanguageOptions(String(value ?? ''));
        if (
          !touched.has('defaultQueryLanguage') ||
          !offered.some((option) => option.value === next.defaultQueryLanguage)
        )
          next.defaultQueryLanguage = defaultQueryLanguage(String(value ?? ''));
      }
      // A port left at one version's default follows to the next version's.
      if (name === 'version' && connector) {
        const previous = connector.getDefaultPort(String(current.version ?? ''));
        if (Number(current.port) === previous) next.port = connector.getDefaultPort(String(value ?? ''));
      }
      // A provider brings its own scheme and addressing, unless the user already chose them.
      if (name === 'objectStorageProvider' && connector?.getProviderDefaults) {
        for (const [field, preset] of Object.entries(connector.getProviderDefaults(String(value ?? ''))))
          if (!touched.has(field)) next[field] = preset;
      }
      return next;
    });
    setTouched((current) => (current.has(name) ? current : new Set(current).add(name)));
    setErrors((current) => {
      if (!(name in current)) return current;
      const next = { ...current };
      delete next[name];
      return next;
    });
  };

  const chooseKind = (next: string) => {
    if (editMode || next === kind) return;
    setKind(next);
    setValues((current) => initialValues(registry.createConnector(next), String(current.name ?? ''), next));
    setTouched(new Set());
    setTestResult(null);
    setErrors({});
    setTab('general');
  };

  const convert = (): ConnectionConfig | null => {
    if (!connector) return null;
    const config = connector.toConnectionConfig(values);
    return editMode ? omitUntouchedSecrets(connector, config, touched) : config;
  };

  const runTest = async () => {
    if (!connector) return;
    // A test sends the form as it is: what saving would refuse is not sent either.
    const found = connector.validate(values, { keptSecrets });
    delete found.name;
    if (Object.keys(found).length > 0) {
      setErrors(found);
      const first = Object.keys(found)[0] as string;
      setTab(sectionTab(sections.find((section) => section.fields.some((field) => field.name === first))?.id ?? ''));
      notify.error(Object.values(found)[0] as string);
      return;
    }
    setTesting(true);
    setTestResult(null);
    try {
      let result: ConnectionTestResult;
      if (editMode && connection?.id && keptSecrets.size > 0 && unchangedSinceStored(connector, values, connection)) {
        // Only the stored record has the secret: test that one.
        const started = performance.now();
        result = await ConnectionApi.testConnection(connection.id);
        result = { ...result, latency: Math.round(performance.now() - started) };
      } else {
        result = await connector.testConfig(convert()!);
      }
      if (result.success) {
        setTestResult(result);
        notify.success(t('test_success'));
      } else {
        const message = result.error ? connectionFailureText(result) : t('test_failed');
        setTestResult({ ...result, error: message });
        notify.error(message);
      }
    } catch (failure) {
      const message = failureText(failure) ? connectionFailureText(failure) : t('test_failed');
      setTestResult({ success: false, error: message });
      notify.error(message);
    } finally {
      setTesting(false);
    }
  };

  const save = async () => {
    if (!connector) return;
    const found = connector.validate(values, { keptSecrets });
    if (String(values.name ?? '').trim() === '') found.name = t('validation.name_required');
    if (Object.keys(found).length > 0) {
      setErrors(found);
      notify.error(t('save_failed'));
      return;
    }
    setSaving(true);
    try {
      const config = convert()!;
      if (editMode && connection?.id) {
        const withId = { ...config, id: connection.id, created_at: connection.created_at };
        await editConnection(withId);
        await onSuccess(withId);
      } else {
        const { id: _unused, ...rest } = config;
        const id = await createConnection(rest as ConnectionConfig);
        await onSuccess({ ...config, id });
      }
    } catch (failure) {
      logger.error('保存连接失败:', failure);
      notify.error(`${t('save_failed')}: ${connectionFailureText(failure)}`);
    } finally {
      setSaving(false);
    }
  };

  const sections = connector?.getFormSections() ?? [];
  const byTab = (which: Tab) => sections.filter((section) => sectionTab(section.id) === which);
  const headerField =
    kind === 'object-storage'
      ? connector?.getProviderField?.()
      : kind === 'influxdb'
        ? connector?.getVersionField?.()
        : undefined;
  const busy = testing || saving;

  return (
    <Dialog open={visible} onOpenChange={(open) => !open && onCancel()}>
      <DialogContent
        data-testid="connection-editor"
        className="flex h-[85vh] max-w-5xl flex-col gap-0 overflow-hidden p-0"
        onInteractOutside={(event) => event.preventDefault()}
      >
        <DialogHeader className="border-b px-5 py-4">
          <DialogTitle>{t(editMode ? 'dialog.edit_connection' : 'dialog.new_connection')}</DialogTitle>
        </DialogHeader>
        <div className="flex min-h-0 flex-1">
          {!editMode && (
            <aside className="w-60 shrink-0 space-y-2 overflow-y-auto border-r bg-muted/30 p-3">
              <div className="px-1 pb-1 text-xs font-medium uppercase tracking-wide text-muted-foreground">
                {t('dialog.select_database_type')}
              </div>
              {registry.getAll().map((item) => {
                const texts = KIND_TEXTS[item.type];
                const selected = item.type === kind;
                return (
                  <button
                    key={item.type}
                    type="button"
                    data-testid={`connection-kind-${item.type}`}
                    aria-pressed={selected}
                    onClick={() => chooseKind(item.type)}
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
                      {texts && (
                        <span className="block text-xs leading-snug text-muted-foreground">{t(texts.desc)}</span>
                      )}
                    </span>
                  </button>
                );
              })}
            </aside>
          )}
          <div className="min-w-0 flex-1 overflow-y-auto px-5 py-4">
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
                    t={t}
                    editMode={editMode}
                    kept={false}
                  />
                </div>
              )}
            </div>
            <Tabs value={tab} onValueChange={(next) => setTab(next as Tab)} className="mt-4">
              <TabsList>
                <TabsTrigger value="general">{t('dialog.general_tab')}</TabsTrigger>
                <TabsTrigger value="advanced">{t('dialog.advanced_tab')}</TabsTrigger>
                <TabsTrigger value="proxy">{t('dialog.proxy_tab')}</TabsTrigger>
              </TabsList>
              {(['general', 'advanced', 'proxy'] as const).map((which) => (
                <TabsContent key={which} value={which} className="space-y-5 pt-2">
                  {byTab(which).map((section) => (
                    <SectionView
                      key={section.id}
                      section={section}
                      values={values}
                      errors={errors}
                      onChange={setValue}
                      connector={connector}
                      t={t}
                      editMode={editMode}
                      keptSecrets={keptSecrets}
                      offered={offered}
                    />
                  ))}
                  {byTab(which).length === 0 && <p className="py-6 text-center text-sm text-muted-foreground">—</p>}
                </TabsContent>
              ))}
            </Tabs>
            {testResult && <TestResultPanel result={testResult} t={t} />}
          </div>
        </div>
        <DialogFooter className="border-t px-5 py-3">
          <Button variant="outline" onClick={onCancel} disabled={busy}>
            {t('dialog.cancel')}
          </Button>
          <Button variant="secondary" onClick={runTest} disabled={busy} data-testid="connection-test">
            {testing && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
            {t(testing ? 'dialog.testing' : 'dialog.test_connection')}
          </Button>
          <Button onClick={save} disabled={busy} data-testid="connection-save">
            {saving && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
            {t(saving ? 'dialog.saving' : editMode ? 'dialog.update' : 'dialog.create')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

//! Whether everything but the name and description is as stored, so that testing the stored
//! record tests what the form shows.
function unchangedSinceStored(connector: Connector, values: FormValues, stored: ConnectionConfig): boolean {
  const current = connector.toConnectionConfig(values);
  const before = connector.toConnectionConfig(connector.fromConnectionConfig(stored));
  const strip = (config: ConnectionConfig) => {
    const copy: Record<string, unknown> = { ...config };
    for (const key of ['name', 'description', 'createdAt', 'updatedAt', 'created_at', 'updated_at', 'password'])
      delete copy[key];
    return JSON.stringify(copy, (key, value) => (key === 'apiToken' || key === 'secretKey' ? undefined : value));
  };
  return strip(current) === strip(before);
}

type T = (key: string, options?: Record<string, unknown>) => string;

function FieldShell({
  label,
  required,
  error,
  description,
  htmlFor,
  children,
}: {
  label: string;
  required?: boolean;
  error?: string;
  description?: string;
  htmlFor?: string;
  children: ReactNode;
}) {
  return (
    <div className="space-y-1.5">
      <Label htmlFor={htmlFor} className="text-sm">
        {label}
        {required && <span className="ml-0.5 text-destructive">*</span>}
      </Label>
      {children}
      {description && <p className="text-xs text-muted-foreground">{description}</p>}
      {error && (
        <p
          className="text-xs text-destructive"
          data-testid={`field-error-${htmlFor?.replace('conn-field-', '') ?? ''}`}
        >
          {error}
        </p>
      )}
    </div>
  );
}

interface SectionProps {
  section: FormSection;
  values: FormValues;
  errors: Record<string, string>;
  onChange: (name: string, value: FormValue) => void;
  connector: Connector | undefined;
  t: T;
  editMode: boolean;
  keptSecrets: ReadonlySet<string>;
  offered: ServerChoices;
}

function SectionView(props: SectionProps) {
  const { section, values, errors, onChange, connector, t, editMode, keptSecrets, offered } = props;
  const visible = section.fields.filter((field) => !field.visible || field.visible(values));
  if (visible.length === 0) return null;
  // Two consecutive half-width fields share a row.
  const rows: FieldDescriptor[][] = [];
  for (let i = 0; i < visible.length; i += 1) {
    const field = visible[i]!;
    const next = visible[i + 1];
    if (field.width === 'half' && next?.width === 'half') {
      rows.push([field, next]);
      i += 1;
    } else {
      rows.push([field]);
    }
  }
  return (
    <section className="space-y-3" data-testid={`section-${section.id}`}>
      <h3 className="text-sm font-semibold text-foreground">{section.title}</h3>
      {rows.map((row) => (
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
              onChange={(value) => onChange(field.name, value)}
              connector={connector}
              t={t}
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

interface FieldControlProps {
  field: FieldDescriptor;
  values: FormValues;
  error?: string;
  onChange: (value: FormValue) => void;
  connector: Connector | undefined;
  t: T;
  editMode: boolean;
  kept: boolean;
  /** Names the server offers for this field, each a click away. */
  offered?: string[];
}

function FieldControl({ field, values, error, onChange, connector, t, kept, offered }: FieldControlProps) {
  const id = `conn-field-${field.name}`;
  const label = labelOf(field, values);
  const value = values[field.name];
  const disabled = field.disabled?.(values) ?? false;
  const description = typeof field.description === 'function' ? field.description(values) : field.description;
  const placeholder = typeof field.placeholder === 'function' ? field.placeholder(values) : field.placeholder;

  if (field.type === 'switch') {
    return (
      <div className="flex items-start gap-3 rounded-md border p-3">
        <Switch id={id} checked={value === true} disabled={disabled} onCheckedChange={(checked) => onChange(checked)} />
        <div className="space-y-0.5">
          <Label htmlFor={id} className="text-sm">
            {label}
          </Label>
          {description && <p className="text-xs text-muted-foreground">{description}</p>}
        </div>
      </div>
    );
  }

  let control: ReactNode;
  if (field.type === 'select') {
    let options = optionsOf(field, values);
    if (field.name === 'defaultQueryLanguage' && options.length === 0)
      options = connector?.getQueryLanguageOptions?.(String(values.version ?? '')) ?? [];
    const current = value === undefined || value === null ? String(field.defaultValue ?? '') : String(value);
    control = (
      <Select value={current || undefined} onValueChange={(next) => onChange(next)} disabled={disabled}>
        <SelectTrigger id={id} data-testid={id}>
          <SelectValue placeholder={placeholder ?? t('select_placeholder')} />
        </SelectTrigger>
        <SelectContent position="popper">
          {options.map((option) => (
            <SelectItem key={option.value} value={option.value}>
              {option.label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    );
  } else if (field.type === 'textarea') {
    control = (
      <textarea
        id={id}
        rows={field.rows ?? 2}
        value={value === undefined ? '' : String(value)}
        placeholder={placeholder}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
        className="flex w-full rounded-md border border-input bg-background px-3 py-2 text-sm ring-offset-background placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        {...NO_AUTOFILL}
      />
    );
  } else if (field.type === 'number') {
    control = (
      <Input
        id={id}
        type="number"
        inputMode="numeric"
        className="[appearance:textfield] [&::-webkit-inner-spin-button]:appearance-none [&::-webkit-outer-spin-button]:appearance-none"
        min={field.min}
        max={field.max}
        step={field.step}
        value={value === undefined || value === null ? '' : String(value)}
        placeholder={placeholder}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value === '' ? '' : Number(event.target.value))}
      />
    );
  } else {
    const secret = field.type === 'password';
    control = (
      <Input
        id={id}
        type={secret ? 'password' : 'text'}
        value={value === undefined || value === null ? '' : String(value)}
        placeholder={secret && kept ? t('secret_kept_placeholder') : placeholder}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
        {...NO_AUTOFILL}
        autoComplete={secret ? 'new-password' : 'off'}
      />
    );
  }
  return (
    <FieldShell label={label} required={field.required} error={error} description={description} htmlFor={id}>
      {control}
      {offered && offered.length > 0 && (
        <div className="flex flex-wrap items-center gap-1 pt-1" data-testid={`offered-${field.name}`}>
          <span className="text-xs text-muted-foreground">{t('offered_by_server')}</span>
          {offered.map((name) => (
            <Button
              key={name}
              type="button"
              size="sm"
              variant={value === name ? 'secondary' : 'outline'}
              className="h-6 px-2 text-xs"
              aria-pressed={value === name}
              onClick={() => onChange(name)}
            >
              {name}
            </Button>
          ))}
        </div>
      )}
    </FieldShell>
  );
}

function TestResultPanel({ result, t }: { result: ConnectionTestResult; t: T }) {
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
