// Trying a record out: testing an API integration, sending a webhook once, running a rule now.
import type { Dispatch, SetStateAction } from 'react';

import { showMessage } from '@core';
import { useTranslation } from '@i18n';

import { failureMessage } from '../api/call';
import {
  extensionsApi,
  type ApiIntegration,
  type AutomationRule,
  type ExtensionLists,
  type Webhook,
} from '../api/extensionsApi';

export interface ExtensionRuns {
  testIntegration(integration: ApiIntegration): Promise<void>;
  triggerWebhook(webhook: Webhook): Promise<void>;
  executeRule(rule: AutomationRule): Promise<void>;
}

/** `busy` runs a task with the panel shown busy meanwhile. */
export function useExtensionRuns(
  busy: (task: () => Promise<void>) => Promise<void>,
  setLists: Dispatch<SetStateAction<ExtensionLists>>,
): ExtensionRuns {
  const { t } = useTranslation('extension');

  const testIntegration = (integration: ApiIntegration) =>
    busy(async () => {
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
    await busy(async () => {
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

  return { testIntegration, triggerWebhook, executeRule };
}
