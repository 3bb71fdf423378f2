// The four lists of the panel, each record in the one extension card.
import { Info, Play, Send, type LucideIcon } from 'lucide-react';
import type { ReactElement, ReactNode } from 'react';

import { Badge, DropdownMenuItem } from '@components';
import { useI18nStore, useTranslation } from '@i18n';

import {
  extensionsApi,
  type ApiIntegration,
  type AutomationRule,
  type ExtensionKind,
  type ExtensionLists,
  type Plugin,
  type Webhook,
} from '../api/extensionsApi';
import { DeleteItem, ExtensionCard, type ExtensionCardProps } from './ExtensionCard';
import { integrationStatus, pluginStatus, switchedStatus } from './extensionStatus';
import type { Extensions } from './useExtensions';
import { shortDateTime } from '../utils/shortDate';

const LINE = 'break-all font-mono text-xs text-muted-foreground';
const NOTE = 'line-clamp-2 text-xs text-muted-foreground';

function Tag({ variant, children }: { variant: 'secondary' | 'outline'; children: ReactNode }) {
  return (
    <Badge variant={variant} className="h-5 px-1.5 text-[10px]">
      {children}
    </Badge>
  );
}

interface Kind<K extends ExtensionKind> {
  /** The first word of the card's test ids. */
  id: string;
  status: (item: ExtensionLists[K][number]) => string;
  toggle: (id: string, enabled: boolean) => Promise<unknown>;
  toggled: string;
  remove: (id: string) => Promise<unknown>;
  /** Names a failed removal in the log. */
  failure: string;
  /** The removal's menu entry, where it is not "delete". */
  removal?: { label: string; testId: string };
  /** The button beside the switch; `label` is a text key. */
  action?: {
    icon: LucideIcon;
    label: string;
    testId: string;
    run: (actions: Extensions, item: ExtensionLists[K][number]) => Promise<void>;
    off?: (item: ExtensionLists[K][number]) => boolean;
  };
}

const KINDS: { [K in ExtensionKind]: Kind<K> } = {
  plugins: {
    id: 'plugin',
    status: pluginStatus,
    toggle: extensionsApi.togglePlugin,
    toggled: 'plugin_toggled',
    remove: extensionsApi.uninstallPlugin,
    failure: '卸载插件失败',
    removal: { label: 'uninstall', testId: 'plugin-uninstall' },
  },
  api: {
    id: 'integration',
    status: integrationStatus,
    toggle: extensionsApi.toggleApiIntegration,
    toggled: 'integration_toggled',
    remove: extensionsApi.deleteApiIntegration,
    failure: '删除扩展失败',
    action: {
      icon: Send,
      label: 'test',
      testId: 'integration-test',
      run: (actions, item) => actions.testIntegration(item),
    },
  },
  webhooks: {
    id: 'webhook',
    status: switchedStatus,
    toggle: extensionsApi.toggleWebhook,
    toggled: 'webhook_toggled',
    remove: extensionsApi.deleteWebhook,
    failure: '删除扩展失败',
    action: { icon: Send, label: 'test', testId: 'webhook-test', run: (actions, item) => actions.triggerWebhook(item) },
  },
  automation: {
    id: 'rule',
    status: switchedStatus,
    toggle: extensionsApi.toggleAutomationRule,
    toggled: 'rule_toggled',
    remove: extensionsApi.deleteAutomationRule,
    failure: '删除扩展失败',
    action: {
      icon: Play,
      label: 'execute',
      testId: 'rule-execute',
      run: (actions, item) => actions.executeRule(item),
      off: (item) => !item.enabled,
    },
  },
};

type CardBase = Pick<
  ExtensionCardProps,
  'testId' | 'status' | 'name' | 'menu' | 'enabled' | 'onToggle' | 'switchTestId' | 'action'
>;

/** What every card of a kind shares: its status, name, switch, action and the removal closing its menu. */
function useCardBase<K extends ExtensionKind>(
  kind: K,
  actions: Extensions,
): (item: ExtensionLists[K][number], menu?: ReactNode) => CardBase {
  const { t } = useTranslation('extension');
  const of: Kind<K> = KINDS[kind];
  return (item, menu) => ({
    testId: `${of.id}-card`,
    status: of.status(item),
    name: item.name,
    menu: (
      <>
        {menu}
        <DeleteItem
          onSelect={() => void actions.remove(kind, item.id, of.remove, of.failure)}
          testId={of.removal?.testId ?? `${of.id}-delete`}
          label={of.removal && t(of.removal.label)}
        />
      </>
    ),
    enabled: item.enabled,
    onToggle: (value) => void actions.toggle(kind, item.id, value, of.toggle, of.toggled),
    switchTestId: `${of.id}-switch`,
    action: of.action && {
      icon: of.action.icon,
      label: t(of.action.label),
      onClick: () => void of.action?.run(actions, item),
      testId: of.action.testId,
      disabled: of.action.off?.(item),
    },
  });
}

export function PluginCards(props: {
  items: Plugin[];
  actions: Extensions;
  onDetails: (plugin: Plugin) => void;
}): ReactElement[] {
  const { t } = useTranslation('extension');
  const base = useCardBase('plugins', props.actions);
  return props.items.map((plugin) => (
    <ExtensionCard
      key={plugin.id}
      {...base(
        plugin,
        <DropdownMenuItem onClick={() => props.onDetails(plugin)}>
          <Info className="mr-2 h-3.5 w-3.5" />
          {t('details')}
        </DropdownMenuItem>,
      )}
      badges={<Tag variant="secondary">v{plugin.version}</Tag>}
      footnote={plugin.author}
    >
      {plugin.description && <p className={NOTE}>{plugin.description}</p>}
    </ExtensionCard>
  ));
}

export function IntegrationCards({ items, actions }: { items: ApiIntegration[]; actions: Extensions }) {
  const base = useCardBase('api', actions);
  return items.map((integration) => (
    <ExtensionCard
      key={integration.id}
      {...base(integration)}
      badges={<Tag variant="outline">{integration.integration_type}</Tag>}
    >
      <p className={LINE}>{integration.endpoint}</p>
    </ExtensionCard>
  ));
}

export function WebhookCards({ items, actions }: { items: Webhook[]; actions: Extensions }) {
  const { t } = useTranslation('extension');
  const base = useCardBase('webhooks', actions);
  return items.map((webhook) => (
    <ExtensionCard
      key={webhook.id}
      {...base(webhook)}
      badges={webhook.secret && <Tag variant="outline">{t('signed')}</Tag>}
    >
      <p className={LINE}>{webhook.url}</p>
      <div className="flex flex-wrap gap-1">
        {webhook.events.map((event) => (
          <Tag key={event} variant="secondary">
            {event}
          </Tag>
        ))}
      </div>
    </ExtensionCard>
  ));
}

function useShortTime(): (value: string | null | undefined) => string {
  const language = useI18nStore((state) => state.currentLanguage);
  return (value) => {
    if (!value) return '';
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? value : shortDateTime(date, language);
  };
}

export function RuleCards({ items, actions }: { items: AutomationRule[]; actions: Extensions }) {
  const { t } = useTranslation('extension');
  const time = useShortTime();
  const base = useCardBase('automation', actions);
  return items.map((rule) => (
    <ExtensionCard key={rule.id} {...base(rule)}>
      {rule.description && <p className={NOTE}>{rule.description}</p>}
      <div className="flex gap-3 text-xs text-muted-foreground">
        <span data-testid="rule-count">{t('executed_times', { count: rule.execution_count })}</span>
        {rule.last_executed && <span>{t('last_run', { time: time(rule.last_executed) })}</span>}
      </div>
    </ExtensionCard>
  ));
}
