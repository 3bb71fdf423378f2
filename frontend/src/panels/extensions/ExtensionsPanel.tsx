// The extensions panel: plugins, API integrations, webhooks and automation rules, one tab each;
// each record is switched on and off, tested or run, plugins uninstalled, and new records added.
import { RefreshCw } from 'lucide-react';
import { useMemo, useState, type ReactElement, type ReactNode } from 'react';

import { Tabs, TabsContent, TabsList, TabsTrigger } from '@components';
import { cn } from '@core';
import { useTranslation } from '@i18n';

import type { ExtensionKind, ExtensionLists, Plugin } from '../api/extensionsApi';
import { CreateExtensionDialog } from './CreateExtensionDialog';
import { IntegrationCards, PluginCards, RuleCards, WebhookCards } from './ExtensionLists';
import {
  integrationStatus,
  matches,
  pluginStatus,
  statusPasses,
  switchedStatus,
  type StatusFilter,
} from './extensionStatus';
import { ExtensionsToolbar, KINDS } from './ExtensionsToolbar';
import { PluginDetailsDialog } from './PluginDetailsDialog';
import { useExtensions } from './useExtensions';

/** The records that pass the search and the status filter. */
function useShown(lists: ExtensionLists, search: string, statusFilter: StatusFilter): ExtensionLists {
  return useMemo(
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
}

/** The texts of a kind's empty list, under `no_<key>` and `no_<key>_hint`. */
const EMPTY_KEYS: Readonly<Record<ExtensionKind, string>> = {
  plugins: 'plugins',
  api: 'integrations',
  webhooks: 'webhooks',
  automation: 'rules',
};

function KindTab(props: { kind: ExtensionKind; busy: boolean; count: number; children: ReactNode }): ReactElement {
  const { t } = useTranslation('extension');
  const key = EMPTY_KEYS[props.kind];
  return (
    <TabsContent value={props.kind} className="min-h-0 flex-1 space-y-2 overflow-auto pb-3">
      {props.busy ? (
        <div className="flex justify-center py-10" data-testid="extension-busy">
          <RefreshCw className="h-5 w-5 animate-spin text-muted-foreground" />
        </div>
      ) : props.count === 0 ? (
        <div className="py-10 text-center" data-testid="extension-empty">
          <p className="text-sm font-medium">{t(`no_${key}`)}</p>
          <p className="mt-1 text-xs text-muted-foreground">{t(`no_${key}_hint`)}</p>
        </div>
      ) : (
        props.children
      )}
    </TabsContent>
  );
}

export function ExtensionsPanel({ className }: { className?: string }): ReactElement {
  const { t } = useTranslation('extension');
  const actions = useExtensions();
  const [activeTab, setActiveTab] = useState<string>('plugins');
  const [search, setSearch] = useState('');
  const [statusFilter, setStatusFilter] = useState<StatusFilter>('all');
  const [creating, setCreating] = useState<ExtensionKind | null>(null);
  const [details, setDetails] = useState<Plugin | null>(null);
  const shown = useShown(actions.lists, search, statusFilter);
  const tab = (kind: ExtensionKind, body: ReactNode) => (
    <KindTab kind={kind} busy={actions.busy} count={shown[kind].length}>
      {body}
    </KindTab>
  );
  return (
    <div className={cn('flex h-full min-h-0 flex-col', className)} data-testid="extensions-panel">
      <ExtensionsToolbar
        search={search}
        onSearch={setSearch}
        statusFilter={statusFilter}
        onStatusFilter={setStatusFilter}
        busy={actions.busy}
        onRefresh={() => void actions.load()}
        onAdd={(kind) => {
          setActiveTab(kind);
          setCreating(kind);
        }}
      />
      <Tabs value={activeTab} onValueChange={setActiveTab} className="flex min-h-0 flex-1 flex-col px-3 pt-2">
        <TabsList className="grid w-full shrink-0 grid-cols-4">
          {KINDS.map((kind) => (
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
        {tab('plugins', <PluginCards items={shown.plugins} actions={actions} onDetails={setDetails} />)}
        {tab('api', <IntegrationCards items={shown.api} actions={actions} />)}
        {tab('webhooks', <WebhookCards items={shown.webhooks} actions={actions} />)}
        {tab('automation', <RuleCards items={shown.automation} actions={actions} />)}
      </Tabs>
      <CreateExtensionDialog
        kind={creating}
        onOpenChange={(open) => {
          if (!open) setCreating(null);
        }}
        onCreated={() => void actions.load()}
      />
      <PluginDetailsDialog plugin={details} onClose={() => setDetails(null)} />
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
