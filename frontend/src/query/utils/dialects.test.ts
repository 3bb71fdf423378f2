import { describe, expect, it } from 'vitest';

import { dialectOfConnection } from './dialects';

describe('dialectOfConnection', () => {
  it.each([
    { name: 'a 1.x version', version: '1.8.10', dialect: 'influxql' },
    { name: 'a 2.x version with a 1. inside', version: '2.1.0', dialect: 'flux' },
    { name: 'a 2.x version with a 3. inside', version: '2.3.1', dialect: 'flux' },
    { name: 'the 3.x label', version: '3.x', dialect: 'sql' },
    { name: 'a product label', version: 'InfluxDB-2.x', dialect: 'flux' },
    { name: 'no number', version: 'latest', dialect: 'influxql' },
  ])('$name', ({ version, dialect }) => {
    expect(dialectOfConnection({ dbType: 'influxdb', version })).toBe(dialect);
  });

  it.each([
    { name: 'a 1.x set to Flux', version: '1.x', language: 'Flux', dialect: 'flux' },
    { name: 'a 1.x set to InfluxQL', version: '1.8.10', language: 'influxql', dialect: 'influxql' },
    { name: 'a 2.x keeps Flux whatever it is set to', version: '2.x', language: 'influxql', dialect: 'flux' },
    { name: 'a 3.x keeps SQL', version: '3.x', language: 'flux', dialect: 'sql' },
  ])('$name', ({ version, language, dialect }) => {
    expect(dialectOfConnection({ dbType: 'influxdb', version, defaultQueryLanguage: language })).toBe(dialect);
  });
});
