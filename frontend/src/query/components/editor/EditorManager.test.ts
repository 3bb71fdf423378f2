import { diagnosticCount } from '@codemirror/lint';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { StoredResult } from '../../utils/results';
import { markFailures } from './EditorManager';
import { languageBundle, serverMarkCount } from './languages';

const TEXT = "SELECT usage FROM cpu WHERE host = 'h0'";
const failed = [{ error: 'found EOF', errorPlace: { line: 1, column: 35 } }] as unknown as StoredResult[];
const succeeded = [{}] as unknown as StoredResult[];

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((view) => view.destroy()));

function editor(): EditorView {
  const view = new EditorView({
    state: EditorState.create({ doc: TEXT, extensions: languageBundle('influxql', { completion: false }) }),
    parent: document.body,
  });
  views.push(view);
  return view;
}

describe('markFailures', () => {
  it.each([
    { name: 'a failure is marked', before: [] as StoredResult[][], run: failed, marks: 1, dispatched: true },
    {
      name: 'a run that went well clears the marks of the one before',
      before: [failed],
      run: succeeded,
      marks: 0,
      dispatched: true,
    },
    {
      name: 'a run that went well over an editor with nothing marked leaves it alone',
      before: [],
      run: succeeded,
      marks: 0,
      dispatched: false,
    },
  ])('$name', ({ before, run, marks, dispatched }) => {
    const view = editor();
    for (const results of before) markFailures(view, results, [TEXT]);
    const dispatch = vi.spyOn(view, 'dispatch');
    markFailures(view, run, [TEXT]);
    expect(serverMarkCount(view.state)).toBe(marks);
    expect(diagnosticCount(view.state)).toBe(marks);
    expect(dispatch.mock.calls.length > 0).toBe(dispatched);
  });
});
