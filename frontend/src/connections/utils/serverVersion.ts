// Which generation a server's version text names.
function generation(text: string, major: number): boolean {
  return text.includes(`v${major}.`) || text.includes(`InfluxDB/${major}.`) || text.startsWith(`${major}.`);
}

// The first line whose marker the text contains names it; "v1.0." contains "1.0." too.
const IOTDB_LINES: ReadonlyArray<readonly [string, string]> = [
  ['0.13.', '0.13.x'],
  ['0.14.', '0.14.x'],
  ['1.0.', '1.0.x'],
  ['1.1.', '1.1.x'],
  ['1.2.', '1.2.x'],
];

export function classifyServerVersion(version: string, dbType = 'influxdb'): string | undefined {
  if (dbType === 'influxdb') {
    for (const major of [1, 2, 3]) if (generation(version, major)) return `${major}.x`;
    return undefined;
  }
  if (dbType === 'iotdb') {
    for (const [marker, line] of IOTDB_LINES) if (version.includes(marker)) return line;
  }
  return undefined;
}
