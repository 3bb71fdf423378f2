// Creates, shows, edits and drops InfluxDB retention policies.
import { Loader2, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';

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
} from '@components';
import { notify } from '@connections';
import { useTranslation } from '@i18n';
import { explorerError } from '../utils/errors';

import { SchemaApi, type RetentionPolicy } from '../api/schemaApi';
import { NAME_PATTERN, normaliseDuration } from '../utils/statements';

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

function withCurrent(options: ReadonlyArray<readonly [string, string]>, current: string) {
  return options.some(([value]) => value === current) ? options : [...options, [current, current] as const];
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
  const [name, setName] = useState('');
  const [duration, setDuration] = useState('30d');
  const [shardDuration, setShardDuration] = useState('1h');
  const [replicaN, setReplicaN] = useState(1);
  const [isDefault, setIsDefault] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirmDrop, setConfirmDrop] = useState(false);
  const readOnly = mode === 'view';

  useEffect(() => {
    if (!visible) return;
    setError(null);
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

  const submit = async () => {
    const trimmed = name.trim();
    if (!trimmed) return setError(t('error.name_required'));
    if (!NAME_PATTERN.test(trimmed)) return setError(t('error.name_pattern'));
    setBusy(true);
    const config = {
      name: trimmed,
      database,
      duration,
      shard_duration: shardDuration,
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
  };

  const drop = async () => {
    setBusy(true);
    try {
      await SchemaApi.dropRetentionPolicy(connectionId, database, name);
      notify.success(t('notice.dropped', { name }));
      onSuccess();
      onClose();
    } catch (failure) {
      notify.error(t('notice.drop_failed', { error: explorerError(failure) }));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open={visible} onOpenChange={(next) => !next && onClose()}>
      <DialogContent data-testid="retention-policy-dialog" className="max-w-md">
        <DialogHeader>
          <DialogTitle>{t(TITLES[mode])}</DialogTitle>
        </DialogHeader>
        <div className="space-y-3">
          <div className="space-y-1.5">
            <Label htmlFor="rp-name">{t('field.name')}</Label>
            <Input
              id="rp-name"
              value={name}
              disabled={mode !== 'create'}
              onChange={(event) => (setName(event.target.value), setError(null))}
              autoComplete="off"
            />
            {error && <p className="text-xs text-destructive">{error}</p>}
          </div>
          <div className="grid grid-cols-2 gap-3">
            <div className="space-y-1.5">
              <Label>{t('field.duration')}</Label>
              <Select value={duration} onValueChange={setDuration} disabled={readOnly}>
                <SelectTrigger data-testid="rp-duration">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {withCurrent(DURATIONS, duration).map(([value, label]) => (
                    <SelectItem key={value} value={value}>
                      {label === value ? value : `${t(label)} (${value})`}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
            <div className="space-y-1.5">
              <Label>{t('field.shard_duration')}</Label>
              <Select value={shardDuration} onValueChange={setShardDuration} disabled={readOnly}>
                <SelectTrigger>
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {withCurrent(SHARDS, shardDuration).map(([value, label]) => (
                    <SelectItem key={value} value={value}>
                      {label === value ? value : `${t(label)} (${value})`}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
          </div>
          <div className="grid grid-cols-2 items-end gap-3">
            <div className="space-y-1.5">
              <Label htmlFor="rp-replicas">{t('field.replicas')}</Label>
              <Input
                id="rp-replicas"
                type="number"
                min={1}
                max={10}
                value={replicaN}
                disabled={readOnly}
                onChange={(event) => setReplicaN(Math.min(10, Math.max(1, Number(event.target.value) || 1)))}
              />
            </div>
            <label className="flex items-center gap-2 pb-2 text-sm">
              <Switch checked={isDefault} onCheckedChange={setIsDefault} disabled={readOnly} />
              {t('field.default')}
            </label>
          </div>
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
        <DialogFooter>
          {mode === 'edit' && policy && !policy.default && (
            <Button
              variant="ghost"
              className="mr-auto text-destructive"
              onClick={() => setConfirmDrop(true)}
              disabled={busy}
            >
              <Trash2 className="mr-2 h-4 w-4" />
              {t('action.drop')}
            </Button>
          )}
          <Button variant="outline" onClick={onClose} disabled={busy}>
            {readOnly ? t('action.close') : t('action.cancel')}
          </Button>
          {!readOnly && (
            <Button onClick={() => void submit()} disabled={busy} data-testid="rp-submit">
              {busy && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
              {mode === 'create' ? t('action.create') : t('action.save')}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
