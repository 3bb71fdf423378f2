// The interface's default font stacks. They name families of every platform; the shell tells the
// page which of the machine's own (not bundled) families the web engine finds, and the page drops
// the others before its first layout. Each family the engine cannot find costs it a font lookup for
// every size and weight laid out; the glyphs drawn stay the same, as a missing family is skipped.

export const UI_STACK =
  "-apple-system, BlinkMacSystemFont, 'Segoe UI', 'Noto Sans', 'DejaVu Sans', Roboto, 'Helvetica Neue', Arial, sans-serif";
// Once the bundled fonts are ready.
export const LOADED_UI_STACK =
  "Inter, -apple-system, BlinkMacSystemFont, 'Segoe UI', 'Noto Sans', 'DejaVu Sans', Roboto, sans-serif";
export const MONO_STACK = "'JetBrains Mono', 'SF Mono', 'Fira Code', 'Cascadia Code', Consolas, monospace";
// The "system" choice of the font preference.
export const SYSTEM_CHOICE_STACK =
  '-apple-system, BlinkMacSystemFont, "Segoe UI", "Roboto", "Oxygen", "Ubuntu", "Cantarell", "Fira Sans", "Droid Sans", "Helvetica Neue", sans-serif';

export const DEFAULT_FONT_STACKS = [UI_STACK, LOADED_UI_STACK, MONO_STACK, SYSTEM_CHOICE_STACK];

// CSS's generic families: the engine always finds them.
export const GENERIC_FAMILIES: ReadonlySet<string> = new Set([
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'ui-monospace',
  'ui-rounded',
  'emoji',
  'math',
  'fangsong',
]);

/** The family names of a stack, unquoted and lower-cased. */
export function familyNames(stack: string): string[] {
  return stack
    .split(',')
    .map((name) =>
      name
        .trim()
        .replace(/^(["'])(.*)\1$/, '$2')
        .toLowerCase(),
    )
    .filter((name) => name.length > 0);
}

/** The meta element's name: the build lists the names asked about, the shell answers which it has. */
export const LOCAL_FONT_FAMILIES_META = 'local-font-families';

export interface LocalFamilies {
  asked: ReadonlySet<string>;
  found: ReadonlySet<string>;
}

/** What the shell answered, or null where it did not (a development server, a test). */
export function readLocalFamilies(doc: Document = document): LocalFamilies | null {
  const meta = doc.querySelector(`meta[name="${LOCAL_FONT_FAMILIES_META}"]`);
  const asked = meta?.getAttribute('data-asked');
  const content = meta?.getAttribute('content');
  if (!asked || !content?.startsWith('[')) return null;
  try {
    const found: unknown = JSON.parse(content);
    if (!Array.isArray(found)) return null;
    return {
      asked: new Set(familyNames(asked)),
      found: new Set(found.filter((name): name is string => typeof name === 'string')),
    };
  } catch {
    return null;
  }
}

let shellAnswer: LocalFamilies | null | undefined;

/** The stack without the families the shell was asked about and does not have. */
export function localStack(
  stack: string,
  families: LocalFamilies | null = (shellAnswer ??= readLocalFamilies()),
): string {
  if (!families) return stack;
  const kept = stack.split(',').filter((entry) => {
    const [name] = familyNames(entry);
    return name === undefined || !families.asked.has(name) || families.found.has(name);
  });
  return kept.length > 0 ? kept.join(',').trim() : stack;
}

export const DEFAULT_FONT_STYLE_ELEMENT_ID = 'tessaline-default-fonts';

/** Writes the default stacks, trimmed to this machine, before the page's first layout. */
export function applyDefaultFontStacks(doc: Document = document): void {
  let element = doc.getElementById(DEFAULT_FONT_STYLE_ELEMENT_ID);
  if (!element) {
    element = doc.createElement('style');
    element.id = DEFAULT_FONT_STYLE_ELEMENT_ID;
    doc.head.appendChild(element);
  }
  element.textContent = `:root { --font-family-system: ${localStack(UI_STACK)}; --font-family-mono: ${localStack(MONO_STACK)}; }
html.fonts-loaded { --font-family-system: ${localStack(LOADED_UI_STACK)}; }`;
}
