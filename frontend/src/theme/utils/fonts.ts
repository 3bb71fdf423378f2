// Interface font family and size: the preference keys resolved to CSS, written as variables and
// as one generated style element that keeps code areas monospaced.
import { SYSTEM_CHOICE_STACK, localStack } from './fontStacks';

const SANS_TAIL = '-apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif';
const MONO_TAIL = '"Consolas", "Monaco", "Courier New", monospace';

const SANS: Readonly<Record<string, string>> = {
  inter: 'Inter',
  roboto: 'Roboto',
  'open-sans': 'Open Sans',
  lato: 'Lato',
  'source-sans-pro': 'Source Sans Pro',
  nunito: 'Nunito',
  poppins: 'Poppins',
  'be-vietnam-pro': 'Be Vietnam Pro',
  'dm-sans': 'DM Sans',
  'fira-sans': 'Fira Sans',
  lexend: 'Lexend',
  manrope: 'Manrope',
  montserrat: 'Montserrat',
  'noto-sans': 'Noto Sans',
  outfit: 'Outfit',
  'plus-jakarta-sans': 'Plus Jakarta Sans',
  'space-grotesk': 'Space Grotesk',
  ubuntu: 'Ubuntu',
  'work-sans': 'Work Sans',
};

const MONO: Readonly<Record<string, string>> = {
  'jetbrains-mono': 'JetBrains Mono',
  'fira-code': 'Fira Code',
  'source-code-pro': 'Source Code Pro',
  inconsolata: 'Inconsolata',
  'roboto-mono': 'Roboto Mono',
  'ubuntu-mono': 'Ubuntu Mono',
  'ibm-plex-mono': 'IBM Plex Mono',
  'cascadia-code': 'Cascadia Code',
};

// Families named with their own fallbacks.
const OWN_STACKS: Readonly<Record<string, string>> = {
  georgia: '"Georgia", serif',
  times: '"Times New Roman", serif',
  arial: '"Arial", sans-serif',
  helvetica: '"Helvetica Neue", Helvetica, sans-serif',
  verdana: '"Verdana", sans-serif',
  'sf-mono': 'ui-monospace, "SF Mono", Monaco, Consolas, "Liberation Mono", "Courier New", monospace',
  courier: '"Courier New", Courier, monospace',
};

//! The key of a font the user imported: the prefix and the font's family name.
export const CUSTOM_FONT_KEY_PREFIX = 'custom:';

// Two pixels apart, so that each step is seen.
export const FONT_SIZES: Readonly<Record<string, string>> = {
  small: '12px',
  medium: '14px',
  large: '16px',
  extraLarge: '18px',
};

export const FONT_STYLE_ELEMENT_ID = 'tessaline-font-style';

export function getFontFamilyStack(key: string): string {
  if (SANS[key]) return `"${SANS[key]}", ${SANS_TAIL}`;
  if (MONO[key]) return `"${MONO[key]}", ${MONO_TAIL}`;
  if (OWN_STACKS[key]) return OWN_STACKS[key];
  if (key.startsWith(CUSTOM_FONT_KEY_PREFIX) && key.length > CUSTOM_FONT_KEY_PREFIX.length) {
    // The family is a name of the user's files; quotes and backslashes cannot leave the string.
    const name = key.slice(CUSTOM_FONT_KEY_PREFIX.length).replace(/["\\]|\p{Cc}/gu, '');
    return `"${name}", ${SANS_TAIL}`;
  }
  return localStack(SYSTEM_CHOICE_STACK);
}

// Code fonts that join signs such as |> => == into one glyph. A canvas cannot switch that off, so
// grids draw in a code font that has none.
const JOINING_MONO = new Set(['jetbrains-mono', 'fira-code', 'cascadia-code']);
const PLAIN_MONO_STACK = '"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Consolas", monospace';

/** The family a canvas grid draws in: the chosen one, or a plain code font for one that joins signs. */
export function getGridFontFamilyStack(key: string): string {
  return JOINING_MONO.has(key) ? PLAIN_MONO_STACK : getFontFamilyStack(key);
}

export function getFontSize(key: string): string {
  return FONT_SIZES[key] ?? FONT_SIZES.medium!;
}

function isMonospaced(key: string): boolean {
  return !!MONO[key] || key === 'sf-mono' || key === 'courier';
}

function isKnownFamily(key: string): boolean {
  return key !== 'system' && (!!SANS[key] || !!MONO[key] || !!OWN_STACKS[key]);
}

export function fontStyleText(stack: string, size: string): string {
  return `:root { --font-family: ${stack}; --font-size: ${size}; }
html, body, #root { font-family: ${stack} !important; font-size: ${size} !important; }
button, input, select, textarea, [role="button"], [role="menuitem"], [role="option"], label, span, p, div,
h1, h2, h3, h4, h5, h6, a, li, td, th { font-family: inherit !important; }
code, pre, .cm-editor, .cm-content, .cm-scroller, .monaco-editor, .ace_editor, .font-mono, [class*="mono"] {
  font-family: var(--font-family-mono, "JetBrains Mono"), "Consolas", "Monaco", "Courier New", monospace !important;
}
table, [role="grid"], [role="table"] { font-variant-ligatures: none; font-feature-settings: "liga" 0, "calt" 0; }
`;
}

/** Applies the two preference keys to the page; unknown keys give the system stack and 14px. */
export function applyFont(familyKey: string, sizeKey: string, doc: Document = document): void {
  const stack = getFontFamilyStack(familyKey);
  const size = getFontSize(sizeKey);
  doc.documentElement.style.setProperty('--font-family', stack);
  doc.documentElement.style.setProperty('--font-size', size);
  // Code stays monospaced: a monospaced choice is the editor's font too, any other leaves it its own.
  if (isMonospaced(familyKey)) doc.documentElement.style.setProperty('--font-family-mono', stack);
  else doc.documentElement.style.removeProperty('--font-family-mono');
  doc.body.style.fontFamily = stack;
  doc.body.style.fontSize = size;
  let element = doc.getElementById(FONT_STYLE_ELEMENT_ID);
  if (!element) {
    element = doc.createElement('style');
    element.id = FONT_STYLE_ELEMENT_ID;
    doc.head.appendChild(element);
  }
  element.textContent = fontStyleText(stack, size);
  if (isKnownFamily(familyKey) && doc.fonts?.load) {
    const family = stack.split(',')[0]!.replace(/"/g, '').trim();
    doc.fonts.load(`400 14px ${family}`).catch(() => console.warn(`字体 ${family} 加载失败，使用降级字体`));
  }
  console.debug('🎨 字体已应用:', { familyKey, sizeKey, stack, size });
}
