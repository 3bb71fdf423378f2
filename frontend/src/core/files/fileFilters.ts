// The names of the file kinds a save or open dialog offers, in the page's language.
import { i18n } from '@i18n';

const CHINESE = {
  all: '所有文件',
  text: '文本文件',
  json: 'JSON 文件',
  csv: 'CSV 文件',
  tsv: 'TSV 文件',
  xlsx: 'Excel 文件',
  md: 'Markdown 文件',
  sql: 'SQL 文件',
} as const;

export type FileFilterKind = keyof typeof CHINESE;

/** The name of a dialog's file kind; the Chinese one until the translations are loaded. */
export function fileFilterName(kind: FileFilterKind): string {
  const chinese = CHINESE[kind];
  return i18n.isInitialized ? String(i18n.t(`common:file_filters.${kind}`, { defaultValue: chinese })) : chinese;
}

export function isFileFilterKind(kind: string): kind is FileFilterKind {
  return Object.hasOwn(CHINESE, kind);
}
