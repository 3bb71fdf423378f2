import { completionStatus, startCompletion, type CompletionResult } from '@codemirror/autocomplete';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { SchemaCompletionProvider } from '../../utils/completion';
import { languageBundle } from './languages';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((view) => view.destroy()));

const settle = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe('completion waiting for the schema', () => {
  it.each([
    { name: 'opens when the editor keeps its focus', blurred: false, status: 'active' },
    { name: 'does not open once the editor has lost its focus', blurred: true, status: null },
  ])('$name', async ({ blurred, status }) => {
    let answer: (result: CompletionResult) => void = () => undefined;
    let calls = 0;
    const schema = {
      provideCompletions: () =>
        new Promise<CompletionResult>((resolve) => {
          calls += 1;
          answer = resolve;
        }),
    } as unknown as SchemaCompletionProvider;
    const text = 'SELECT * FROM m';
    const view = new EditorView({
      state: EditorState.create({
        doc: text,
        selection: { anchor: text.length },
        extensions: languageBundle('influxql', { schema }),
      }),
      parent: document.body,
    });
    views.push(view);
    startCompletion(view);
    // The list asks the schema, and waits for its names.
    await vi.waitFor(() => expect(calls).toBe(1));
    expect(completionStatus(view.state)).toBe('pending');
    if (blurred) view.contentDOM.dispatchEvent(new FocusEvent('blur'));
    await settle(30);
    answer({ from: text.length - 1, options: [{ label: 'm100', type: 'class' }] });
    await vi.waitFor(() => expect(completionStatus(view.state)).not.toBe('pending'));
    expect([completionStatus(view.state), calls]).toEqual([status, 1]);
  });
});
