// One run of a query tab: split, strip comments, add the time range, confirm destructive
// statements, send them one after another, and turn each failure into an error result in place.
// Plain functions over injected dependencies, so the order of calls can be tested.
import type { ErrorPlace } from '@core';
import { t } from '@i18n';

import type { Dialect } from './dialects';
import { StatementParser, destructiveKind, dropTarget } from './statements';
import { applyTimeFilter, type TimeFilter, type TimeFilterConnection } from './timeFilter';
import type { QueryResult } from './results';

export interface ClassifiedError {
  title: string;
  message: string;
  suggestion?: string;
  /** Where the server placed the failure in the statement. */
  place?: ErrorPlace | null;
}

export interface ConfirmRequest {
  title: string;
  message: string;
  confirmText: string;
  cancelText: string;
}

export interface RunDependencies {
  executeQuery(request: {
    connectionId: string;
    database: string;
    query: string;
    language: Dialect;
  }): Promise<QueryResult>;
  confirm(request: ConfirmRequest): Promise<boolean>;
  classifyError(error: unknown): ClassifiedError;
  requireConfirmationForDelete: boolean;
  requireConfirmationForDrop: boolean;
  /** The statement controller's switches; a statement they forbid is refused before any dialog. */
  allowDeleteStatements?: boolean;
  allowDropStatements?: boolean;
  allowDangerousOperations?: boolean;
  /** True once the user stopped the run: no further statement is sent. */
  stopped?(): boolean;
  /** Told the statements about to be sent, once every one has been allowed and confirmed. */
  began?(statements: readonly string[]): void;
}

export interface RunInput {
  connectionId: string;
  database: string;
  text: string;
  dialect: Dialect;
  timeRange?: TimeFilter | null;
  connection?: TimeFilterConnection | null;
}

export type RunOutcome =
  | { kind: 'empty' }
  | { kind: 'refused'; statement: string; refusal: Refusal }
  | { kind: 'cancelled'; ran: number }
  | { kind: 'done'; results: QueryResult[]; statements: string[]; totalTime: number };

/** The record shown in place of a statement that failed. */
export function errorResult(position: number, error: ClassifiedError): QueryResult {
  const display = error.suggestion ? `${error.message}\n${error.suggestion}` : error.message;
  return {
    results: [
      {
        error: t('query:statement_error.result', {
          position,
          message: error.message,
          defaultValue: '语句 {{position}} 执行失败: {{message}}',
        }),
      },
    ],
    executionTime: 0,
    rowCount: 1,
    error: display,
    columns: [t('query:statement_error.column', { defaultValue: '错误' })],
    data: [
      [
        t('query:statement_error.row', {
          position,
          title: error.title,
          message: error.message,
          defaultValue: '语句 {{position}}: {{title}} - {{message}}',
        }),
      ],
    ],
    ...(error.place ? { errorPlace: error.place } : {}),
  };
}

export interface Refusal {
  title: string;
  message: string;
}

type Switches = Pick<RunDependencies, 'allowDeleteStatements' | 'allowDropStatements' | 'allowDangerousOperations'>;

/**
 * Why the settings forbid a statement, with the way to allow it, or null. The back end refuses
 * the same statements; asking first would only have the user confirm a statement that fails.
 */
export function refusalFor(statement: string, switches: Switches, dialect: Dialect): Refusal | null {
  const kind = destructiveKind(statement, dialect);
  if (!kind) return null;
  const how = t('query:statement_policy.how_to_allow', {
    defaultValue: '在工具栏的「安全设置」或 设置 → 查询 中启用「{{option}}」后重新执行。',
    option:
      kind === 'DELETE'
        ? t('query:quick_settings_panel.delete_statement', { defaultValue: '允许 DELETE' })
        : t('query:quick_settings_panel.drop_statement', { defaultValue: '允许 DROP' }),
  });
  if (kind === 'DELETE' && switches.allowDeleteStatements === false)
    return {
      title: t('query:statement_policy.delete_off', { defaultValue: 'DELETE 语句已被禁用' }),
      message: how,
    };
  if (kind === 'DROP' && switches.allowDropStatements === false)
    return { title: t('query:statement_policy.drop_off', { defaultValue: 'DROP 语句已被禁用' }), message: how };
  if (kind === 'DROP' && switches.allowDangerousOperations === false) {
    const target = dropTarget(statement, dialect);
    if (target)
      return {
        title: t('query:statement_policy.dangerous_off', {
          defaultValue: 'DROP {{target}} 是特别危险的操作，已被禁用',
          target,
        }),
        message: t('query:statement_policy.how_to_allow', {
          defaultValue: '在工具栏的「安全设置」或 设置 → 查询 中启用「{{option}}」后重新执行。',
          option: t('query:quick_settings_panel.allow_dangerous_operations', { defaultValue: '允许危险操作' }),
        }),
      };
  }
  return null;
}

function destructiveButtons(): Pick<ConfirmRequest, 'confirmText' | 'cancelText'> {
  return {
    confirmText: t('query:confirm_destructive.confirm', { defaultValue: '确定删除' }),
    cancelText: t('query:confirm_destructive.cancel', { defaultValue: '取消' }),
  };
}

/** The confirmation for a DELETE or DROP statement, or null when none is needed. */
export function confirmationFor(
  statement: string,
  dependencies: Pick<RunDependencies, 'requireConfirmationForDelete' | 'requireConfirmationForDrop'>,
  dialect: Dialect,
): ConfirmRequest | null {
  const kind = destructiveKind(statement, dialect);
  if (kind === 'DELETE' && dependencies.requireConfirmationForDelete) {
    return {
      title: t('query:confirm_delete.title', { defaultValue: '确认 DELETE 操作' }),
      message: t('query:confirm_delete.message', {
        statement,
        defaultValue:
          '您即将执行 DELETE 操作：\n\n{{statement}}\n\n⚠️ 此操作将永久删除数据，无法恢复。\n\n确定要继续吗？',
      }),
      ...destructiveButtons(),
    };
  }
  if (kind === 'DROP' && dependencies.requireConfirmationForDrop) {
    const target = dropTarget(statement, dialect);
    let warning = '';
    if (target === 'DATABASE') {
      warning = t('query:confirm_drop.warning_database', {
        defaultValue: '\n\n🔴 警告：这将删除整个数据库及其所有数据！',
      });
    } else if (target === 'MEASUREMENT') {
      warning = t('query:confirm_drop.warning_measurement', {
        defaultValue: '\n\n🔴 警告：这将删除整个测量（表）及其所有数据！',
      });
    }
    return {
      title: t('query:confirm_drop.title', { defaultValue: '确认 DROP 操作' }),
      message: t('query:confirm_drop.message', {
        statement,
        warning,
        defaultValue:
          '您即将执行 DROP 操作：\n\n{{statement}}\n\n⚠️ 此操作将永久删除数据或结构，无法恢复。{{warning}}\n\n确定要继续吗？',
      }),
      ...destructiveButtons(),
    };
  }
  return null;
}

/**
 * Runs the statements of a text in order. Every DELETE and DROP is confirmed before the first
 * statement is sent, so that declining one leaves nothing half-run.
 */
export async function runStatements(input: RunInput, dependencies: RunDependencies): Promise<RunOutcome> {
  const statements = StatementParser.parseStatements(input.text, input.dialect).map((statement) =>
    input.dialect === 'influxql' ? applyTimeFilter(statement, input.timeRange, input.connection) : statement,
  );
  if (statements.length === 0) return { kind: 'empty' };

  for (const statement of statements) {
    const refusal = refusalFor(statement, dependencies, input.dialect);
    if (refusal) return { kind: 'refused', statement, refusal };
  }
  for (const statement of statements) {
    const request = confirmationFor(statement, dependencies, input.dialect);
    if (request && !(await dependencies.confirm(request))) return { kind: 'cancelled', ran: 0 };
  }

  const results: QueryResult[] = [];
  dependencies.began?.(statements);
  for (const [index, statement] of statements.entries()) {
    if (dependencies.stopped?.()) return { kind: 'cancelled', ran: index };
    try {
      results.push(
        await dependencies.executeQuery({
          connectionId: input.connectionId,
          database: input.database,
          query: statement,
          // The back end sends the statement in the tab's language, never one guessed from the text.
          language: input.dialect,
        }),
      );
    } catch (error) {
      if (dependencies.stopped?.()) return { kind: 'cancelled', ran: index };
      results.push(errorResult(index + 1, dependencies.classifyError(error)));
    }
  }
  const totalTime = results.reduce((sum, result) => sum + (result.executionTime ?? 0), 0);
  return { kind: 'done', results, statements, totalTime };
}

export interface RunToast {
  type: 'success' | 'warning' | 'error';
  text: string;
}

// The page's own texts, used until the translations are loaded.
const RUN_TOAST_FALLBACK: Readonly<Record<string, string>> = {
  failed: '查询执行失败: {{error}}',
  success: '查询执行成功，返回 {{rows}} 行数据，耗时 {{ms}}ms',
  batch_success: '批量查询执行成功，共 {{count}} 条语句，耗时 {{ms}}ms',
  batch_partial: '批量查询完成，成功 {{ok}} 条，失败 {{failed}} 条，耗时 {{ms}}ms',
};

function runToastText(name: string, params: Readonly<Record<string, unknown>>): string {
  return t(`query:run_toast.${name}`, { ...params, defaultValue: RUN_TOAST_FALLBACK[name] });
}

/** The toast that reports a finished run. */
export function runToast(results: readonly QueryResult[], totalTime: number): RunToast {
  if (results.length === 1) {
    const only = results[0] as QueryResult;
    if (only.error) return { type: 'error', text: runToastText('failed', { error: only.error }) };
    return {
      type: 'success',
      text: runToastText('success', {
        count: only.rowCount ?? 0,
        rows: only.rowCount ?? 0,
        ms: only.executionTime ?? 0,
      }),
    };
  }
  const failed = results.filter((result) => result.error).length;
  if (failed === 0)
    return { type: 'success', text: runToastText('batch_success', { count: results.length, ms: totalTime }) };
  return {
    type: 'warning',
    text: runToastText('batch_partial', { ok: results.length - failed, failed, ms: totalTime }),
  };
}
