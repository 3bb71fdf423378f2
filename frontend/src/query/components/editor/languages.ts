// Editor support for each statement language: highlighting from the same lexer that the
// formatter and executor use, completion (the language's words, then the schema's names) and
// lint markers.
import {
  autocompletion,
  closeCompletion,
  completionStatus,
  type CompletionContext,
  type CompletionResult,
} from '@codemirror/autocomplete';
import { sql, StandardSQL } from '@codemirror/lang-sql';
import { StreamLanguage, type StreamParser } from '@codemirror/language';
import { linter, type Diagnostic } from '@codemirror/lint';
import { StateEffect, StateField, type EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

import { isDialect, type Dialect } from '../../utils/dialects';
import {
  dialectCompletions,
  dialectWords,
  hasDialectSource,
  type CompletionKind,
  type SchemaCompletionProvider,
} from '../../utils/completion';
import { lintDocument } from '../../utils/linter';
import { initialScanState, scanToken, type ScanState } from '../../utils/tokenizer';
import { editorEvents, editorTelemetry } from '../../utils/editorTelemetry';

interface WordClasses {
  keywords: Set<string>;
  functions: Set<string>;
  types: Set<string>;
  constants: Set<string>;
  /** Flux compares keywords, types and constants in their exact case. */
  caseSensitive: boolean;
}

// The completion's word lists, one set per class: functions fold case in every dialect.
function wordClasses(dialect: Exclude<Dialect, 'sql'>, caseSensitive: boolean): WordClasses {
  const set = (kind: CompletionKind): Set<string> => {
    const names = dialectWords(dialect, kind);
    return new Set(caseSensitive && kind !== 'function' ? names : names.map((name) => name.toLowerCase()));
  };
  return {
    keywords: set('keyword'),
    functions: set('function'),
    types: set('type'),
    constants: set('constant'),
    caseSensitive,
  };
}

// Multi-word entries ("GROUP BY") never match a single token; GROUP and BY are highlighted as
// names in InfluxQL, as its word table has them.
const WORDS: Readonly<Record<Exclude<Dialect, 'sql'>, WordClasses>> = {
  influxql: wordClasses('influxql', false),
  flux: wordClasses('flux', true),
  'iotdb-sql': wordClasses('iotdb-sql', false),
  promql: wordClasses('promql', false),
};

const COMMENT_TOKENS: Readonly<
  Record<Exclude<Dialect, 'sql'>, { line?: string; block?: { open: string; close: string } }>
> = {
  influxql: { line: '--' },
  flux: { line: '//', block: { open: '/*', close: '*/' } },
  'iotdb-sql': { line: '--', block: { open: '/*', close: '*/' } },
  promql: { line: '#' },
};

const CLOSE_BRACKETS: Readonly<Record<Exclude<Dialect, 'sql'>, string[]>> = {
  influxql: ['(', '[', '{', "'", '"'],
  flux: ['(', '[', '{', '"'],
  'iotdb-sql': ['(', '[', '{', "'", '"', '`'],
  promql: ['(', '[', '{', "'", '"', '`'],
};

function wordStyle(dialect: Exclude<Dialect, 'sql'>, word: string, nextChar: string | undefined): string {
  const classes = WORDS[dialect];
  const folded = word.toLowerCase();
  const key = classes.caseSensitive ? word : folded;
  if (classes.keywords.has(key)) return 'keyword';
  if (classes.functions.has(folded)) return 'variableName.function';
  if (classes.types.has(key)) return 'typeName';
  if (classes.constants.has(key)) return 'atom';
  if (nextChar === '(') return 'variableName.function';
  if (dialect === 'promql' && nextChar === '{') return 'variableName.special';
  return 'variableName';
}

function streamParser(dialect: Exclude<Dialect, 'sql'>): StreamParser<ScanState> {
  return {
    name: dialect,
    startState: initialScanState,
    copyState: (state) => ({ ...state }),
    token(stream, state) {
      const token = scanToken(stream.string, stream.pos, dialect, state);
      stream.pos = Math.max(token.to, stream.pos + 1);
      switch (token.type) {
        case 'space':
          return null;
        case 'comment':
          return 'comment';
        case 'string':
          return 'string';
        case 'identifier':
          return dialect === 'influxql' ? 'string' : 'variableName';
        case 'regex':
          return 'string.special';
        case 'path':
          return 'variableName.special';
        case 'number':
          return 'number';
        case 'operator':
          return token.text === '|>' ? 'operator.special' : 'operator';
        case 'punct':
          return 'punctuation';
        case 'word': {
          let next = token.to;
          while (stream.string[next] === ' ') next += 1;
          return wordStyle(dialect, token.text, stream.string[next]);
        }
        default:
          return null;
      }
    },
    languageData: {
      commentTokens: COMMENT_TOKENS[dialect],
      closeBrackets: { brackets: CLOSE_BRACKETS[dialect] },
    },
  };
}

const languageCache = new Map<Dialect, Extension>();

/** The highlighting language of a dialect; unknown names get standard SQL. */
export function languageOf(dialect: string): Extension {
  const name: Dialect = isDialect(dialect) ? dialect : 'sql';
  let language = languageCache.get(name);
  if (!language) {
    language = name === 'sql' ? sql({ dialect: StandardSQL }) : StreamLanguage.define(streamParser(name));
    languageCache.set(name, language);
  }
  return language;
}

// Completion and context tests read only this much text before the cursor.
const LOOK_BEHIND = 4000;

function requestOf(context: CompletionContext): { textBefore: string; pos: number; explicit: boolean } {
  return {
    textBefore: context.state.sliceDoc(Math.max(0, context.pos - LOOK_BEHIND), context.pos),
    pos: context.pos,
    explicit: context.explicit,
  };
}

//! A result with each label once (the first, which the lists put where it ranks best).
function uniqueOptions(result: CompletionResult | null): CompletionResult | null {
  if (!result) return result;
  const seen = new Set<string>();
  const options = result.options.filter((option) => {
    const key = option.label;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  return options.length === result.options.length ? result : { ...result, options };
}

/** Where the server said the last run failed. The linter's own pass keeps them (one that was due
 * from the edit before the run would drop them otherwise); the next edit clears them. */
export const setServerMarks = StateEffect.define<Diagnostic[]>();
const serverMarks = StateField.define<Diagnostic[]>({
  create: () => [],
  update(marks, transaction) {
    for (const effect of transaction.effects) if (effect.is(setServerMarks)) return effect.value;
    return transaction.docChanged ? [] : marks;
  },
});

/** How many of the server's marks the editor holds now. */
export function serverMarkCount(state: EditorState): number {
  return state.field(serverMarks, false)?.length ?? 0;
}

// The list closes itself on blur only once it is drawn. One still waiting for the schema's names
// when the editor loses focus (the Run button clicked right after typing) would open later over an
// editor no longer in use, and stay there.
const pendingCompletionEndsOnBlur = EditorView.domEventHandlers({
  blur(_event, view) {
    // After the blur, as the list's own handling does: focus may come straight back.
    setTimeout(() => {
      if (view.dom.isConnected && !view.hasFocus && completionStatus(view.state) === 'pending') closeCompletion(view);
    }, 10);
    return false;
  },
});

/** The language, its completion (own words first, then the schema) and its linter. */
export function languageBundle(
  dialect: string,
  options: { schema?: SchemaCompletionProvider | null; completion?: boolean } = {},
): Extension[] {
  const extensions: Extension[] = [languageOf(dialect)];
  if (options.completion !== false) {
    const sources = [];
    const ownWords = hasDialectSource(dialect);
    if (ownWords) {
      sources.push((context: CompletionContext): CompletionResult | null =>
        uniqueOptions(dialectCompletions(dialect, requestOf(context))),
      );
    }
    const schema = options.schema;
    if (schema) {
      sources.push(async (context: CompletionContext): Promise<CompletionResult | null> => {
        const request = requestOf(context);
        const timer = `completion-${context.pos}-${Date.now()}`;
        editorTelemetry.startTimer(timer);
        const found = uniqueOptions(await schema.provideCompletions(request));
        editorTelemetry.endTimer(timer, 'editor.completion', { dialect, options: found?.options.length ?? 0 });
        editorEvents.emit('completion', { trigger: context.explicit ? 'explicit' : 'typing', position: context.pos });
        if (!found || !ownWords) return found;
        // The language's own list already offers its keywords: each is listed once.
        const offered = new Set(
          (dialectCompletions(dialect, request)?.options ?? []).map((option) => option.label.toUpperCase()),
        );
        return {
          ...found,
          options: found.options.filter(
            (option) => option.type !== 'keyword' || !offered.has(option.label.toUpperCase()),
          ),
        };
      });
    }
    extensions.push(
      autocompletion({ override: sources, activateOnTyping: true, maxRenderedOptions: 200 }),
      pendingCompletionEndsOnBlur,
    );
  }
  extensions.push(
    serverMarks,
    linter(
      (view): Diagnostic[] => [
        ...lintDocument(view.state.doc.toString(), dialect),
        ...(view.state.field(serverMarks, false) ?? []),
      ],
      { delay: 500 },
    ),
  );
  return extensions;
}
