// Every screen in English: no Chinese on the page.
import { languageWalk } from './one_language.mjs';

languageWalk('en-US', 'lang_english', 'Query');
