// Plugins, API integrations, webhooks and automation rules.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { Nothing, Untyped } from '../types';

export interface ExtensionsCommands {
  create_api_integration: Untyped;
  create_automation_rule: Untyped;
  create_webhook: Untyped;
  delete_api_integration: Nothing;
  delete_automation_rule: Nothing;
  delete_webhook: Nothing;
  execute_automation_rule: Untyped;
  get_api_integrations: Untyped;
  get_automation_rules: Untyped;
  get_installed_plugins: Untyped;
  get_integration_templates: Untyped;
  get_webhooks: Untyped;
  install_plugin: Nothing;
  test_api_integration: Untyped;
  toggle_api_integration: Nothing;
  toggle_automation_rule: Nothing;
  toggle_plugin: Nothing;
  toggle_webhook: Nothing;
  trigger_webhook: Nothing;
  uninstall_plugin: Nothing;
}
