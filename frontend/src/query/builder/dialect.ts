import { dialectOfConnection, type DialectConnection } from '../utils/dialects';
import type { BuilderDialect } from './statement';

/** The builder's language for a connection; null for one it cannot build for. */
export function builderDialectOf(connection: DialectConnection | undefined): BuilderDialect | null {
  if (!connection) return null;
  const dialect = dialectOfConnection({
    dbType: connection.dbType ?? 'influxdb',
    version: connection.version ?? '1.x',
    defaultQueryLanguage: connection.defaultQueryLanguage,
  });
  return dialect === 'promql' ? null : dialect;
}
