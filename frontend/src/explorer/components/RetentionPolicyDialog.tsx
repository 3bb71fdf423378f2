// Lists, creates, shows, edits and drops InfluxDB retention policies.
import { Loader2, Pencil, Plus, RefreshCw, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';

import { Badge, Button, ChoiceList, DialogFrame, Field, Input, Switch } from '@components';
import { notify } from '@connections';
import { useTranslation } from '@i18n';
import { dropFailureText, explorerError } from '../utils/errors';

import { SchemaApi, type RetentionPolicy } from '../api/schemaApi';
import { formatDuration, isInfluxqlDuration, NAME_PATTERN, normaliseDuration } from '../utils/statements';

export interface RetentionPolicyDialogProps {
  visible: boolean;
  mode: 'create' | 'view' | 'edit';
  policy?: RetentionPolicy | null;
  database: string;
  connectionId: string;
  onClose: () => void;
  onSuccess: () => void;
}

// Each duration with the key of its label.
const DURATIONS = [
  ['1h', 'duration.1h'],
  ['1d', 'duration.1d'],
  ['7d', 'duration.1w'],
  ['30d', 'duration.30d'],
  ['90d', 'duration.90d'],
  ['180d', 'duration.180d'],
  ['365d', 'duration.365d'],
  ['0s', 'duration.forever'],
] as const;
const SHARDS = [
  ['1h', 'duration.1h'],
  ['6h', 'duration.6h'],
  ['12h', 'duration.12h'],
  ['1d', 'duration.1d'],
  ['7d', 'duration.7d'],
] as const;

const TITLES = { create: 'title.create', view: 'title.view', edit: 'title.edit' } as const;

type Translate = (key: string, options?: Record<string, unknown>) => string;

/** A duration typed freely, with the usual ones a pick away; `error` says why the server would refuse it. */
function DurationField({
  label,
  testId,
  options,
  value,
  onChange,
  disabled,
  error,
  t,
}: {
  label: string;
  testId: string;
  options: ReadonlyArray<readonly [string, string]>;
  value: string;
  onChange: (value: string) => void;
  disabled: boolean;
  error: string | null;
  t: (key: string) => string;
}) {
  return (
    <Field className="space-y-1.5" htmlFor={testId} label={label}>
      <div className="flex gap-1">
        <Input
          id={testId}
          data-testid={testId}
          className="font-mono"
          value={value}
          disabled={disabled}
          aria-invalid={error !== null}
          onChange={(event) => onChange(event.target.value)}
          autoComplete="off"
          spellCheck={false}
        />
        <ChoiceList
          value={''}
          className="w-28 shrink-0"
          testId={`${testId}-preset`}
          placeholder={t('duration.preset')}
          disabled={disabled}
          onChange={onChange}
          choices={options.map(([option, text]) => ({ value: option, label: `${t(text)} (${option})` }))}
        />
      </div>
      {error && (
        <p className="text-xs text-destructive" data-testid={`${testId}-error`}>
          {error}
        </p>
      )}
    </Field>
  );
}

/** The policy's name, durations, replicas and whether it is the default. */
function PolicyFields({ form, mode, t }: { form: PolicyForm; mode: RetentionPolicyDialogProps['mode']; t: Translate }) {
  const { name, setName, duration, setDuration, shardDuration, setShardDuration, replicaN, setReplicaN } = form;
  const { isDefault, setIsDefault, error, setError } = form;
  const { durationError, setDurationError, shardError, setShardError } = form;
  const readOnly = mode === 'view';
  return (
    <>
      <Field className="space-y-1.5" htmlFor="rp-name" label={t('field.name')}>
        <Input
          id="rp-name"
          value={name}
          disabled={mode !== 'create'}
          onChange={(event) => (setName(event.target.value), setError(null))}
          autoComplete="off"
        />
        {error && <p className="text-xs text-destructive">{error}</p>}
      </Field>
      <div className="space-y-3">
        <DurationField
          label={t('field.duration')}
          testId="rp-duration"
          options={DURATIONS}
          value={duration}
          onChange={(text) => (setDuration(text), setDurationError(null))}
          disabled={readOnly}
          error={durationError}
          t={t}
        />
        <DurationField
          label={t('field.shard_duration')}
          testId="rp-shard-duration"
          options={SHARDS}
          value={shardDuration}
          onChange={(text) => (setShardDuration(text), setShardError(null))}
          disabled={readOnly}
          error={shardError}
          t={t}
        />
      </div>
      <div className="grid grid-cols-2 items-end gap-3">
        <Field className="space-y-1.5" htmlFor="rp-replicas" label={t('field.replicas')}>
          <Input
            id="rp-replicas"
            type="number"
            min={1}
            max={10}
            value={replicaN}
            disabled={readOnly}
            onChange={(event) => setReplicaN(Math.min(10, Math.max(1, Number(event.target.value) || 1)))}
          />
        </Field>
        <label className="flex items-center gap-2 pb-2 text-sm">
          <Switch checked={isDefault} onCheckedChange={setIsDefault} disabled={readOnly} />
          {t('field.default')}
        </label>
      </div>
    </>
  );
}

/** The policy being created, viewed or changed: its fields, filled anew each time the dialog opens. */
function usePolicyForm(
  visible: boolean,
  mode: RetentionPolicyDialogProps['mode'],
  policy: RetentionPolicy | null | undefined,
) {
  const [name, setName] = useState('');
  const [duration, setDuration] = useState('30d');
  const [shardDuration, setShardDuration] = useState('1h');
  const [replicaN, setReplicaN] = useState(1);
  const [isDefault, setIsDefault] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [durationError, setDurationError] = useState<string | null>(null);
  const [shardError, setShardError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirmDrop, setConfirmDrop] = useState(false);

  useEffect(() => {
    if (!visible) return;
    setError(null);
    setDurationError(null);
    setShardError(null);
    setConfirmDrop(false);
    if (mode !== 'create' && policy) {
      setName(policy.name);
      setDuration(normaliseDuration(policy.duration));
      setShardDuration(normaliseDuration(policy.shardGroupDuration));
      setReplicaN(policy.replicaN ?? 1);
      setIsDefault(policy.default);
    } else {
      setName('');
      setDuration('30d');
      setShardDuration('1h');
      setReplicaN(1);
      setIsDefault(false);
    }
  }, [visible, mode, policy]);
  return {
    ...{ name, setName, duration, setDuration, shardDuration, setShardDuration, replicaN, setReplicaN },
    ...{ isDefault, setIsDefault, error, setError, busy, setBusy, confirmDrop, setConfirmDrop },
    ...{ durationError, setDurationError, shardError, setShardError },
  };
}

type PolicyForm = ReturnType<typeof usePolicyForm>;

interface PolicyContext {
  form: PolicyForm;
  mode: RetentionPolicyDialogProps['mode'];
  database: string;
  connectionId: string;
  onSuccess: () => void;
  onClose: () => void;
  t: Translate;
}

async function submitPolicy(context: PolicyContext): Promise<void> {
  const { form, mode, database, connectionId, onSuccess, onClose, t } = context;
  const { name, replicaN, isDefault, setError, setBusy } = form;
  const trimmed = name.trim();
  const duration = form.duration.trim();
  const shardDuration = form.shardDuration.trim();
  const durationError = isInfluxqlDuration(duration) ? null : t('error.duration_invalid', { text: duration });
  const shardError =
    shardDuration === '' || isInfluxqlDuration(shardDuration)
      ? null
      : t('error.duration_invalid', { text: shardDuration });
  form.setDurationError(durationError);
  form.setShardError(shardError);
  if (!trimmed) return setError(t('error.name_required'));
  if (!NAME_PATTERN.test(trimmed)) return setError(t('error.name_pattern'));
  if (durationError || shardError) return;
  setBusy(true);
  const config = {
    name: trimmed,
    database,
    duration,
    // Left empty, the server picks the shard group duration from the retention.
    ...(shardDuration ? { shard_duration: shardDuration } : {}),
    replica_n: replicaN,
    default: isDefault,
  };
  try {
    if (mode === 'create') await SchemaApi.createRetentionPolicy(connectionId, config);
    else await SchemaApi.alterRetentionPolicy(connectionId, config);
    notify.success(t(mode === 'create' ? 'notice.created' : 'notice.altered', { name: trimmed }));
    onSuccess();
    onClose();
  } catch (failure) {
    notify.error(
      t(mode === 'create' ? 'notice.create_failed' : 'notice.alter_failed', { error: explorerError(failure) }),
    );
  } finally {
    setBusy(false);
  }
}

async function dropPolicy(context: PolicyContext): Promise<void> {
  const { form, database, connectionId, onSuccess, onClose, t } = context;
  const { name, setBusy } = form;
  setBusy(true);
  try {
    await SchemaApi.dropRetentionPolicy(connectionId, database, name);
    notify.success(t('notice.dropped', { name }));
    onSuccess();
    onClose();
  } catch (failure) {
    notify.error(t('notice.drop_failed', { error: dropFailureText(failure) }));
  } finally {
    setBusy(false);
  }
}

function PolicyFooter(props: {
  mode: RetentionPolicyDialogProps['mode'];
  policy: RetentionPolicy | null | undefined;
  busy: boolean;
  onClose: () => void;
  onDrop: () => void;
  onSubmit: () => void;
  t: Translate;
}) {
  const { mode, policy, busy, onClose, onDrop, onSubmit, t } = props;
  const readOnly = mode === 'view';
  return (
    <>
      {mode === 'edit' && policy && !policy.default && (
        <Button variant="ghost" className="mr-auto text-destructive" onClick={onDrop} disabled={busy}>
          <Trash2 className="mr-2 h-4 w-4" />
          {t('action.drop')}
        </Button>
      )}
      <Button variant="outline" onClick={onClose} disabled={busy}>
        {readOnly ? t('action.close') : t('action.cancel')}
      </Button>
      {!readOnly && (
        <Button onClick={onSubmit} disabled={busy} data-testid="rp-submit">
          {busy && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
          {mode === 'create' ? t('action.create') : t('action.save')}
        </Button>
      )}
    </>
  );
}

export function RetentionPolicyDialog({
  visible,
  mode,
  policy,
  database,
  connectionId,
  onClose,
  onSuccess,
}: RetentionPolicyDialogProps) {
  const { t } = useTranslation('retentionPolicy');
  const form = usePolicyForm(visible, mode, policy);
  const { name, busy, confirmDrop, setConfirmDrop } = form;

  const context = { form, mode, database, connectionId, onSuccess, onClose, t };
  const submit = () => submitPolicy(context);
  const drop = () => dropPolicy(context);

  return (
    <DialogFrame
      open={visible}
      onClose={onClose}
      testId="retention-policy-dialog"
      className="max-w-md"
      title={t(TITLES[mode])}
      footer={
        <PolicyFooter
          {...{ mode, policy, busy, onClose, t }}
          onDrop={() => setConfirmDrop(true)}
          onSubmit={() => void submit()}
        />
      }
    >
      <div className="space-y-3">
        <PolicyFields form={form} mode={mode} t={t} />
        <p className="text-xs text-muted-foreground">{t('field.hint')}</p>
        {confirmDrop && (
          <div className="flex items-center justify-between rounded-md border border-destructive/40 bg-destructive/10 p-2 text-sm">
            <span>{t('confirm_drop', { name })}</span>
            <span className="flex gap-1">
              <Button
                size="sm"
                variant="destructive"
                onClick={() => void drop()}
                disabled={busy}
                data-testid="rp-drop-confirm"
              >
                {t('action.drop')}
              </Button>
              <Button size="sm" variant="outline" onClick={() => setConfirmDrop(false)}>
                {t('action.cancel')}
              </Button>
            </span>
          </div>
        )}
      </div>
    </DialogFrame>
  );
}

export interface RetentionPolicyListDialogProps {
  open: boolean;
  connectionId: string;
  database: string;
  onClose: () => void;
  /** After each change the server accepted: the tree shows the database's policies anew. */
  onChanged: () => void;
}

/** One policy of the list, with its edit and drop buttons or the drop's confirmation. */
function PolicyRow(props: {
  policy: RetentionPolicy;
  dropping: string | null;
  setDropping: (name: string | null) => void;
  busy: boolean;
  onEdit: () => void;
  onDrop: () => void;
  t: Translate;
}) {
  const { policy, dropping, setDropping, busy, t } = props;
  return (
    <tr className="border-t" data-testid="policy-row" data-policy={policy.name}>
      <td className="px-2 py-1.5">
        <span className="font-mono">{policy.name}</span>
        {policy.default && (
          <Badge variant="secondary" className="ml-2" data-testid="policy-row-default">
            {t('list.default')}
          </Badge>
        )}
      </td>
      <td className="px-2 py-1.5" title={policy.duration}>
        {formatDuration(policy.duration)}
      </td>
      <td className="px-2 py-1.5" title={policy.shardGroupDuration}>
        {formatDuration(policy.shardGroupDuration ?? '')}
      </td>
      <td className="px-2 py-1.5">{policy.replicaN ?? 1}</td>
      <td className="px-2 py-1.5 text-right">
        {dropping === policy.name ? (
          <span className="inline-flex items-center gap-1">
            <span className="mr-1 text-xs">{t('confirm_drop', { name: policy.name })}</span>
            <Button
              size="sm"
              variant="destructive"
              disabled={busy}
              onClick={props.onDrop}
              data-testid="policy-drop-confirm"
            >
              {busy && <Loader2 className="h-4 w-4 animate-spin" />}
              {t('action.drop')}
            </Button>
            <Button size="sm" variant="outline" onClick={() => setDropping(null)}>
              {t('action.cancel')}
            </Button>
          </span>
        ) : (
          <span className="inline-flex gap-1">
            <Button size="sm" variant="ghost" onClick={props.onEdit} data-testid="policy-edit">
              <Pencil className="h-4 w-4" />
              {t('action.edit')}
            </Button>
            {/* The default policy stays: the server would keep writing to it. */}
            {!policy.default && (
              <Button
                size="sm"
                variant="ghost"
                className="text-destructive"
                onClick={() => setDropping(policy.name)}
                data-testid="policy-drop"
              >
                <Trash2 className="h-4 w-4" />
                {t('action.drop')}
              </Button>
            )}
          </span>
        )}
      </td>
    </tr>
  );
}

function PolicyTable(props: {
  policies: RetentionPolicy[];
  dropping: string | null;
  setDropping: (name: string | null) => void;
  busy: boolean;
  onEdit: (policy: RetentionPolicy) => void;
  onDrop: (name: string) => void;
  t: Translate;
}) {
  const { policies, dropping, setDropping, busy, t } = props;
  return (
    <div className="max-h-[50vh] overflow-auto rounded-md border">
      <table className="w-full text-sm">
        <thead className="bg-muted/50 text-left text-xs text-muted-foreground">
          <tr>
            <th className="px-2 py-1.5 font-medium">{t('field.name')}</th>
            <th className="px-2 py-1.5 font-medium">{t('field.duration')}</th>
            <th className="px-2 py-1.5 font-medium">{t('field.shard_duration')}</th>
            <th className="px-2 py-1.5 font-medium">{t('field.replicas')}</th>
            <th className="px-2 py-1.5" />
          </tr>
        </thead>
        <tbody>
          {policies.length === 0 && (
            <tr>
              <td colSpan={5} className="px-2 py-3 text-center text-muted-foreground">
                {t('list.empty')}
              </td>
            </tr>
          )}
          {policies.map((policy) => (
            <PolicyRow
              key={policy.name}
              {...{ policy, dropping, setDropping, busy, t }}
              onEdit={() => props.onEdit(policy)}
              onDrop={() => props.onDrop(policy.name)}
            />
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** The database's policies as the server lists them, read on each opening and after each change. */
function usePolicyList(props: RetentionPolicyListDialogProps, t: Translate) {
  const { open, connectionId, database, onChanged } = props;
  const [policies, setPolicies] = useState<RetentionPolicy[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [dropping, setDropping] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      setPolicies(await SchemaApi.listRetentionPolicies(connectionId, database));
    } catch (failure) {
      setPolicies(null);
      setError(t('list.load_failed', { error: explorerError(failure) }));
    } finally {
      setLoading(false);
    }
  }, [connectionId, database, t]);
  useEffect(() => {
    if (!open) return;
    setDropping(null);
    void load();
  }, [open, load]);

  const changed = () => {
    void load();
    onChanged();
  };
  const drop = async (name: string) => {
    setBusy(true);
    try {
      await SchemaApi.dropRetentionPolicy(connectionId, database, name);
      notify.success(t('notice.dropped', { name }));
      setDropping(null);
      changed();
    } catch (failure) {
      notify.error(t('notice.drop_failed', { error: dropFailureText(failure) }));
    } finally {
      setBusy(false);
    }
  };
  return { policies, error, loading, dropping, setDropping, busy, load, changed, drop };
}

/** The policies of one database as the server lists them, each to edit or drop, and a new one to create. */
export function RetentionPolicyListDialog({
  open,
  connectionId,
  database,
  onClose,
  onChanged,
}: RetentionPolicyListDialogProps) {
  const { t } = useTranslation('retentionPolicy');
  const [editing, setEditing] = useState<{ mode: 'create' | 'edit'; policy: RetentionPolicy | null } | null>(null);
  const { policies, error, loading, dropping, setDropping, busy, load, changed, drop } = usePolicyList(
    { open, connectionId, database, onClose, onChanged },
    t,
  );

  return (
    <>
      <DialogFrame
        open={open && !editing}
        onClose={onClose}
        testId="retention-policy-list"
        className="max-w-2xl"
        title={t('list.title', { database })}
        description={t('list.description')}
        footer={
          <>
            <Button variant="outline" className="mr-auto" onClick={() => void load()} disabled={loading}>
              <RefreshCw className="h-4 w-4" />
              {t('list.refresh')}
            </Button>
            <Button variant="outline" onClick={onClose}>
              {t('action.close')}
            </Button>
            <Button onClick={() => setEditing({ mode: 'create', policy: null })} data-testid="policy-create">
              <Plus className="h-4 w-4" />
              {t('list.create')}
            </Button>
          </>
        }
      >
        {error && <p className="text-sm text-destructive">{error}</p>}
        {loading && !policies && (
          <div className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" />
            {t('list.loading')}
          </div>
        )}
        {policies && (
          <PolicyTable
            {...{ policies, dropping, setDropping, busy, t }}
            onEdit={(policy) => setEditing({ mode: 'edit', policy })}
            onDrop={(name) => void drop(name)}
          />
        )}
      </DialogFrame>
      <RetentionPolicyDialog
        visible={open && editing !== null}
        mode={editing?.mode ?? 'create'}
        policy={editing?.policy ?? null}
        database={database}
        connectionId={connectionId}
        onClose={() => setEditing(null)}
        onSuccess={changed}
      />
    </>
  );
}
