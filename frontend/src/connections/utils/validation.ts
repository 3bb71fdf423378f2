// Validation rules for names, addresses and statements. Every rule answers null when the value
// passes, else a message in which the given label replaces the default one.

// Statements longer than this are refused before they reach the back end.
export const MAX_QUERY_LENGTH = 50_000;

type Message = string | null;

const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
const IPV6_FULL = /^([0-9a-fA-F]{1,4}:){7}[0-9a-fA-F]{1,4}$/;
const HOST_LABEL = /^[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?$/;
const IDENTIFIER = /^[a-zA-Z][a-zA-Z0-9_]*$/;
const DANGEROUS = [/;\s*(drop|delete|insert|update|create|alter)\s/i, /--/, /\/\*/];
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const DATE_SHAPE = /^\d{4}-\d{2}-\d{2}( \d{2}:\d{2}:\d{2})?$/;

function isNumber(value: unknown): value is number {
  return typeof value === 'number' && !Number.isNaN(value);
}

function identifier(value: string, max: number, label: string): Message {
  if (!IDENTIFIER.test(value)) return `${label}只能包含字母、数字和下划线，且必须以字母开头`;
  if (value.length > max) return `${label}长度不能超过${max}个字符`;
  return null;
}

export type Rule = (value: unknown) => Message;

export class ValidationUtils {
  static required(value: unknown, label = '字段'): Message {
    return value === undefined || value === null || value === '' ? `${label}不能为空` : null;
  }

  static stringLength(value: unknown, min?: number, max?: number, label = '字段'): Message {
    if (typeof value !== 'string') return `${label}必须是字符串`;
    if (min !== undefined && value.length < min) return `${label}长度不能少于${min}个字符`;
    if (max !== undefined && value.length > max) return `${label}长度不能超过${max}个字符`;
    return null;
  }

  static numberRange(value: unknown, min?: number, max?: number, label = '字段'): Message {
    if (!isNumber(value)) return `${label}必须是有效数字`;
    if (min !== undefined && value < min) return `${label}不能小于${min}`;
    if (max !== undefined && value > max) return `${label}不能大于${max}`;
    return null;
  }

  static integer(value: unknown, label = '字段'): Message {
    return Number.isInteger(value) ? null : `${label}必须是整数`;
  }

  static positive(value: unknown, label = '字段'): Message {
    return isNumber(value) && value > 0 ? null : `${label}必须是正数`;
  }

  static email(value: unknown, label = '邮箱'): Message {
    return typeof value === 'string' && EMAIL.test(value) ? null : `${label}格式不正确`;
  }

  static url(value: unknown, label = 'URL'): Message {
    try {
      new URL(String(value));
      return null;
    } catch {
      return `${label}格式不正确`;
    }
  }

  static isIpAddress(value: string): boolean {
    const v4 = IPV4.exec(value);
    if (v4) return v4.slice(1).every((group) => Number(group) <= 255);
    return IPV6_FULL.test(value);
  }

  static ipAddress(value: unknown, label = 'IP地址'): Message {
    return typeof value === 'string' && ValidationUtils.isIpAddress(value) ? null : `${label}格式不正确`;
  }

  static port(value: unknown, label?: string): Message {
    return ValidationUtils.numberRange(value, 1, 65535, label) ?? ValidationUtils.integer(value, label);
  }

  static hostname(value: unknown, label = '主机名'): Message {
    if (typeof value !== 'string') return `${label}格式不正确`;
    if (value.length > 253) return `${label}长度不能超过253个字符`;
    const labels = value.split('.');
    return labels.every((part) => HOST_LABEL.test(part)) ? null : `${label}格式不正确`;
  }

  static databaseName(value: unknown, label = '数据库名称'): Message {
    return identifier(String(value ?? ''), 64, label);
  }

  static measurementName(value: unknown, label = '测量名称'): Message {
    return identifier(String(value ?? ''), 128, label);
  }

  static fieldName(value: unknown, label = '字段名称'): Message {
    return identifier(String(value ?? ''), 64, label);
  }

  static influxqlQuery(text: unknown): Message {
    const query = typeof text === 'string' ? text : '';
    if (query.trim() === '') return '查询语句不能为空';
    if (DANGEROUS.some((pattern) => pattern.test(query))) return '查询语句包含危险操作';
    if (query.length > MAX_QUERY_LENGTH) return '查询语句过长';
    return null;
  }

  static json(text: unknown, label = 'JSON'): Message {
    try {
      JSON.parse(String(text));
      return null;
    } catch {
      return `${label}格式不正确`;
    }
  }

  static timeFormat(text: unknown, _format?: string, label = '时间'): Message {
    return typeof text === 'string' && DATE_SHAPE.test(text)
      ? null
      : `${label}格式不正确，应为 YYYY-MM-DD 或 YYYY-MM-DD HH:mm:ss`;
  }

  static filePath(text: unknown, label = '文件路径'): Message {
    const path = String(text ?? '');
    if (/[<>|\0]/.test(path)) return `${label}包含非法字符`;
    if (path.length > 260) return `${label}长度不能超过260个字符`;
    return null;
  }

  static passwordStrength(text: unknown, label = '密码'): Message {
    const password = String(text ?? '');
    if (password.length < 8) return `${label}长度不能少于8个字符`;
    if (password.length > 128) return `${label}长度不能超过128个字符`;
    const classes = [/[a-z]/, /[A-Z]/, /\d/, /[^a-zA-Z0-9\s]/].filter((pattern) => pattern.test(password)).length;
    return classes >= 3 ? null : `${label}强度不够，应包含大小写字母、数字和特殊字符中的至少3种`;
  }

  static validate(value: unknown, rules: readonly Rule[]): string[] {
    return rules.map((rule) => rule(value)).filter((message): message is string => message !== null);
  }

  static connectionConfig(config: {
    name?: unknown;
    host?: unknown;
    port?: unknown;
    username?: unknown;
    password?: unknown;
    database?: unknown;
  }): Record<string, string[]> {
    const errors: Record<string, string[]> = {};
    const add = (field: string, messages: string[]) => {
      if (messages.length > 0) errors[field] = messages;
    };
    add(
      'name',
      ValidationUtils.validate(config.name, [
        (v) => ValidationUtils.required(v, '连接名称'),
        (v) => ValidationUtils.stringLength(v, 1, 100, '连接名称'),
      ]),
    );
    add(
      'host',
      ValidationUtils.validate(config.host, [
        (v) => ValidationUtils.required(v, '主机地址'),
        (v) =>
          typeof v === 'string' && (ValidationUtils.isIpAddress(v) || ValidationUtils.hostname(v) === null)
            ? null
            : '主机地址格式不正确',
      ]),
    );
    add(
      'port',
      ValidationUtils.validate(config.port, [
        (v) => ValidationUtils.required(v, '端口'),
        (v) => ValidationUtils.port(v, '端口'),
      ]),
    );
    if (config.username !== undefined && config.username !== null) {
      add(
        'username',
        ValidationUtils.validate(config.username, [(v) => ValidationUtils.stringLength(v, 1, 50, '用户名')]),
      );
    }
    if (config.password !== undefined && config.password !== null) {
      add(
        'password',
        ValidationUtils.validate(config.password, [(v) => ValidationUtils.stringLength(v, 1, 128, '密码')]),
      );
    }
    if (config.database !== undefined && config.database !== null) {
      add(
        'database',
        ValidationUtils.validate(config.database, [(v) => ValidationUtils.databaseName(v, '数据库名称')]),
      );
    }
    return errors;
  }
}

//! A random version-4 UUID from the platform's cryptographic source.
export function generateUuid(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
