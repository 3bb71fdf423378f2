// The panel's records and what is done to them: loading, switching on and off, removing, testing
// and running; every outcome is said in a toast.
import { useCallback, useEffect, useState } from 'react';

import { logger, showMessage } from '@core';
import { useTranslation } from '@i18n';

import { failureMessage } from '../api/call';
import {
  extensionsApi,
  loadExtensionLists,
  type ApiIntegration,
  type AutomationRule,
  type ExtensionKind,
  type ExtensionLists,
  type Webhook,
} from '../api/extensionsApi';

const EMPTY: ExtensionLists = { plugins: [], api: [], webhooks: [], automation: [] };

/** Shows `busy` while `task` runs. */
function whileBusy(setBusy: (busy: boolean) => void, task: () => Promise<void>): Promise<void> {
  setBusy(true);
  return task().finally(() => setBusy(false));
}

export function useExtensions() {
  const { t } = useTranslation('extension');
  const [lists, setLists] = useState<ExtensionLists>(EMPTY);
  const [busy, setBusy] = useState(false);

  const load = useCallback(
    () =>
      whileBusy(setBusy, async () => {
        try {
          setLists(await loadExtensionLists());
        } catch (error) {
          logger.error('加载扩展数据失败:', error);
          showMessage.error(t('load_failed'));
          setLists(EMPTY);
        }
      }),
    [t],
  );
  useEffect(() => void load(), [load]);

  const patch = <K extends ExtensionKind>(kind: K, id: string, changes: Partial<ExtensionLists[K][number]>): void =>
    setLists((current) => ({
      ...current,
      [kind]: (current[kind] as { id: string }[]).map((item) => (item.id === id ? { ...item, ...changes } : item)),
    }));
  const drop = (kind: ExtensionKind, id: string): void =>
    setLists((current) => ({
      ...current,
      [kind]: (current[kind] as { id: string }[]).filter((item) => item.id !== id),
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

  /** Removes a record (uninstalls a plugin); `what` names the failure in the log. */
  const remove = async (kind: ExtensionKind, id: string, send: (id: string) => Promise<unknown>, what: string) => {
    try {
      await send(id);
      drop(kind, id);
      showMessage.success(t('delete_success'));
    } catch (error) {
      logger.error(`${what}:`, failureMessage(error));
      showMessage.error(t('delete_failed'));
    }
  };

  const testIntegration = (integration: ApiIntegration) =>
    whileBusy(setBusy, async () => {
      try {
        const answer = await extensionsApi.testApiIntegration(integration);
        if (answer?.success) showMessage.success(t('api_test_success'));
        else
          showMessage.error(
            t('api_test_failed'),
            undefined,
            'extensions',
            answer ? `HTTP ${answer.status}` : undefined,
          );
      } catch (error) {
        showMessage.error(t('api_test_failed'), undefined, 'extensions', failureMessage(error));
      }
    });

  const triggerWebhook = async (webhook: Webhook): Promise<void> => {
    const event = webhook.events[0];
    if (!event) {
      showMessage.warning(t('webhook_no_events'));
      return;
    }
    await whileBusy(setBusy, async () => {
      try {
        const sent = await extensionsApi.triggerWebhook(webhook.id, event, { test: true, source: 'extensions-panel' });
        if (sent === false) showMessage.warning(t('webhook_not_sent'));
        else showMessage.success(t('webhook_sent', { event }));
      } catch (error) {
        showMessage.error(t('webhook_failed'), undefined, 'extensions', failureMessage(error));
      }
    });
  };

  const executeRule = async (rule: AutomationRule): Promise<void> => {
    try {
      await extensionsApi.executeAutomationRule(rule.id);
      // The stored count and time are the back end's; the run's answer counts the runs before it.
      const rules = await extensionsApi.automationRules();
      setLists((current) => ({ ...current, automation: rules }));
      showMessage.success(t('rule_executed'), undefined, 'extensions', t('rule_executed_desc'));
    } catch (error) {
      showMessage.error(t('rule_execute_failed'), undefined, 'extensions', failureMessage(error));
    }
  };

  return { lists, busy, load, toggle, remove, testIntegration, triggerWebhook, executeRule };
}

export type Extensions = ReturnType<typeof useExtensions>;
