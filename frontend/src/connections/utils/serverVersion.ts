// Which generation a server's version text names.
function generation(text: string, major: number): boolean {
  return text.includes(`v${major}.`) || text.includes(`InfluxDB/${major}.`) || text.startsWith(`${major}.`);
}

const IOTDB_LINES = ['0.13', '0.14', '1.0', '1.1', '1.2'] as const;

export function classifyServerVersion(version: string, dbType = 'influxdb'): string | undefined {
  if (dbType === 'influxdb') {
    for (const major of [1, 2, 3]) if (generation(version, major)) return `${major}.x`;
    return undefined;
  }
  if (dbType === 'iotdb') {
    for (const line of IOTDB_LINES) if (version.includes(`${line}.`)) return `${line}.x`;
  }
  return undefined;
}
