// Plugins, API integrations, webhooks and automation rules, with the records the back end keeps
// (listed records carry their secrets masked).
import type { Json } from '../types';

export interface Plugin {
  id: string;
  name: string;
  version: string;
  description: string;
  author: string;
  enabled: boolean;
  config: Record<string, unknown>;
  permissions: unknown[];
  hooks: unknown[];
}

export interface ApiIntegration {
  id: string;
  name: string;
  integration_type: string;
  endpoint: string;
  authentication: { auth_type: string; credentials: Record<string, string> };
  headers: Record<string, string>;
  enabled: boolean;
}

export interface Webhook {
  id: string;
  name: string;
  url: string;
  events: string[];
  headers: Record<string, string>;
  secret?: string | null;
  enabled: boolean;
  retry_policy: { max_retries: number; backoff_multiplier: number; max_backoff_time: number };
}

export interface AutomationRule {
  id: string;
  name: string;
  description: string;
  trigger: { trigger_type: string; config: Record<string, unknown> };
  conditions: unknown[];
  actions: { action_type: string; config: Record<string, unknown> }[];
  enabled: boolean;
  last_executed?: string | null;
  execution_count: number;
}

export interface ApiTestAnswer {
  success: boolean;
  status: number;
  body: string;
}

/** A ready-made integration the page offers, with the configuration of its kind. */
export type IntegrationTemplate = { id: string; name: string; description: string } & (
  | { type: 'webhook'; config: { url: string; events: string[] } }
  | { type: 'automation'; config: { trigger: string; schedule: string; action: string } }
  | { type: 'api'; config: { endpoint: string; auth_type: string } }
);

export interface ExtensionsCommands {
  /** The new integration's id. */
  create_api_integration: { args: { integration: ApiIntegration }; result: string };
  /** The new rule's id. */
  create_automation_rule: { args: { rule: AutomationRule }; result: string };
  /** The new webhook's id. */
  create_webhook: { args: { webhook: Webhook }; result: string };
  delete_api_integration: { args: { integrationId: string }; result: null };
  delete_automation_rule: { args: { ruleId: string }; result: null };
  delete_webhook: { args: { webhookId: string }; result: null };
  /** The rule's actions are recorded, not run. */
  execute_automation_rule: {
    args: { ruleId: string; context: Json };
    result: { executed: boolean; execution_count: number; results: { status: string; type: string }[] };
  };
  get_api_integrations: { args: undefined; result: ApiIntegration[] };
  get_automation_rules: { args: undefined; result: AutomationRule[] };
  get_installed_plugins: { args: undefined; result: Plugin[] };
  get_integration_templates: { args: undefined; result: IntegrationTemplate[] };
  get_webhooks: { args: undefined; result: Webhook[] };
  install_plugin: { args: { plugin: Plugin }; result: null };
  test_api_integration: { args: { integration: ApiIntegration }; result: ApiTestAnswer };
  toggle_api_integration: { args: { integrationId: string; enabled: boolean }; result: null };
  toggle_automation_rule: { args: { ruleId: string; enabled: boolean }; result: null };
  toggle_plugin: { args: { pluginId: string; enabled: boolean }; result: null };
  toggle_webhook: { args: { webhookId: string; enabled: boolean }; result: null };
  /** Null when delivered, false when the webhook is unknown or switched off. */
  trigger_webhook: { args: { webhookId: string; event: string; payload: Json }; result: null | false };
  uninstall_plugin: { args: { pluginId: string }; result: null };
}
