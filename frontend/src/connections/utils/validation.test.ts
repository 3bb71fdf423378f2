import { describe, expect, it } from 'vitest';

import { generateUuid, ValidationUtils } from './validation';

describe('ValidationUtils', () => {
  const rows: Array<{ name: string; result: string | null; expected: string | null }> = [
    { name: 'IPv4 all 255', result: ValidationUtils.ipAddress('255.255.255.255'), expected: null },
    { name: 'IPv4 first group 256', result: ValidationUtils.ipAddress('256.1.1.1'), expected: 'IP地址格式不正确' },
    { name: 'full IPv6', result: ValidationUtils.ipAddress('2001:0db8:0000:0000:0000:ff00:0042:8329'), expected: null },
    { name: 'shortened IPv6 loopback', result: ValidationUtils.ipAddress('::1'), expected: 'IP地址格式不正确' },
    { name: 'port 0', result: ValidationUtils.port(0, '端口'), expected: '端口不能小于1' },
    { name: 'port 80.5', result: ValidationUtils.port(80.5, '端口'), expected: '端口必须是整数' },
    {
      name: 'select then drop after semicolon',
      result: ValidationUtils.influxqlQuery('SELECT 1; DROP MEASUREMENT x'),
      expected: '查询语句包含危险操作',
    },
    { name: 'comment', result: ValidationUtils.influxqlQuery('SELECT 1 -- note'), expected: '查询语句包含危险操作' },
    { name: 'single drop', result: ValidationUtils.influxqlQuery('DROP MEASUREMENT x'), expected: null },
    {
      name: 'weak password',
      result: ValidationUtils.passwordStrength('abcdefgh'),
      expected: '密码强度不够，应包含大小写字母、数字和特殊字符中的至少3种',
    },
    { name: 'mixed password', result: ValidationUtils.passwordStrength('abcDEF12'), expected: null },
    {
      name: 'database name with a leading digit',
      result: ValidationUtils.databaseName('1db'),
      expected: '数据库名称只能包含字母、数字和下划线，且必须以字母开头',
    },
  ];
  for (const row of rows) {
    it(row.name, () => expect(row.result).toBe(row.expected));
  }

  it('accepts a host name and an IP address as connection host', () => {
    expect(ValidationUtils.connectionConfig({ name: 'n', host: 'db.example.test', port: 8086 })).toEqual({});
    expect(ValidationUtils.connectionConfig({ name: 'n', host: '127.0.0.1', port: 8086 })).toEqual({});
    expect(ValidationUtils.connectionConfig({ name: '', host: 'a b', port: 0 })).toEqual({
      name: ['连接名称不能为空', '连接名称长度不能少于1个字符'],
      host: ['主机地址格式不正确'],
      port: ['端口不能小于1'],
    });
  });

  it('makes version-4 UUIDs', () => {
    const ids = new Set(Array.from({ length: 50 }, generateUuid));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
