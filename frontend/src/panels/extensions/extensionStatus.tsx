// The display status of an extension record, its icon, and the status filter.
import { AlertCircle, AlertTriangle, CheckCircle2, Circle } from 'lucide-react';
import type { ReactElement } from 'react';

import type { ApiIntegration, Plugin } from '../api/extensionsApi';

export type StatusFilter = 'all' | 'active' | 'inactive' | 'error';

/** The icon of a display status. */
export function StatusIcon({ status }: { status: string }): ReactElement {
  if (status === 'active' || status === 'connected')
    return <CheckCircle2 className="h-3.5 w-3.5 text-green-500" data-status={status} data-testid="extension-status" />;
  if (status === 'inactive' || status === 'disconnected' || status === 'paused')
    return <Circle className="h-3.5 w-3.5 text-muted-foreground" data-status={status} data-testid="extension-status" />;
  if (status === 'error')
    return <AlertCircle className="h-3.5 w-3.5 text-red-500" data-status={status} data-testid="extension-status" />;
  return <AlertTriangle className="h-3.5 w-3.5 text-yellow-500" data-status={status} data-testid="extension-status" />;
}

export const pluginStatus = (plugin: Pick<Plugin, 'enabled'>) => (plugin.enabled ? 'active' : 'inactive');
export const integrationStatus = (item: Pick<ApiIntegration, 'enabled'>) =>
  item.enabled ? 'connected' : 'disconnected';
export const switchedStatus = (item: { enabled: boolean }) => (item.enabled ? 'active' : 'paused');

/** Whether a status passes the filter: "active" takes active and connected, "inactive" the grey ones. */
export function statusPasses(status: string, filter: StatusFilter): boolean {
  if (filter === 'all') return true;
  if (filter === 'active') return status === 'active' || status === 'connected';
  if (filter === 'inactive') return status === 'inactive' || status === 'disconnected' || status === 'paused';
  return status === 'error';
}

export function matches(search: string, ...fields: (string | undefined)[]): boolean {
  const needle = search.trim().toLowerCase();
  return needle === '' || fields.some((field) => (field ?? '').toLowerCase().includes(needle));
}
