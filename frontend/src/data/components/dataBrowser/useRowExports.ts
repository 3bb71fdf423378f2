// Copying the selected rows and saving what is loaded to a file, both in the shown column order.
import { logger, saveTextFile, showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { copyText } from '../../utils/clipboard';
import { rowsCopyText, type BrowserRow } from '../../utils/dataBrowser';
import type { BrowsedTable, BrowserState } from './useBrowserState';
import type { BrowserView } from './useBrowserView';

export function useRowExports({ tableName }: BrowsedTable, { selected, rows }: BrowserState, view: BrowserView) {
  const { t } = useTranslation('dataBrowser');
  const { shownRows, orderedVisible } = view;
  const copySelected = async (format: 'text' | 'json' | 'csv') => {
    if (selected.length === 0) {
      showMessage.warning(t('please_select_rows'));
      return;
    }
    const chosen = [...selected]
      .sort((a, b) => a - b)
      .map((index) => shownRows[index])
      .filter((row): row is BrowserRow => !!row);
    try {
      await copyText(rowsCopyText(format, orderedVisible, chosen));
      showMessage.success(t('copy_rows_success', { count: chosen.length, format: format.toUpperCase() }));
    } catch (error) {
      logger.error('复制失败:', error);
      showMessage.error(t('copyFailed'));
    }
  };

  const exportRows = async (format: 'csv' | 'json') => {
    if (rows.length === 0) {
      showMessage.warning(t('noDataToExport'));
      return;
    }
    const stamp = new Date().toISOString().replace(/[:.]/g, '-').slice(0, 19);
    const content =
      format === 'json'
        ? rowsCopyText('json', orderedVisible, shownRows)
        : rowsCopyText('csv', orderedVisible, shownRows);
    try {
      const written = await saveTextFile(content, {
        filename: `${tableName}_${stamp}.${format}`,
        filters: [{ name: format.toUpperCase(), extensions: [format] }],
      });
      if (written) showMessage.success(t('exportSuccess', { name: `${tableName}.${format}` }));
    } catch (error) {
      logger.error('导出数据失败:', error);
      showMessage.error(`${t('exportDataFailed')}: ${userErrorText(error, { file: 'write' })}`);
    }
  };
  return { copySelected, exportRows };
}

export type RowExports = ReturnType<typeof useRowExports>;
