// A long table export stopped and run to its end, on an English and a Chinese page.
import { exportsInTheBrowser } from './data_export.mjs';

exportsInTheBrowser('long');
