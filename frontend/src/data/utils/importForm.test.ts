import { describe, expect, it } from 'vitest';

import { formatForFile, kindName, lineProtocolMeasurements, progressPercent, withGeneratedHeader } from './importForm';

describe('import form rules', () => {
  it.each([
    ['data.CSV', 'csv'],
    ['points.json', 'json'],
    ['lines.txt', 'line_protocol'],
    ['lines.lp', 'line_protocol'],
    ['table.xlsx', null],
  ])('file %s is read as %s', (name, format) => {
    expect(formatForFile(name)).toBe(format);
  });

  it('names kinds and keeps unknown ones', () => {
    expect(kindName('InfluxDB2')).toBe('InfluxDB 2.x');
    expect(kindName('iotdb')).toBe('IoTDB');
    expect(kindName('other')).toBe('other');
  });

  it.each([
    ['quoted commas', '1,"a,b",3\n4,5,6', 'field0,field1,field2\n1,"a,b",3\n4,5,6'],
    ['semicolons', '1;2,5;3\n4;5;6', 'field0;field1;field2\n1;2,5;3\n4;5;6'],
    ['tabs after a blank line', '\n1\t2\t3', 'field0\tfield1\tfield2\n\n1\t2\t3'],
    ['a byte-order mark', '\uFEFF1,2', 'field0,field1\n1,2'],
  ])('gives headerless CSV its column names: %s', (_, text, expected) => {
    expect(withGeneratedHeader(text)).toBe(expected);
  });

  it('fills the bar over the check and the write', () => {
    expect(progressPercent(50, 100, 'checking')).toBe(25);
    expect(progressPercent(100, 100, 'writing')).toBe(100);
    expect(progressPercent(5, 0, 'writing')).toBe(0);
  });
});

describe('the measurements typed line protocol names', () => {
  it.each([
    ['one, with tags', 'cpu,host=a v=1 1\ncpu,host=b v=2 2', ['cpu']],
    ['in order of first use, comments and blanks skipped', '# note\n\nb v=1\na v=1\nb v=2', ['b', 'a']],
    ['escaped commas and blanks belong to the name', 'my\\ cpu\\,x,host=a v=1', ['my cpu,x']],
  ])('%s', (_name, text, names) => {
    expect(lineProtocolMeasurements(text)).toEqual(names);
  });
});
