// The IoTDB schema templates: listing, creating, mounting and unmounting them.
import { Loader2, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';

import {
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  DialogFrame,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from '@components';
import { notify } from '@connections';
import { useTranslation } from '@i18n';

import { IotdbApi } from '../../api/iotdbApi';
import { explorerError } from '../../utils/errors';
import { TemplateCreateForm } from '../IotdbDialogs';

interface TemplateInfo {
  name?: string;
  measurements?: string[];
  data_types?: string[];
  encodings?: string[];
  compressions?: string[];
}

type Translate = (key: string, options?: Record<string, unknown>) => string;
type Busy = 'mount' | 'unmount' | 'delete' | null;

/** The templates the server holds, and the one chosen with what it holds. */
function useTemplates(connectionId: string, t: Translate) {
  const [names, setNames] = useState<string[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [info, setInfo] = useState<TemplateInfo | null>(null);
  const loadList = useCallback(async () => {
    try {
      const list = await IotdbApi.templates(connectionId);
      setNames((list ?? []).map(String));
    } catch (failure) {
      notify.error(t('iotdb:template.list.loadFailed', { error: explorerError(failure) }));
    }
  }, [connectionId, t]);
  const select = useCallback(
    async (name: string) => {
      setSelected(name);
      setInfo(null);
      try {
        setInfo(await IotdbApi.templateInfo(connectionId, name));
      } catch (failure) {
        notify.error(t('iotdb:template.list.detailFailed', { error: explorerError(failure) }));
      }
    },
    [connectionId, t],
  );
  const forget = () => {
    setSelected(null);
    setInfo(null);
  };
  return { names, selected, info, loadList, select, forget };
}

type Templates = ReturnType<typeof useTemplates>;

function TemplateDetail(props: { templates: Templates; busy: Busy; onDelete: () => void; t: Translate }) {
  const { templates, busy, t } = props;
  const { selected, info } = templates;
  if (!selected) return <span className="text-muted-foreground">{t('iotdb:template.list.selectTemplate')}</span>;
  return (
    <div className="space-y-2" data-testid="template-detail">
      <div className="flex items-center justify-between">
        <div>
          <div className="font-medium">{selected}</div>
          <div className="text-xs text-muted-foreground">
            {t('iotdb:template.list.seriesCount', { count: info?.measurements?.length ?? 0 })}
          </div>
        </div>
        <Button
          size="sm"
          variant="destructive"
          disabled={busy !== null}
          onClick={props.onDelete}
          data-testid="template-delete"
        >
          {busy === 'delete' ? <Loader2 className="h-4 w-4 animate-spin" /> : <Trash2 className="h-4 w-4" />}
          {t('iotdb:template.list.delete')}
        </Button>
      </div>
      <table className="w-full text-xs">
        <thead>
          <tr className="text-left text-muted-foreground">
            <th>{t('iotdb:template.list.measurement')}</th>
            <th>{t('iotdb:template.list.dataType')}</th>
            <th>{t('iotdb:template.list.encoding')}</th>
            <th>{t('iotdb:template.list.compression')}</th>
          </tr>
        </thead>
        <tbody>
          {(info?.measurements ?? []).map((measurement, index) => (
            <tr key={measurement} className="border-t">
              <td className="py-0.5 font-mono">{measurement}</td>
              <td>{info?.data_types?.[index]}</td>
              <td>{info?.encodings?.[index]}</td>
              <td>{info?.compressions?.[index]}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function TemplateList(props: { templates: Templates; busy: Busy; onDelete: () => void; t: Translate }) {
  const { templates, t } = props;
  const { names, selected } = templates;
  return (
    <div className="grid grid-cols-[14rem_1fr] gap-3">
      <div className="rounded-md border">
        <div className="border-b px-2 py-1 text-xs text-muted-foreground">
          {t('iotdb:template.list.count', { count: names.length })}
        </div>
        {names.length === 0 ? (
          <div className="p-3 text-sm text-muted-foreground">{t('iotdb:template.list.empty')}</div>
        ) : (
          <ul data-testid="template-names">
            {names.map((name) => (
              <li key={name}>
                <button
                  type="button"
                  className={`w-full px-2 py-1 text-left text-sm hover:bg-accent ${selected === name ? 'bg-accent' : ''}`}
                  onClick={() => void templates.select(name)}
                >
                  {name}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
      <div className="min-h-48 rounded-md border p-2 text-sm">
        <TemplateDetail {...props} />
      </div>
    </div>
  );
}

/** A template and a path, and the button that mounts or unmounts the one on the other. */
function MountCard(props: {
  kind: 'mount' | 'unmount';
  names: string[];
  template: string;
  setTemplate: (name: string) => void;
  path: string;
  setPath: (path: string) => void;
  busy: Busy;
  run: () => void;
  children?: ReactNode;
  t: Translate;
}) {
  const { kind, t } = props;
  return (
    <Card>
      <CardHeader className="pb-1">
        <CardTitle className="text-sm">{t(`iotdb:template.mount.${kind}Title`)}</CardTitle>
      </CardHeader>
      <CardContent
        className={`grid ${kind === 'mount' ? 'grid-cols-[1fr_1fr_auto]' : 'grid-cols-[1fr_1fr_auto_auto]'} items-end gap-2`}
      >
        <div className="space-y-1">
          <Label htmlFor={`${kind}-template`}>{t('iotdb:template.mount.template')}</Label>
          <Select value={props.template} onValueChange={props.setTemplate}>
            <SelectTrigger id={`${kind}-template`} className="h-8">
              <SelectValue placeholder={t('iotdb:template.mount.chooseTemplate')} />
            </SelectTrigger>
            <SelectContent>
              {props.names.map((name) => (
                <SelectItem key={name} value={name}>
                  {name}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
        <div className="space-y-1">
          <Label htmlFor={`${kind}-path`}>{t('iotdb:template.mount.path')}</Label>
          <Input
            id={`${kind}-path`}
            className="h-8"
            value={props.path}
            placeholder={t('iotdb:template.mount.pathPlaceholder')}
            onChange={(event) => props.setPath(event.target.value)}
          />
        </div>
        <Button
          {...(kind === 'unmount' ? { variant: 'outline' as const } : {})}
          disabled={props.busy !== null}
          onClick={props.run}
          data-testid={`template-${kind}`}
        >
          {props.busy === kind && <Loader2 className="h-4 w-4 animate-spin" />}
          {t(`iotdb:template.mount.${kind}`)}
        </Button>
        {props.children}
      </CardContent>
    </Card>
  );
}

/** The mount and unmount cards' template and path. */
function useMountForm() {
  const [mountTemplate, setMountTemplate] = useState('');
  const [mountPath, setMountPath] = useState('');
  const [unmountTemplate, setUnmountTemplate] = useState('');
  const [unmountPath, setUnmountPath] = useState('');
  const fill = (template: string, path: string) => {
    setMountTemplate(template);
    setUnmountTemplate(template);
    setMountPath(path);
    setUnmountPath(path);
  };
  return {
    ...{ mountTemplate, setMountTemplate, mountPath, setMountPath },
    ...{ unmountTemplate, setUnmountTemplate, unmountPath, setUnmountPath, fill },
  };
}

function MountTab(props: {
  form: ReturnType<typeof useMountForm>;
  names: string[];
  busy: Busy;
  act: (kind: 'mount' | 'unmount') => void;
  t: Translate;
}) {
  const { form, names, busy, t } = props;
  const { mountTemplate, setMountTemplate, mountPath, setMountPath } = form;
  const { unmountTemplate, setUnmountTemplate, unmountPath, setUnmountPath } = form;
  return (
    <>
      <MountCard
        {...{ kind: 'mount', names, busy, t }}
        {...{ template: mountTemplate, setTemplate: setMountTemplate, path: mountPath, setPath: setMountPath }}
        run={() => props.act('mount')}
      />
      <MountCard
        {...{ kind: 'unmount', names, busy, t }}
        {...{ template: unmountTemplate, setTemplate: setUnmountTemplate, path: unmountPath }}
        setPath={setUnmountPath}
        run={() => props.act('unmount')}
      >
        <Button
          variant="ghost"
          onClick={() => {
            setUnmountTemplate('');
            setUnmountPath('');
          }}
        >
          {t('iotdb:template.mount.clear')}
        </Button>
      </MountCard>
    </>
  );
}

/** What the dialog's buttons do: check the input, run the action, and reset what it changed. */
function templateActions(context: {
  connectionId: string;
  templates: Templates;
  form: ReturnType<typeof useMountForm>;
  setBusy: (busy: Busy) => void;
  setTab: (tab: string) => void;
  t: Translate;
}) {
  const { connectionId, templates, form, setBusy, setTab, t } = context;
  return async (kind: 'mount' | 'unmount' | 'delete') => {
    const template =
      kind === 'mount' ? form.mountTemplate : kind === 'unmount' ? form.unmountTemplate : (templates.selected ?? '');
    const path = kind === 'mount' ? form.mountPath.trim() : form.unmountPath.trim();
    if (!template) return notify.error(t('iotdb:template.mount.emptyTemplate'));
    if (kind !== 'delete' && !path) return notify.error(t('iotdb:template.mount.emptyPath'));
    if (kind === 'delete' && !window.confirm(t('iotdb:template.list.confirmDelete', { name: template }))) return;
    setBusy(kind);
    try {
      await runTemplateAction(kind, connectionId, template, path, t);
      if (kind === 'delete') {
        templates.forget();
        await templates.loadList();
      } else if (kind === 'mount') {
        form.setMountTemplate('');
        form.setMountPath('');
        setTab('list');
      }
    } catch (failure) {
      notify.error(`${t(FAILED_KEYS[kind])}: ${explorerError(failure)}`);
    } finally {
      setBusy(null);
    }
  };
}

export function IotdbTemplateDialog({
  open,
  onClose,
  connectionId,
  mode = 'list',
  devicePath,
  templateName,
}: {
  open: boolean;
  onClose: () => void;
  connectionId: string;
  mode?: 'list' | 'create' | 'mount';
  devicePath?: string;
  templateName?: string;
}) {
  const { t } = useTranslation('iotdb');
  const [tab, setTab] = useState<string>(mode);
  const templates = useTemplates(connectionId, t);
  const { names, loadList, select } = templates;
  const form = useMountForm();
  const [busy, setBusy] = useState<Busy>(null);
  const forget = templates.forget;
  useEffect(() => {
    if (!open) return;
    setTab(mode === 'create' ? 'create' : mode);
    forget();
    form.fill(templateName ?? '', devicePath ?? '');
    void loadList();
    if (templateName && mode === 'list') void select(templateName);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, mode, devicePath, templateName, loadList, select]);

  const act = templateActions({ connectionId, templates, form, setBusy, setTab, t });

  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      testId="iotdb-template-dialog"
      className="max-w-3xl"
      stayOnOutside
      title={t('iotdb:template.title')}
      footer={
        <Button variant="outline" onClick={onClose}>
          {t('iotdb:template.close')}
        </Button>
      }
    >
      <Tabs value={tab} onValueChange={setTab}>
        <TabsList>
          <TabsTrigger value="list">{t('iotdb:template.tabs.list')}</TabsTrigger>
          <TabsTrigger value="create">{t('iotdb:template.tabs.create')}</TabsTrigger>
          <TabsTrigger value="mount">{t('iotdb:template.tabs.mount')}</TabsTrigger>
        </TabsList>
        <TabsContent value="list">
          <TemplateList templates={templates} busy={busy} onDelete={() => void act('delete')} t={t} />
        </TabsContent>
        <TabsContent value="create">
          <TemplateCreateForm
            connectionId={connectionId}
            onCreated={() => {
              setTab('list');
              void loadList();
            }}
            onCancel={() => setTab('list')}
          />
        </TabsContent>
        <TabsContent value="mount" className="space-y-3">
          <MountTab form={form} names={names} busy={busy} act={(kind) => void act(kind)} t={t} />
        </TabsContent>
      </Tabs>
    </DialogFrame>
  );
}

const FAILED_KEYS = {
  delete: 'iotdb:template.list.deleteFailed',
  mount: 'iotdb:template.mount.mountFailed',
  unmount: 'iotdb:template.mount.unmountFailed',
} as const;

/** Drops, mounts or unmounts the template, and says so. */
async function runTemplateAction(
  kind: 'mount' | 'unmount' | 'delete',
  connectionId: string,
  template: string,
  path: string,
  t: Translate,
): Promise<void> {
  if (kind === 'delete') {
    await IotdbApi.dropTemplate(connectionId, template);
    notify.success(t('iotdb:template.list.deleteSuccess'));
    return;
  }
  await (kind === 'mount' ? IotdbApi.mountTemplate : IotdbApi.unmountTemplate)(connectionId, template, path);
  notify.success(t(kind === 'mount' ? 'iotdb:template.mount.mountSuccess' : 'iotdb:template.mount.unmountSuccess'));
}
