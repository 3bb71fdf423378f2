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
import { errorMessage, notify } from '@connections';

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

const DURATIONS = [
  ['1h', '1小时'],
  ['1d', '1天'],
  ['7d', '1周'],
  ['30d', '1个月'],
  ['90d', '3个月'],
  ['180d', '6个月'],
  ['365d', '1年'],
  ['0s', '永久'],
] as const;
const SHARDS = [
  ['1h', '1小时'],
  ['6h', '6小时'],
  ['12h', '12小时'],
  ['1d', '1天'],
  ['7d', '7天'],
] as const;

const TITLES = { create: '创建保留策略', view: '查看保留策略', edit: '编辑保留策略' } as const;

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
    if (!trimmed) return setError('请输入策略名称');
    if (!NAME_PATTERN.test(trimmed)) return setError('策略名称只能包含字母、数字和下划线，且不能以数字开头');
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
      notify.success(`${mode === 'create' ? '创建成功' : '修改成功'}: ${trimmed}`);
      onSuccess();
      onClose();
    } catch (failure) {
      notify.error(`${mode === 'create' ? '创建保留策略失败' : '修改保留策略失败'}: ${errorMessage(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  const drop = async () => {
    setBusy(true);
    try {
      await SchemaApi.dropRetentionPolicy(connectionId, database, name);
      notify.success(`删除成功: ${name}`);
      onSuccess();
      onClose();
    } catch (failure) {
      notify.error(`删除保留策略失败: ${errorMessage(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open={visible} onOpenChange={(next) => !next && onClose()}>
      <DialogContent data-testid="retention-policy-dialog" className="max-w-md">
        <DialogHeader>
          <DialogTitle>{TITLES[mode]}</DialogTitle>
        </DialogHeader>
        <div className="space-y-3">
          <div className="space-y-1.5">
            <Label htmlFor="rp-name">策略名称</Label>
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
              <Label>持续时间</Label>
              <Select value={duration} onValueChange={setDuration} disabled={readOnly}>
                <SelectTrigger data-testid="rp-duration">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {withCurrent(DURATIONS, duration).map(([value, label]) => (
                    <SelectItem key={value} value={value}>
                      {label} ({value})
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
            <div className="space-y-1.5">
              <Label>分片组持续时间</Label>
              <Select value={shardDuration} onValueChange={setShardDuration} disabled={readOnly}>
                <SelectTrigger>
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {withCurrent(SHARDS, shardDuration).map(([value, label]) => (
                    <SelectItem key={value} value={value}>
                      {label} ({value})
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
          </div>
          <div className="grid grid-cols-2 items-end gap-3">
            <div className="space-y-1.5">
              <Label htmlFor="rp-replicas">副本数</Label>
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
              设为默认策略
            </label>
          </div>
          <p className="text-xs text-muted-foreground">
            时长单位: ns, us, ms, s, m, h, d, w；例如 1h30m、7d，0s 表示永久保留。
          </p>
          {confirmDrop && (
            <div className="flex items-center justify-between rounded-md border border-destructive/40 bg-destructive/10 p-2 text-sm">
              <span>确认删除保留策略 &quot;{name}&quot;?</span>
              <span className="flex gap-1">
                <Button
                  size="sm"
                  variant="destructive"
                  onClick={() => void drop()}
                  disabled={busy}
                  data-testid="rp-drop-confirm"
                >
                  删除
                </Button>
                <Button size="sm" variant="outline" onClick={() => setConfirmDrop(false)}>
                  取消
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
              删除
            </Button>
          )}
          <Button variant="outline" onClick={onClose} disabled={busy}>
            {readOnly ? '关闭' : '取消'}
          </Button>
          {!readOnly && (
            <Button onClick={() => void submit()} disabled={busy} data-testid="rp-submit">
              {busy && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
              {mode === 'create' ? '创建' : '保存'}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
