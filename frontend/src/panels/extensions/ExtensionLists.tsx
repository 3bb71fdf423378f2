// The four lists of the panel, each record in the one extension card.
import { Info, Play, Send, Trash2 } from 'lucide-react';
import type { ReactElement } from 'react';

import { Badge, DropdownMenuItem } from '@components';
import { useI18nStore, useTranslation } from '@i18n';

import {
  extensionsApi,
  type ApiIntegration,
  type AutomationRule,
  type Plugin,
  type Webhook,
} from '../api/extensionsApi';
import { DeleteItem, ExtensionCard } from './ExtensionCard';
import { integrationStatus, pluginStatus, switchedStatus } from './extensionStatus';
import type { Extensions } from './useExtensions';

const BADGE = 'h-5 px-1.5 text-[10px]';
const LINE = 'break-all font-mono text-xs text-muted-foreground';
const NOTE = 'line-clamp-2 text-xs text-muted-foreground';

export function PluginCards(props: {
  items: Plugin[];
  actions: Extensions;
  onDetails: (plugin: Plugin) => void;
}): ReactElement[] {
  const { t } = useTranslation('extension');
  const { actions } = props;
  return props.items.map((plugin) => (
    <ExtensionCard
      key={plugin.id}
      testId="plugin-card"
      status={pluginStatus(plugin)}
      name={plugin.name}
      badges={
        <Badge variant="secondary" className={BADGE}>
          v{plugin.version}
        </Badge>
      }
      menu={
        <>
          <DropdownMenuItem onClick={() => props.onDetails(plugin)}>
            <Info className="mr-2 h-3.5 w-3.5" />
            {t('details')}
          </DropdownMenuItem>
          <DropdownMenuItem
            className="text-destructive"
            onClick={() => void actions.uninstall(plugin)}
            data-testid="plugin-uninstall"
          >
            <Trash2 className="mr-2 h-3.5 w-3.5" />
            {t('uninstall')}
          </DropdownMenuItem>
        </>
      }
      footnote={plugin.author}
      enabled={plugin.enabled}
      onToggle={(value) =>
        void actions.toggle('plugins', plugin.id, value, extensionsApi.togglePlugin, 'plugin_toggled')
      }
      switchTestId="plugin-switch"
    >
      {plugin.description && <p className={NOTE}>{plugin.description}</p>}
    </ExtensionCard>
  ));
}

export function IntegrationCards({ items, actions }: { items: ApiIntegration[]; actions: Extensions }) {
  const { t } = useTranslation('extension');
  return items.map((integration) => (
    <ExtensionCard
      key={integration.id}
      testId="integration-card"
      status={integrationStatus(integration)}
      name={integration.name}
      badges={
        <Badge variant="outline" className={BADGE}>
          {integration.integration_type}
        </Badge>
      }
      menu={
        <DeleteItem
          onSelect={() =>
            void actions.remove('api', integration.id, extensionsApi.deleteApiIntegration, '删除扩展失败')
          }
          testId="integration-delete"
        />
      }
      enabled={integration.enabled}
      onToggle={(value) =>
        void actions.toggle('api', integration.id, value, extensionsApi.toggleApiIntegration, 'integration_toggled')
      }
      switchTestId="integration-switch"
      action={{
        icon: Send,
        label: t('test'),
        onClick: () => void actions.testIntegration(integration),
        testId: 'integration-test',
      }}
    >
      <p className={LINE}>{integration.endpoint}</p>
    </ExtensionCard>
  ));
}

export function WebhookCards({ items, actions }: { items: Webhook[]; actions: Extensions }) {
  const { t } = useTranslation('extension');
  return items.map((webhook) => (
    <ExtensionCard
      key={webhook.id}
      testId="webhook-card"
      status={switchedStatus(webhook)}
      name={webhook.name}
      badges={
        webhook.secret && (
          <Badge variant="outline" className={BADGE}>
            {t('signed')}
          </Badge>
        )
      }
      menu={
        <DeleteItem
          onSelect={() => void actions.remove('webhooks', webhook.id, extensionsApi.deleteWebhook, '删除扩展失败')}
          testId="webhook-delete"
        />
      }
      enabled={webhook.enabled}
      onToggle={(value) =>
        void actions.toggle('webhooks', webhook.id, value, extensionsApi.toggleWebhook, 'webhook_toggled')
      }
      switchTestId="webhook-switch"
      action={{
        icon: Send,
        label: t('test'),
        onClick: () => void actions.triggerWebhook(webhook),
        testId: 'webhook-test',
      }}
    >
      <p className={LINE}>{webhook.url}</p>
      <div className="flex flex-wrap gap-1">
        {webhook.events.map((event) => (
          <Badge key={event} variant="secondary" className={BADGE}>
            {event}
          </Badge>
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
    if (Number.isNaN(date.getTime())) return value;
    return new Intl.DateTimeFormat(language, {
      month: 'short',
      day: 'numeric',
      hour: '2-digit',
      minute: '2-digit',
    }).format(date);
  };
}

export function RuleCards({ items, actions }: { items: AutomationRule[]; actions: Extensions }) {
  const { t } = useTranslation('extension');
  const time = useShortTime();
  return items.map((rule) => (
    <ExtensionCard
      key={rule.id}
      testId="rule-card"
      status={switchedStatus(rule)}
      name={rule.name}
      menu={
        <DeleteItem
          onSelect={() =>
            void actions.remove('automation', rule.id, extensionsApi.deleteAutomationRule, '删除扩展失败')
          }
          testId="rule-delete"
        />
      }
      enabled={rule.enabled}
      onToggle={(value) =>
        void actions.toggle('automation', rule.id, value, extensionsApi.toggleAutomationRule, 'rule_toggled')
      }
      switchTestId="rule-switch"
      action={{
        icon: Play,
        label: t('execute'),
        onClick: () => void actions.executeRule(rule),
        testId: 'rule-execute',
        disabled: !rule.enabled,
      }}
    >
      {rule.description && <p className={NOTE}>{rule.description}</p>}
      <div className="flex gap-3 text-xs text-muted-foreground">
        <span data-testid="rule-count">{t('executed_times', { count: rule.execution_count })}</span>
        {rule.last_executed && <span>{t('last_run', { time: time(rule.last_executed) })}</span>}
      </div>
    </ExtensionCard>
  ));
}
