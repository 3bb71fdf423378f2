// The extensions panel: plugins, API integrations, webhooks and automation rules, one tab each;
// each record is switched on and off, tested or run, plugins uninstalled, and new records added.
import {
  AlertCircle,
  AlertTriangle,
  CheckCircle2,
  Circle,
  Filter,
  Info,
  MoreHorizontal,
  Play,
  Plus,
  RefreshCw,
  Send,
  Trash2,
} from 'lucide-react';
import { useCallback, useEffect, useMemo, useState, type ReactElement, type ReactNode } from 'react';

import {
  Badge,
  Button,
  Dialog,
  DialogContent,
  DialogHeader,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Popover,
  PopoverContent,
  PopoverTrigger,
  SearchInput,
  Switch,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from '@components';
import { cn, logger, showMessage } from '@core';
import { useI18nStore, useTranslation } from '@i18n';

import { call, failureMessage } from '../api/call';
import { CreateExtensionDialog } from './CreateExtensionDialog';
import {
  extensionsApi,
  loadExtensionLists,
  type ApiIntegration,
  type AutomationRule,
  type ExtensionKind,
  type ExtensionLists,
  type Plugin,
  type Webhook,
} from './extensionsApi';

export type StatusFilter = 'all' | 'active' | 'inactive' | 'error';

const EMPTY: ExtensionLists = { plugins: [], api: [], webhooks: [], automation: [] };

/** The icon of a display status. */
export function StatusIcon({ status }: { status: string }): ReactElement {
  if (status === 'active' || status === 'connected')
    return <CheckCircle2 className="h-3.5 w-3.5 text-green-500" data-status={status} data-testid="extension-status" />;
  if (status === 'inactive' || status === 'disconnected' || status === 'paused')
    return <Circle className="h-3.5 w-3.5 text-muted-foreground" data-status={status} data-testid="extension-status" />;
  if (status === 'error')
    return <AlertCircle className="h-3.5 w-3.5 text-red-500" data-status={status} data-testid="extension-status" />;
  return <AlertTriangle className="h-3.5 w-3.5 text-yellow-500" data-status={status} data-testid="extension-status" />;
}

export const pluginStatus = (plugin: Pick<Plugin, 'enabled'>) => (plugin.enabled ? 'active' : 'inactive');
export const integrationStatus = (item: Pick<ApiIntegration, 'enabled'>) =>
  item.enabled ? 'connected' : 'disconnected';
export const switchedStatus = (item: { enabled: boolean }) => (item.enabled ? 'active' : 'paused');

/** Whether a status passes the filter: "active" takes active and connected, "inactive" the grey ones. */
export function statusPasses(status: string, filter: StatusFilter): boolean {
  if (filter === 'all') return true;
  if (filter === 'active') return status === 'active' || status === 'connected';
  if (filter === 'inactive') return status === 'inactive' || status === 'disconnected' || status === 'paused';
  return status === 'error';
}

function matches(search: string, ...fields: (string | undefined)[]): boolean {
  const needle = search.trim().toLowerCase();
  return needle === '' || fields.some((field) => (field ?? '').toLowerCase().includes(needle));
}

function Card({ children, testId }: { children: ReactNode; testId: string }): ReactElement {
  return (
    <div className="space-y-1.5 rounded-md border p-2 text-sm" data-testid={testId}>
      {children}
    </div>
  );
}

export function ExtensionsPanel({ className }: { className?: string }): ReactElement {
  const { t } = useTranslation('extension');
  const language = useI18nStore((state) => state.currentLanguage);
  const [activeTab, setActiveTab] = useState<string>('plugins');
  const [lists, setLists] = useState<ExtensionLists>(EMPTY);
  const [busy, setBusy] = useState(false);
  const [search, setSearch] = useState('');
  const [statusFilter, setStatusFilter] = useState<StatusFilter>('all');
  const [addOpen, setAddOpen] = useState(false);
  const [creating, setCreating] = useState<ExtensionKind | null>(null);
  const [details, setDetails] = useState<Plugin | null>(null);

  const load = useCallback(async () => {
    setBusy(true);
    try {
      setLists(await loadExtensionLists());
    } catch (error) {
      logger.error('加载扩展数据失败:', error);
      showMessage.error(t('load_failed'));
      setLists(EMPTY);
    } finally {
      setBusy(false);
    }
  }, [t]);

  useEffect(() => void load(), [load]);

  const patch = <K extends ExtensionKind>(kind: K, id: string, changes: Partial<ExtensionLists[K][number]>): void =>
    setLists((current) => ({
      ...current,
      [kind]: (current[kind] as { id: string }[]).map((item) => (item.id === id ? { ...item, ...changes } : item)),
    }));

  const toggle = async (
    kind: ExtensionKind,
    id: string,
    enabled: boolean,
    send: (id: string, enabled: boolean) => Promise<unknown>,
    doneKey: string,
  ): Promise<void> => {
    try {
      await send(id, enabled);
      patch(kind, id, { enabled });
      showMessage.success(`${t(doneKey)}${enabled ? t('enabled_word') : t('disabled_word')}`);
    } catch (error) {
      logger.error('切换扩展状态失败:', failureMessage(error));
      showMessage.error(t('operation_failed'));
    }
  };

  const remove = async (
    kind: Exclude<ExtensionKind, 'plugins'>,
    id: string,
    send: (id: string) => Promise<unknown>,
  ): Promise<void> => {
    try {
      await send(id);
      setLists((current) => ({
        ...current,
        [kind]: (current[kind] as { id: string }[]).filter((item) => item.id !== id),
      }));
      showMessage.success(t('delete_success'));
    } catch (error) {
      logger.error('删除扩展失败:', failureMessage(error));
      showMessage.error(t('delete_failed'));
    }
  };

  const deleteItem = (onSelect: () => void, testId: string): ReactElement => (
    <DropdownMenuItem className="text-destructive" onClick={onSelect} data-testid={testId}>
      <Trash2 className="mr-2 h-3.5 w-3.5" />
      {t('delete')}
    </DropdownMenuItem>
  );

  const uninstall = async (plugin: Plugin): Promise<void> => {
    try {
      await extensionsApi.uninstallPlugin(plugin.id);
      setLists((current) => ({ ...current, plugins: current.plugins.filter((item) => item.id !== plugin.id) }));
      showMessage.success(t('delete_success'));
    } catch (error) {
      logger.error('卸载插件失败:', failureMessage(error));
      showMessage.error(t('delete_failed'));
    }
  };

  const testIntegration = async (integration: ApiIntegration): Promise<void> => {
    setBusy(true);
    try {
      const answer = await extensionsApi.testApiIntegration(integration);
      if (answer?.success) showMessage.success(t('api_test_success'));
      else
        showMessage.error(t('api_test_failed'), undefined, 'extensions', answer ? `HTTP ${answer.status}` : undefined);
    } catch (error) {
      showMessage.error(t('api_test_failed'), undefined, 'extensions', failureMessage(error));
    } finally {
      setBusy(false);
    }
  };

  const triggerWebhook = async (webhook: Webhook): Promise<void> => {
    const event = webhook.events[0];
    if (!event) {
      showMessage.warning(t('webhook_no_events'));
      return;
    }
    setBusy(true);
    try {
      const sent = await extensionsApi.triggerWebhook(webhook.id, event, { test: true, source: 'extensions-panel' });
      if (sent === false) showMessage.warning(t('webhook_not_sent'));
      else showMessage.success(t('webhook_sent', { event }));
    } catch (error) {
      showMessage.error(t('webhook_failed'), undefined, 'extensions', failureMessage(error));
    } finally {
      setBusy(false);
    }
  };

  const executeRule = async (rule: AutomationRule): Promise<void> => {
    try {
      await extensionsApi.executeAutomationRule(rule.id);
      // The stored count and time are the back end's; the run's answer counts the runs before it.
      const rules = (await call('get_automation_rules')) ?? [];
      setLists((current) => ({ ...current, automation: rules }));
      showMessage.success(t('rule_executed'), undefined, 'extensions', t('rule_executed_desc'));
    } catch (error) {
      showMessage.error(t('rule_execute_failed'), undefined, 'extensions', failureMessage(error));
    }
  };

  const time = (value: string | null | undefined): string => {
    if (!value) return '';
    const date = new Date(value);
    if (Number.isNaN(date.getTime())) return value;
    return new Intl.DateTimeFormat(language, {
      month: 'short',
      day: 'numeric',
      hour: '2-digit',
      minute: '2-digit',
    }).format(date);
  };

  const shown = useMemo(
    () => ({
      plugins: lists.plugins.filter(
        (item) =>
          statusPasses(pluginStatus(item), statusFilter) && matches(search, item.name, item.description, item.author),
      ),
      api: lists.api.filter(
        (item) =>
          statusPasses(integrationStatus(item), statusFilter) &&
          matches(search, item.name, item.endpoint, item.integration_type),
      ),
      webhooks: lists.webhooks.filter(
        (item) => statusPasses(switchedStatus(item), statusFilter) && matches(search, item.name, item.url),
      ),
      automation: lists.automation.filter(
        (item) => statusPasses(switchedStatus(item), statusFilter) && matches(search, item.name, item.description),
      ),
    }),
    [lists, search, statusFilter],
  );

  const enableSwitch = (checked: boolean, onChange: (value: boolean) => void, testId: string): ReactElement => (
    <label className="flex items-center gap-1.5 text-xs text-muted-foreground">
      <Switch checked={checked} onCheckedChange={onChange} data-testid={testId} />
      {checked ? t('enabled') : t('disabled')}
    </label>
  );

  const menu = (children: ReactNode): ReactElement => (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button size="icon" variant="ghost" className="h-6 w-6" data-testid="extension-menu">
          <MoreHorizontal className="h-3.5 w-3.5" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">{children}</DropdownMenuContent>
    </DropdownMenu>
  );

  const empty = (title: string, hint: string): ReactElement => (
    <div className="py-10 text-center" data-testid="extension-empty">
      <p className="text-sm font-medium">{title}</p>
      <p className="mt-1 text-xs text-muted-foreground">{hint}</p>
    </div>
  );

  const spinner = (
    <div className="flex justify-center py-10" data-testid="extension-busy">
      <RefreshCw className="h-5 w-5 animate-spin text-muted-foreground" />
    </div>
  );

  const tab = (value: ExtensionKind, body: ReactNode): ReactElement => (
    <TabsContent value={value} className="min-h-0 flex-1 space-y-2 overflow-auto pb-3">
      {busy ? spinner : body}
    </TabsContent>
  );

  return (
    <div className={cn('flex h-full min-h-0 flex-col', className)} data-testid="extensions-panel">
      <div className="flex shrink-0 items-center gap-1 px-3 pt-2">
        <SearchInput
          iconSize="sm"
          value={search}
          placeholder={t('search_placeholder')}
          onChange={(event) => setSearch(event.target.value)}
          onClear={() => setSearch('')}
          data-testid="extension-search"
        />
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button
              size="icon"
              variant={statusFilter === 'all' ? 'ghost' : 'default'}
              className="h-7 w-7 shrink-0"
              title={t('status_filter')}
              data-testid="extension-status-filter"
            >
              <Filter className="h-4 w-4" />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            <DropdownMenuLabel>{t('status_filter')}</DropdownMenuLabel>
            <DropdownMenuSeparator />
            {(['all', 'active', 'inactive', 'error'] as const).map((value) => (
              <DropdownMenuItem key={value} onClick={() => setStatusFilter(value)}>
                {t(`status_${value}`)}
              </DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
        <Button
          size="icon"
          variant="ghost"
          className="h-7 w-7 shrink-0"
          title={t('refresh')}
          onClick={() => void load()}
          data-testid="extension-refresh"
        >
          <RefreshCw className={cn('h-4 w-4', busy && 'animate-spin')} />
        </Button>
        <Popover open={addOpen} onOpenChange={setAddOpen}>
          <PopoverTrigger asChild>
            <Button size="icon" className="h-7 w-7 shrink-0" title={t('add_extension')} data-testid="extension-add">
              <Plus className="h-4 w-4" />
            </Button>
          </PopoverTrigger>
          <PopoverContent align="end" className="w-56 p-3">
            <p className="text-sm font-medium">{t('add_extension')}</p>
            <p className="mb-2 text-xs text-muted-foreground">{t('add_extension_hint')}</p>
            <div className="grid grid-cols-2 gap-2">
              {(['plugins', 'api', 'webhooks', 'automation'] as const).map((kind) => (
                <Button
                  key={kind}
                  size="sm"
                  variant="outline"
                  className="h-8 text-xs"
                  onClick={() => {
                    setAddOpen(false);
                    setActiveTab(kind);
                    setCreating(kind);
                  }}
                  data-testid={`extension-add-${kind}`}
                >
                  {t(`add_${kind}`)}
                </Button>
              ))}
            </div>
          </PopoverContent>
        </Popover>
      </div>
      <Tabs value={activeTab} onValueChange={setActiveTab} className="flex min-h-0 flex-1 flex-col px-3 pt-2">
        <TabsList className="grid w-full shrink-0 grid-cols-4">
          {(['plugins', 'api', 'webhooks', 'automation'] as const).map((kind) => (
            <TabsTrigger
              key={kind}
              value={kind}
              className="min-w-0 px-1 text-[11px]"
              data-testid={`extension-tab-${kind}`}
            >
              <span className="truncate">{t(`tab_${kind}`)}</span>
            </TabsTrigger>
          ))}
        </TabsList>
        {tab(
          'plugins',
          shown.plugins.length === 0
            ? empty(t('no_plugins'), t('no_plugins_hint'))
            : shown.plugins.map((plugin) => (
                <Card key={plugin.id} testId="plugin-card">
                  <div className="flex items-center gap-1.5">
                    <StatusIcon status={pluginStatus(plugin)} />
                    <span className="min-w-0 truncate font-medium">{plugin.name}</span>
                    <Badge variant="secondary" className="h-5 px-1.5 text-[10px]">
                      v{plugin.version}
                    </Badge>
                    <div className="ml-auto">
                      {menu(
                        <>
                          <DropdownMenuItem onClick={() => setDetails(plugin)}>
                            <Info className="mr-2 h-3.5 w-3.5" />
                            {t('details')}
                          </DropdownMenuItem>
                          <DropdownMenuItem
                            className="text-destructive"
                            onClick={() => void uninstall(plugin)}
                            data-testid="plugin-uninstall"
                          >
                            <Trash2 className="mr-2 h-3.5 w-3.5" />
                            {t('uninstall')}
                          </DropdownMenuItem>
                        </>,
                      )}
                    </div>
                  </div>
                  {plugin.description && (
                    <p className="line-clamp-2 text-xs text-muted-foreground">{plugin.description}</p>
                  )}
                  <div className="flex items-center justify-between text-xs text-muted-foreground">
                    <span>{plugin.author}</span>
                    {enableSwitch(
                      plugin.enabled,
                      (value) => void toggle('plugins', plugin.id, value, extensionsApi.togglePlugin, 'plugin_toggled'),
                      'plugin-switch',
                    )}
                  </div>
                </Card>
              )),
        )}
        {tab(
          'api',
          shown.api.length === 0
            ? empty(t('no_integrations'), t('no_integrations_hint'))
            : shown.api.map((integration) => (
                <Card key={integration.id} testId="integration-card">
                  <div className="flex items-center gap-1.5">
                    <StatusIcon status={integrationStatus(integration)} />
                    <span className="min-w-0 truncate font-medium">{integration.name}</span>
                    <Badge variant="outline" className="h-5 px-1.5 text-[10px]">
                      {integration.integration_type}
                    </Badge>
                    <div className="ml-auto">
                      {menu(
                        deleteItem(
                          () => void remove('api', integration.id, extensionsApi.deleteApiIntegration),
                          'integration-delete',
                        ),
                      )}
                    </div>
                  </div>
                  <p className="break-all font-mono text-xs text-muted-foreground">{integration.endpoint}</p>
                  <div className="flex items-center justify-between gap-2">
                    {enableSwitch(
                      integration.enabled,
                      (value) =>
                        void toggle(
                          'api',
                          integration.id,
                          value,
                          extensionsApi.toggleApiIntegration,
                          'integration_toggled',
                        ),
                      'integration-switch',
                    )}
                    <Button
                      size="sm"
                      variant="outline"
                      className="h-6 px-2 text-xs"
                      onClick={() => void testIntegration(integration)}
                      data-testid="integration-test"
                    >
                      <Send className="mr-1 h-3 w-3" />
                      {t('test')}
                    </Button>
                  </div>
                </Card>
              )),
        )}
        {tab(
          'webhooks',
          shown.webhooks.length === 0
            ? empty(t('no_webhooks'), t('no_webhooks_hint'))
            : shown.webhooks.map((webhook) => (
                <Card key={webhook.id} testId="webhook-card">
                  <div className="flex items-center gap-1.5">
                    <StatusIcon status={switchedStatus(webhook)} />
                    <span className="min-w-0 truncate font-medium">{webhook.name}</span>
                    {webhook.secret && (
                      <Badge variant="outline" className="h-5 px-1.5 text-[10px]">
                        {t('signed')}
                      </Badge>
                    )}
                    <div className="ml-auto">
                      {menu(
                        deleteItem(
                          () => void remove('webhooks', webhook.id, extensionsApi.deleteWebhook),
                          'webhook-delete',
                        ),
                      )}
                    </div>
                  </div>
                  <p className="break-all font-mono text-xs text-muted-foreground">{webhook.url}</p>
                  <div className="flex flex-wrap gap-1">
                    {webhook.events.map((event) => (
                      <Badge key={event} variant="secondary" className="h-5 px-1.5 text-[10px]">
                        {event}
                      </Badge>
                    ))}
                  </div>
                  <div className="flex items-center justify-between gap-2">
                    {enableSwitch(
                      webhook.enabled,
                      (value) =>
                        void toggle('webhooks', webhook.id, value, extensionsApi.toggleWebhook, 'webhook_toggled'),
                      'webhook-switch',
                    )}
                    <Button
                      size="sm"
                      variant="outline"
                      className="h-6 px-2 text-xs"
                      onClick={() => void triggerWebhook(webhook)}
                      data-testid="webhook-test"
                    >
                      <Send className="mr-1 h-3 w-3" />
                      {t('test')}
                    </Button>
                  </div>
                </Card>
              )),
        )}
        {tab(
          'automation',
          shown.automation.length === 0
            ? empty(t('no_rules'), t('no_rules_hint'))
            : shown.automation.map((rule) => (
                <Card key={rule.id} testId="rule-card">
                  <div className="flex items-center gap-1.5">
                    <StatusIcon status={switchedStatus(rule)} />
                    <span className="min-w-0 truncate font-medium">{rule.name}</span>
                    <div className="ml-auto">
                      {menu(
                        deleteItem(
                          () => void remove('automation', rule.id, extensionsApi.deleteAutomationRule),
                          'rule-delete',
                        ),
                      )}
                    </div>
                  </div>
                  {rule.description && <p className="line-clamp-2 text-xs text-muted-foreground">{rule.description}</p>}
                  <div className="flex gap-3 text-xs text-muted-foreground">
                    <span data-testid="rule-count">{t('executed_times', { count: rule.execution_count })}</span>
                    {rule.last_executed && <span>{t('last_run', { time: time(rule.last_executed) })}</span>}
                  </div>
                  <div className="flex items-center justify-between gap-2">
                    {enableSwitch(
                      rule.enabled,
                      (value) =>
                        void toggle('automation', rule.id, value, extensionsApi.toggleAutomationRule, 'rule_toggled'),
                      'rule-switch',
                    )}
                    <Button
                      size="sm"
                      variant="outline"
                      className="h-6 px-2 text-xs"
                      disabled={!rule.enabled}
                      onClick={() => void executeRule(rule)}
                      data-testid="rule-execute"
                    >
                      <Play className="mr-1 h-3 w-3" />
                      {t('execute')}
                    </Button>
                  </div>
                </Card>
              )),
        )}
      </Tabs>
      <CreateExtensionDialog
        kind={creating}
        onOpenChange={(open) => {
          if (!open) setCreating(null);
        }}
        onCreated={() => void load()}
      />
      <Dialog open={details !== null} onOpenChange={(open) => !open && setDetails(null)}>
        <DialogContent className="max-w-md">
          <DialogHeader>
            <DialogTitle>{details?.name}</DialogTitle>
          </DialogHeader>
          {details && (
            <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
              <dt className="text-muted-foreground">{t('field_version')}</dt>
              <dd>v{details.version}</dd>
              <dt className="text-muted-foreground">{t('field_author')}</dt>
              <dd>{details.author || '—'}</dd>
              <dt className="text-muted-foreground">{t('field_description')}</dt>
              <dd>{details.description || '—'}</dd>
              <dt className="text-muted-foreground">{t('field_status')}</dt>
              <dd>{details.enabled ? t('enabled') : t('disabled')}</dd>
            </dl>
          )}
        </DialogContent>
      </Dialog>
    </div>
  );
}

export default function ExtensionsModule(): ReactElement {
  return (
    <div className="h-full">
      <ExtensionsPanel className="h-full" />
    </div>
  );
}
