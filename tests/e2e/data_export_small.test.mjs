// A grid's and a table's export as a workbook and a CSV file; a table without rows.
import { exportsInTheBrowser } from './data_export.mjs';

exportsInTheBrowser('small');
