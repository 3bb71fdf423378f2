// The IoTDB schema templates: listing, creating, mounting and unmounting them.
import { Loader2, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';

import {
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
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
  const [names, setNames] = useState<string[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [info, setInfo] = useState<TemplateInfo | null>(null);
  const [mountTemplate, setMountTemplate] = useState('');
  const [mountPath, setMountPath] = useState('');
  const [unmountTemplate, setUnmountTemplate] = useState('');
  const [unmountPath, setUnmountPath] = useState('');
  const [busy, setBusy] = useState<string | null>(null);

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
  useEffect(() => {
    if (!open) return;
    setTab(mode === 'create' ? 'create' : mode);
    setSelected(null);
    setInfo(null);
    setMountTemplate(templateName ?? '');
    setUnmountTemplate(templateName ?? '');
    setMountPath(devicePath ?? '');
    setUnmountPath(devicePath ?? '');
    void loadList();
    if (templateName && mode === 'list') void select(templateName);
  }, [open, mode, devicePath, templateName, loadList, select]);

  const act = async (kind: 'mount' | 'unmount' | 'delete') => {
    const template = kind === 'mount' ? mountTemplate : kind === 'unmount' ? unmountTemplate : (selected ?? '');
    const path = kind === 'mount' ? mountPath.trim() : unmountPath.trim();
    if (!template) return notify.error(t('iotdb:template.mount.emptyTemplate'));
    if (kind !== 'delete' && !path) return notify.error(t('iotdb:template.mount.emptyPath'));
    if (kind === 'delete' && !window.confirm(t('iotdb:template.list.confirmDelete', { name: template }))) return;
    setBusy(kind);
    try {
      if (kind === 'delete') {
        await IotdbApi.dropTemplate(connectionId, template);
        notify.success(t('iotdb:template.list.deleteSuccess'));
        setSelected(null);
        setInfo(null);
        await loadList();
      } else {
        await (kind === 'mount' ? IotdbApi.mountTemplate : IotdbApi.unmountTemplate)(connectionId, template, path);
        notify.success(
          t(kind === 'mount' ? 'iotdb:template.mount.mountSuccess' : 'iotdb:template.mount.unmountSuccess'),
        );
        if (kind === 'mount') {
          setMountTemplate('');
          setMountPath('');
          setTab('list');
        }
      }
    } catch (failure) {
      const key =
        kind === 'delete'
          ? 'iotdb:template.list.deleteFailed'
          : kind === 'mount'
            ? 'iotdb:template.mount.mountFailed'
            : 'iotdb:template.mount.unmountFailed';
      notify.error(`${t(key)}: ${explorerError(failure)}`);
    } finally {
      setBusy(null);
    }
  };

  const picker = (value: string, change: (next: string) => void, id: string) => (
    <Select value={value} onValueChange={change}>
      <SelectTrigger id={id} className="h-8">
        <SelectValue placeholder={t('iotdb:template.mount.chooseTemplate')} />
      </SelectTrigger>
      <SelectContent>
        {names.map((name) => (
          <SelectItem key={name} value={name}>
            {name}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );

  return (
    <>
      <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
        <DialogContent
          className="max-w-3xl"
          data-testid="iotdb-template-dialog"
          onInteractOutside={(event) => event.preventDefault()}
        >
          <DialogHeader>
            <DialogTitle>{t('iotdb:template.title')}</DialogTitle>
          </DialogHeader>
          <Tabs value={tab} onValueChange={setTab}>
            <TabsList>
              <TabsTrigger value="list">{t('iotdb:template.tabs.list')}</TabsTrigger>
              <TabsTrigger value="create">{t('iotdb:template.tabs.create')}</TabsTrigger>
              <TabsTrigger value="mount">{t('iotdb:template.tabs.mount')}</TabsTrigger>
            </TabsList>
            <TabsContent value="list">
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
                            onClick={() => void select(name)}
                          >
                            {name}
                          </button>
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
                <div className="min-h-48 rounded-md border p-2 text-sm">
                  {!selected ? (
                    <span className="text-muted-foreground">{t('iotdb:template.list.selectTemplate')}</span>
                  ) : (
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
                          onClick={() => void act('delete')}
                          data-testid="template-delete"
                        >
                          {busy === 'delete' ? (
                            <Loader2 className="h-4 w-4 animate-spin" />
                          ) : (
                            <Trash2 className="h-4 w-4" />
                          )}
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
                  )}
                </div>
              </div>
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
              <Card>
                <CardHeader className="pb-1">
                  <CardTitle className="text-sm">{t('iotdb:template.mount.mountTitle')}</CardTitle>
                </CardHeader>
                <CardContent className="grid grid-cols-[1fr_1fr_auto] items-end gap-2">
                  <div className="space-y-1">
                    <Label htmlFor="mount-template">{t('iotdb:template.mount.template')}</Label>
                    {picker(mountTemplate, setMountTemplate, 'mount-template')}
                  </div>
                  <div className="space-y-1">
                    <Label htmlFor="mount-path">{t('iotdb:template.mount.path')}</Label>
                    <Input
                      id="mount-path"
                      className="h-8"
                      value={mountPath}
                      placeholder={t('iotdb:template.mount.pathPlaceholder')}
                      onChange={(event) => setMountPath(event.target.value)}
                    />
                  </div>
                  <Button disabled={busy !== null} onClick={() => void act('mount')} data-testid="template-mount">
                    {busy === 'mount' && <Loader2 className="h-4 w-4 animate-spin" />}
                    {t('iotdb:template.mount.mount')}
                  </Button>
                </CardContent>
              </Card>
              <Card>
                <CardHeader className="pb-1">
                  <CardTitle className="text-sm">{t('iotdb:template.mount.unmountTitle')}</CardTitle>
                </CardHeader>
                <CardContent className="grid grid-cols-[1fr_1fr_auto_auto] items-end gap-2">
                  <div className="space-y-1">
                    <Label htmlFor="unmount-template">{t('iotdb:template.mount.template')}</Label>
                    {picker(unmountTemplate, setUnmountTemplate, 'unmount-template')}
                  </div>
                  <div className="space-y-1">
                    <Label htmlFor="unmount-path">{t('iotdb:template.mount.path')}</Label>
                    <Input
                      id="unmount-path"
                      className="h-8"
                      value={unmountPath}
                      placeholder={t('iotdb:template.mount.pathPlaceholder')}
                      onChange={(event) => setUnmountPath(event.target.value)}
                    />
                  </div>
                  <Button
                    variant="outline"
                    disabled={busy !== null}
                    onClick={() => void act('unmount')}
                    data-testid="template-unmount"
                  >
                    {busy === 'unmount' && <Loader2 className="h-4 w-4 animate-spin" />}
                    {t('iotdb:template.mount.unmount')}
                  </Button>
                  <Button
                    variant="ghost"
                    onClick={() => {
                      setUnmountTemplate('');
                      setUnmountPath('');
                    }}
                  >
                    {t('iotdb:template.mount.clear')}
                  </Button>
                </CardContent>
              </Card>
            </TabsContent>
          </Tabs>
          <DialogFooter>
            <Button variant="outline" onClick={onClose}>
              {t('iotdb:template.close')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}
