// `t` for code outside components. Before the engine is up, log texts come from this small table
// so that the bridge's first lines are readable.
import { isI18nInitialised } from './engine';
import { lookUp } from './lookup';

const EARLY_TEXTS: Readonly<Record<string, string>> = {
  'logs:shell.invoke_error': 'Tessaline shell invoke error: {{command}}',
  'logs:shell.environment_check': 'Tessaline shell environment check',
  'logs:shell.api_loaded': 'Tessaline shell API loaded',
  'logs:event.listener_setup': 'Setting up event listener: {{event}}',
  'logs:system.initialized': 'System initialized',
};

function interpolate(text: string, params?: Readonly<Record<string, unknown>>): string {
  return text.replace(/\{\{(\w+)\}\}/g, (placeholder, name: string) =>
    params && name in params ? String(params[name]) : placeholder,
  );
}

/**
 * The text of `key` in the current language. `params.defaultValue` (the page's own Chinese text)
 * stands in while the translations are not loaded, as in unit tests.
 */
export function t(key: string, params?: Readonly<Record<string, unknown>>): string {
  if (isI18nInitialised()) {
    // The existence test reads the key alone, without the parameters.
    const answer = lookUp(key, params, true);
    if (answer !== null) return answer;
  }
  const fallback = typeof params?.defaultValue === 'string' ? params.defaultValue : undefined;
  return interpolate(EARLY_TEXTS[key] ?? fallback ?? key, params);
}
