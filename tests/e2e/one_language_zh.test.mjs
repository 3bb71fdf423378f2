// Every screen in Chinese: no English words but names, formats and what the servers hold.
import { languageWalk } from './one_language.mjs';

languageWalk('zh-CN', 'lang_chinese', '查询');
