// Tab titles in the page's language: a new query tab's, a data browser tab's, a copy's suffix.
import { isI18nInitialised, lookUp } from '../../i18n';

function translated(key: string, params: Record<string, unknown>, fallback: string): string {
  if (!isI18nInitialised()) return fallback;
  return lookUp(key, params, true) ?? fallback;
}

export function queryTabTitle(number: number): string {
  return translated('query:query_tab_title', { number }, `Query-${number}`);
}

// The title a new query tab gets, in either language.
export const DEFAULT_QUERY_TITLE = /^(?:Query|查询)-(\d+)$/;

/** A tab's title as shown: a default query title reads in the page's language, whichever language named it. */
export function shownTabTitle(title: string): string {
  const numbered = DEFAULT_QUERY_TITLE.exec(title);
  return numbered ? queryTabTitle(Number(numbered[1])) : title;
}

/** What a copied tab's title gets after the original's, in the page's language. */
export function copySuffix(): string {
  return translated('tabs:copy_suffix', {}, ' - Copy');
}

export function dataBrowserTabTitle(table: string, database: string): string {
  return translated('query:data_browser_tab_title', { table, database }, `${table} - ${database}`);
}
