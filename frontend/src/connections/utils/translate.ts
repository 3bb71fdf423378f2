// Texts of the "connections" namespace for code outside components (the connectors build their
// sections with them).
import { translate } from '@i18n';

export function tc(key: string, options?: Record<string, unknown>): string {
  return translate(`connections:${key}`, options);
}
