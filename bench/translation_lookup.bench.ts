// The texts of one tab bar render through the page's lookup, against the engine's existence test
// and text (the lookup the page made before), in both languages.
//   npx vitest bench --run translation_lookup
import { bench, describe } from 'vitest';

import { i18n, initI18n } from '../frontend/src/i18n/engine';
import { lookUp } from '../frontend/src/i18n/lookup';

await initI18n('zh-CN');

// What one render of the tab bar with three query tabs asks for.
const PLAIN = [
  'tabs:newSqlQuery',
  'tabs:newSqlQuery',
  'tabs:close_dialog.title',
  'tabs:close_dialog.discard',
  'tabs:close_dialog.save',
  'tabs:close_dialog.title',
  'tabs:save_all_dialog.description',
  'tabs:save_all_dialog.cancel',
  'tabs:close_dialog.discard',
  'tabs:save_all_dialog.save_all',
  'tabs:save_all_dialog.save_all_hint',
  'tabs:save_all_dialog.discard_hint',
  'tabs:save_all_dialog.cancel',
  'tabs:save_all_dialog.cancel_hint',
];
const WITH_PARAMETERS: [string, Record<string, unknown>][] = [
  ['tabs:save_all_dialog.unsaved', { count: 0 }],
  ['query:query_tab_title', { number: 1 }],
  ['query:query_tab_title', { number: 2 }],
  ['query:query_tab_title', { number: 3 }],
];

function twoStep(key: string, options?: Record<string, unknown>): string | null {
  const answer = String(i18n.t(key, options));
  return i18n.exists(key, options) ? answer : null;
}

for (const language of ['zh-CN', 'en-US']) {
  describe(`one tab bar render in ${language}`, () => {
    bench(
      'existence test and text',
      () => {
        for (const key of PLAIN) twoStep(key);
        for (const [key, options] of WITH_PARAMETERS) twoStep(key, options);
      },
      { setup: () => void i18n.changeLanguage(language) },
    );
    bench(
      'one lookup',
      () => {
        for (const key of PLAIN) lookUp(key);
        for (const [key, options] of WITH_PARAMETERS) lookUp(key, options);
      },
      { setup: () => void i18n.changeLanguage(language) },
    );
  });
}
