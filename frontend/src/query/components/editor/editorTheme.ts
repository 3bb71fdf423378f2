// The editor's colours: the page's theme variables for the frame, fixed syntax colours per
// light or dark mode.
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { tags } from '@lezer/highlight';

/** A theme variable written as "H S% L%" turned into #rrggbb. */
export function hslVariableToHex(value: string, fallback: string): string {
  const text = value.trim();
  if (text === '') return fallback;
  const match = /^(-?[\d.]+)(?:deg)?[\s,]+([\d.]+)%[\s,]+([\d.]+)%$/.exec(text);
  if (!match) return '#000000';
  const hue = ((Number(match[1]) % 360) + 360) % 360;
  const saturation = Number(match[2]) / 100;
  const lightness = Number(match[3]) / 100;
  const chroma = (1 - Math.abs(2 * lightness - 1)) * saturation;
  const x = chroma * (1 - Math.abs(((hue / 60) % 2) - 1));
  const m = lightness - chroma / 2;
  const [r, g, b] =
    hue < 60
      ? [chroma, x, 0]
      : hue < 120
        ? [x, chroma, 0]
        : hue < 180
          ? [0, chroma, x]
          : hue < 240
            ? [0, x, chroma]
            : hue < 300
              ? [x, 0, chroma]
              : [chroma, 0, x];
  const hex = (channel: number): string =>
    Math.round((channel + m) * 255)
      .toString(16)
      .padStart(2, '0');
  return `#${hex(r)}${hex(g)}${hex(b)}`;
}

function variable(name: string, fallback: string): string {
  if (typeof document === 'undefined') return fallback;
  return hslVariableToHex(getComputedStyle(document.documentElement).getPropertyValue(name), fallback);
}

const SYNTAX = {
  light: {
    keyword: '#0000ff',
    string: '#a31515',
    number: '#098658',
    comment: '#008000',
    operator: '#000000',
    function: '#795e26',
    variable: '#001080',
    constant: '#0070c1',
    type: '#267f99',
    tag: '#800000',
    attribute: '#ff0000',
    invalid: '#cd3131',
  },
  dark: {
    keyword: '#569cd6',
    string: '#ce9178',
    number: '#b5cea8',
    comment: '#6a9955',
    operator: '#d4d4d4',
    function: '#dcdcaa',
    variable: '#9cdcfe',
    constant: '#4fc1ff',
    type: '#4ec9b0',
    tag: '#569cd6',
    attribute: '#9cdcfe',
    invalid: '#f44747',
  },
} as const;

const COMPLETION_COLOURS: Readonly<Record<string, readonly [string, string]>> = {
  'db-table': ['#4A9EFF', '#2563EB'],
  'db-field': ['#10B981', '#059669'],
  'db-tag': ['#A855F7', '#7C3AED'],
  keyword: ['#F97316', '#EA580C'],
  function: ['#FBBF24', '#D97706'],
  type: ['#06B6D4', '#0891B2'],
  constant: ['#EC4899', '#DB2777'],
};

const COMPLETION_MARKS: Readonly<Record<string, string>> = {
  'db-table': 'T',
  'db-field': 'F',
  'db-tag': '#',
  keyword: 'K',
  function: 'ƒ',
  type: 'τ',
  constant: 'C',
};

/** The frame and syntax colours for the current mode, read from the page's variables now. */
export function editorTheme(dark: boolean): Extension {
  const background = variable('--background', dark ? '#1e1e1e' : '#ffffff');
  const foreground = variable('--foreground', dark ? '#d4d4d4' : '#000000');
  const accent = variable('--accent', dark ? '#264f78' : '#add6ff');
  const muted = variable('--muted', dark ? '#252526' : '#f5f5f5');
  const mutedForeground = variable('--muted-foreground', dark ? '#858585' : '#6e6e6e');
  const border = variable('--border', dark ? '#3c3c3c' : '#e4e4e7');
  const popover = variable('--popover', background);
  const popoverForeground = variable('--popover-foreground', foreground);
  const primary = variable('--primary', dark ? '#264f78' : '#add6ff');
  const selection = dark ? '#264f78' : '#add6ff';
  const syntax = dark ? SYNTAX.dark : SYNTAX.light;

  const completionRules: Record<string, Record<string, string>> = {};
  for (const [kind, [darkColour, lightColour]] of Object.entries(COMPLETION_COLOURS)) {
    completionRules[`.cm-completionIcon-${kind}:after`] = { content: `'${COMPLETION_MARKS[kind] ?? '•'}'` };
    completionRules[`.cm-completionIcon-${kind}`] = { color: dark ? darkColour : lightColour };
  }

  const frame = EditorView.theme(
    {
      // The page's font size setting.
      '&': { backgroundColor: background, color: foreground, fontSize: 'var(--font-size, 14px)', height: '100%' },
      '.cm-content': { fontFamily: 'var(--font-mono, ui-monospace, monospace)', caretColor: foreground },
      '.cm-scroller': { fontFamily: 'var(--font-mono, ui-monospace, monospace)' },
      '.cm-cursor, .cm-dropCursor': { borderLeftColor: foreground },
      '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection': {
        backgroundColor: `${selection}40 !important`,
      },
      '.cm-activeLine': { backgroundColor: `${accent}30` },
      '.cm-gutters': { backgroundColor: muted, color: mutedForeground, borderRight: `1px solid ${border}` },
      '.cm-activeLineGutter': { backgroundColor: `${accent}30` },
      '.cm-tooltip': { backgroundColor: popover, color: popoverForeground, border: `1px solid ${border}` },
      '.cm-tooltip-autocomplete > ul': { maxHeight: '300px', fontFamily: 'var(--font-mono, ui-monospace, monospace)' },
      '.cm-tooltip-autocomplete > ul > li[aria-selected]': { backgroundColor: `${primary}`, color: background },
      '.cm-completionDetail': { opacity: '0.7', marginLeft: '0.75em', fontStyle: 'normal' },
      '.cm-completionIcon': { width: '1.2em', opacity: '1', fontWeight: '600' },
      ...completionRules,
    },
    { dark },
  );

  const highlight = HighlightStyle.define([
    { tag: tags.keyword, color: syntax.keyword, fontWeight: 'bold' },
    { tag: [tags.string, tags.special(tags.string)], color: syntax.string },
    { tag: tags.number, color: syntax.number },
    { tag: [tags.comment, tags.lineComment, tags.blockComment], color: syntax.comment, fontStyle: 'italic' },
    { tag: [tags.operator, tags.special(tags.operator)], color: syntax.operator },
    { tag: tags.function(tags.variableName), color: syntax.function },
    { tag: [tags.variableName, tags.propertyName], color: syntax.variable },
    { tag: tags.special(tags.variableName), color: syntax.constant },
    { tag: [tags.atom, tags.bool, tags.null], color: syntax.constant },
    { tag: [tags.typeName, tags.className], color: syntax.type },
    { tag: tags.tagName, color: syntax.tag },
    { tag: tags.attributeName, color: syntax.attribute },
    { tag: tags.invalid, color: syntax.invalid },
  ]);

  return [frame, syntaxHighlighting(highlight)];
}
