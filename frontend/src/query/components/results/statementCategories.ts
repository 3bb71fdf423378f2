// The colours, tones and translation keys of each statement category in the result views.
import type { StatementCategory } from '../../utils/results';

export const CATEGORY_COLOURS: Readonly<Record<StatementCategory, string>> = {
  query: 'text-blue-600 dark:text-blue-400',
  write: 'text-green-600 dark:text-green-400',
  update: 'text-blue-600 dark:text-blue-400',
  delete: 'text-orange-600 dark:text-orange-400',
  ddl: 'text-blue-600 dark:text-blue-400',
  permission: 'text-purple-600 dark:text-purple-400',
  transaction: 'text-indigo-600 dark:text-indigo-400',
  other: 'text-muted-foreground',
  unknown: 'text-muted-foreground',
};

export const NOTICE_TONES = {
  warning: 'border-orange-400/50 bg-orange-500/10 text-orange-700 dark:text-orange-300',
  danger: 'border-destructive/40 bg-destructive/10 text-destructive',
  info: 'border-blue-400/50 bg-blue-500/10 text-blue-700 dark:text-blue-300',
} as const;

/** The translation keys that name and describe each statement category. */
const CATEGORY_DISPLAY: Readonly<Record<StatementCategory, { title: string; description: string; rowCount: string }>> =
  {
    query: {
      title: 'utils:sql.display_info.query_result',
      description: 'utils:sql.display_info.query_description',
      rowCount: 'utils:sql.stats_labels.query_row_count',
    },
    write: {
      title: 'utils:sql.display_info.write_result',
      description: 'utils:sql.display_info.write_description',
      rowCount: 'utils:sql.stats_labels.write_row_count',
    },
    update: {
      title: 'utils:sql.display_info.update_result',
      description: 'utils:sql.display_info.update_description',
      rowCount: 'utils:sql.stats_labels.update_row_count',
    },
    delete: {
      title: 'utils:sql.display_info.delete_result',
      description: 'utils:sql.display_info.delete_description',
      rowCount: 'utils:sql.stats_labels.delete_row_count',
    },
    ddl: {
      title: 'utils:sql.display_info.ddl_result',
      description: 'utils:sql.display_info.ddl_description',
      rowCount: 'utils:sql.stats_labels.ddl_row_count',
    },
    permission: {
      title: 'utils:sql.display_info.permission_result',
      description: 'utils:sql.display_info.permission_description',
      rowCount: 'utils:sql.stats_labels.permission_row_count',
    },
    transaction: {
      title: 'utils:sql.display_info.transaction_result',
      description: 'utils:sql.display_info.transaction_description',
      rowCount: 'utils:sql.stats_labels.transaction_row_count',
    },
    other: {
      title: 'utils:sql.display_info.other_result',
      description: 'utils:sql.display_info.other_description',
      rowCount: 'utils:sql.stats_labels.other_row_count',
    },
    unknown: {
      title: 'utils:sql.display_info.unknown_result',
      description: 'utils:sql.display_info.unknown_description',
      rowCount: 'utils:sql.stats_labels.unknown_row_count',
    },
  };

export function categoryDisplay(category: StatementCategory): { title: string; description: string; rowCount: string } {
  return CATEGORY_DISPLAY[category];
}
