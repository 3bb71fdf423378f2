// The extension records the back end keeps (plugins, API integrations, webhooks, automation
// rules) and the commands on them. Listed records carry their secrets masked; the page never logs
// or stores them.
import { generateUuid, type ApiIntegration, type Json, type AutomationRule, type Plugin, type Webhook } from '@core';

import { call } from './call';

export type { ApiIntegration, ApiTestAnswer, AutomationRule, Plugin, Webhook } from '@core';

export type ExtensionKind = 'plugins' | 'api' | 'webhooks' | 'automation';

export interface ExtensionLists {
  plugins: Plugin[];
  api: ApiIntegration[];
  webhooks: Webhook[];
  automation: AutomationRule[];
}

/** The four lists, one after the other; a missing answer is an empty list. */
export async function loadExtensionLists(): Promise<ExtensionLists> {
  const plugins = (await call('get_installed_plugins')) ?? [];
  const api = (await call('get_api_integrations')) ?? [];
  const webhooks = (await call('get_webhooks')) ?? [];
  const automation = (await call('get_automation_rules')) ?? [];
  return { plugins, api, webhooks, automation };
}

export const extensionsApi = {
  togglePlugin: (pluginId: string, enabled: boolean) => call('toggle_plugin', { pluginId, enabled }),
  uninstallPlugin: (pluginId: string) => call('uninstall_plugin', { pluginId }),
  toggleApiIntegration: (integrationId: string, enabled: boolean) =>
    call('toggle_api_integration', { integrationId, enabled }),
  testApiIntegration: (integration: ApiIntegration) => call('test_api_integration', { integration }),
  toggleWebhook: (webhookId: string, enabled: boolean) => call('toggle_webhook', { webhookId, enabled }),
  /** Null when delivered; false when nothing was sent (off, or not subscribed to the event). */
  triggerWebhook: (webhookId: string, event: string, payload: Json) =>
    call('trigger_webhook', { webhookId, event, payload }),
  toggleAutomationRule: (ruleId: string, enabled: boolean) => call('toggle_automation_rule', { ruleId, enabled }),
  executeAutomationRule: (ruleId: string) => call('execute_automation_rule', { ruleId, context: {} }),
  automationRules: async () => (await call('get_automation_rules')) ?? [],
  deleteApiIntegration: (integrationId: string) => call('delete_api_integration', { integrationId }),
  deleteWebhook: (webhookId: string) => call('delete_webhook', { webhookId }),
  deleteAutomationRule: (ruleId: string) => call('delete_automation_rule', { ruleId }),
  installPlugin: (plugin: Plugin) => call('install_plugin', { plugin }),
  createApiIntegration: (integration: ApiIntegration) => call('create_api_integration', { integration }),
  createWebhook: (webhook: Webhook) => call('create_webhook', { webhook }),
  createAutomationRule: (rule: AutomationRule) => call('create_automation_rule', { rule }),
};

/** The create dialog's fields, by kind. */
export interface ExtensionDraft {
  name: string;
  description: string;
  version: string;
  author: string;
  integrationType: string;
  endpoint: string;
  authType: string;
  token: string;
  url: string;
  events: string;
  secret: string;
  triggerType: string;
  actionType: string;
}

export const EMPTY_DRAFT: ExtensionDraft = {
  name: '',
  description: '',
  version: '1.0.0',
  author: '',
  integrationType: 'rest',
  endpoint: '',
  authType: 'none',
  token: '',
  url: '',
  events: 'query_completed',
  secret: '',
  triggerType: 'manual',
  actionType: 'notification',
};

function listOf(text: string): string[] {
  return text
    .split(',')
    .map((item) => item.trim())
    .filter(Boolean);
}

export function pluginOf(draft: ExtensionDraft): Plugin {
  return {
    id: generateUuid(),
    name: draft.name.trim(),
    version: draft.version.trim() || '1.0.0',
    description: draft.description.trim(),
    author: draft.author.trim(),
    enabled: true,
    config: {},
    permissions: [],
    hooks: [],
  };
}

export function integrationOf(draft: ExtensionDraft): ApiIntegration {
  const bearer = draft.authType === 'bearer' && draft.token !== '';
  return {
    id: generateUuid(),
    name: draft.name.trim(),
    integration_type: draft.integrationType.trim() || 'rest',
    endpoint: draft.endpoint.trim(),
    authentication: { auth_type: bearer ? 'bearer' : 'none', credentials: bearer ? { token: draft.token } : {} },
    headers: {},
    enabled: true,
  };
}

export function webhookOf(draft: ExtensionDraft): Webhook {
  return {
    id: generateUuid(),
    name: draft.name.trim(),
    url: draft.url.trim(),
    events: listOf(draft.events),
    headers: {},
    secret: draft.secret === '' ? null : draft.secret,
    enabled: true,
    retry_policy: { max_retries: 3, backoff_multiplier: 2, max_backoff_time: 60 },
  };
}

export function ruleOf(draft: ExtensionDraft): AutomationRule {
  return {
    id: generateUuid(),
    name: draft.name.trim(),
    description: draft.description.trim(),
    trigger: { trigger_type: draft.triggerType, config: {} },
    conditions: [],
    actions: [{ action_type: draft.actionType, config: {} }],
    enabled: true,
    last_executed: null,
    execution_count: 0,
  };
}
