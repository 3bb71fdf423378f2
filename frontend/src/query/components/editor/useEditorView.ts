// The editor view's life: made once on the host, then following the properties it was given.
import { closeCompletion, completionStatus } from '@codemirror/autocomplete';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { useEffect, useRef, type MutableRefObject } from 'react';

import type { Dialect } from '../../utils/dialects';
import { editorEvents, editorTelemetry } from '../../utils/editorTelemetry';
import { editorTheme } from './editorTheme';
import {
  baseSetup,
  optionExtensions,
  ownKeys,
  updateReporter,
  type EditorCallbacks,
  type EditorOptions,
} from './editorSetup';

const OPEN_DIALOG = '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]';

export interface EditorViewSettings extends EditorCallbacks, EditorOptions {
  value: string;
  extensions: Extension[];
  dialect: Dialect;
  dark: boolean;
  autoFocus: boolean;
  onReady?: (view: EditorView) => void;
}

interface Compartments {
  language: Compartment;
  theme: Compartment;
  options: Compartment;
}

export function useEditorView(settings: EditorViewSettings): {
  host: MutableRefObject<HTMLDivElement | null>;
  view: MutableRefObject<EditorView | null>;
} {
  const host = useRef<HTMLDivElement | null>(null);
  const view = useRef<EditorView | null>(null);
  const applyingValue = useRef(false);
  const dialectRef = useRef(settings.dialect);
  dialectRef.current = settings.dialect;
  const callbacks = useRef<EditorCallbacks>(settings);
  callbacks.current = { onChange: settings.onChange, onExecute: settings.onExecute, onFormat: settings.onFormat };
  const compartments = useRef<Compartments>({
    language: new Compartment(),
    theme: new Compartment(),
    options: new Compartment(),
  });

  useEffect(() => {
    if (!host.current) return undefined;
    editorTelemetry.startTimer('render');
    const created = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: settings.value,
        extensions: [
          ownKeys(callbacks, dialectRef),
          baseSetup(),
          compartments.current.options.of(optionExtensions(settings)),
          compartments.current.theme.of(editorTheme(settings.dark)),
          compartments.current.language.of(settings.extensions),
          updateReporter(callbacks, applyingValue),
        ],
      }),
    });
    view.current = created;
    editorTelemetry.endTimer('render', 'editor.render', { size: created.state.doc.length });
    if (settings.autoFocus) created.focus();
    settings.onReady?.(created);
    return () => {
      created.destroy();
      view.current = null;
    };
    // The view is made once; later property changes are applied below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useCompletionClosesUnderDialogs(view);
  useEditorFollows(view, compartments.current, applyingValue, settings);
  return { host, view };
}

// A dialog that opens takes the user elsewhere: the completion list closes and never stays drawn
// above it.
function useCompletionClosesUnderDialogs(view: MutableRefObject<EditorView | null>): void {
  useEffect(() => {
    if (typeof MutationObserver === 'undefined') return undefined;
    const observer = new MutationObserver(() => {
      const current = view.current;
      if (!current || completionStatus(current.state) === null) return;
      if (document.querySelector(OPEN_DIALOG)) closeCompletion(current);
    });
    observer.observe(document.body, { childList: true, subtree: true, attributeFilter: ['data-state'] });
    return () => observer.disconnect();
  }, [view]);
}

function useEditorFollows(
  view: MutableRefObject<EditorView | null>,
  compartments: Compartments,
  applyingValue: MutableRefObject<boolean>,
  settings: EditorViewSettings,
): void {
  const { value, extensions, dark, dialect, readOnly, editable, tabSize, lineWrapping, placeholder } = settings;
  // A new text from the owner replaces the document, without reporting the change back.
  useEffect(() => {
    const current = view.current;
    if (!current) return;
    const text = current.state.doc.toString();
    if (text === value) return;
    applyingValue.current = true;
    try {
      current.dispatch({ changes: { from: 0, to: text.length, insert: value } });
    } finally {
      applyingValue.current = false;
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value]);

  useEffect(() => {
    view.current?.dispatch({ effects: compartments.language.reconfigure(extensions) });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [extensions]);

  useEffect(() => {
    // The page's variables change with the class on the root; read them after it applied.
    const frame = requestAnimationFrame(() => {
      view.current?.dispatch({ effects: compartments.theme.reconfigure(editorTheme(dark)) });
    });
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [dark]);

  useEffect(() => {
    const options = { readOnly, editable, tabSize, lineWrapping, placeholder };
    view.current?.dispatch({ effects: compartments.options.reconfigure(optionExtensions(options)) });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [readOnly, editable, tabSize, lineWrapping, placeholder]);

  const shownDialect = useRef(dialect);
  useEffect(() => {
    if (shownDialect.current === dialect) return;
    editorEvents.emit('dialectChange', { from: shownDialect.current, to: dialect });
    editorTelemetry.recordValue('dialect', 'editor.dialect.change', 1, { from: shownDialect.current, to: dialect });
    shownDialect.current = dialect;
  }, [dialect]);
}
