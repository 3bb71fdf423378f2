// The font families offered for the interface, grouped as the drop-down shows them. The key is
// what the accessibility preferences store; the theme turns it into the applied stack.
export type FontCategory = 'system' | 'modern' | 'classic' | 'mono' | 'custom';

export interface FontOption {
  key: string;
  name: string;
  category: FontCategory;
  family: string;
}

const GENERIC: Record<Exclude<FontCategory, 'system' | 'custom'>, string> = {
  modern: 'sans-serif',
  classic: 'sans-serif',
  mono: 'monospace',
};

function entry(key: string, name: string, category: FontOption['category'], family?: string): FontOption {
  const generic = category === 'system' || category === 'custom' ? 'sans-serif' : GENERIC[category];
  return { key, name, category, family: family ?? `"${name}", ${generic}` };
}

export const FONT_OPTIONS: readonly FontOption[] = [
  entry('system', '系统默认', 'system', 'system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif'),
  entry('inter', 'Inter', 'modern'),
  entry('roboto', 'Roboto', 'modern'),
  entry('open-sans', 'Open Sans', 'modern'),
  entry('poppins', 'Poppins', 'modern'),
  entry('be-vietnam-pro', 'Be Vietnam Pro', 'modern'),
  entry('dm-sans', 'DM Sans', 'modern'),
  entry('fira-sans', 'Fira Sans', 'modern'),
  entry('lato', 'Lato', 'modern'),
  entry('lexend', 'Lexend', 'modern'),
  entry('manrope', 'Manrope', 'modern'),
  entry('montserrat', 'Montserrat', 'modern'),
  entry('noto-sans', 'Noto Sans', 'modern'),
  entry('nunito', 'Nunito', 'modern'),
  entry('outfit', 'Outfit', 'modern'),
  entry('plus-jakarta-sans', 'Plus Jakarta Sans', 'modern'),
  entry('source-sans-pro', 'Source Sans Pro', 'modern'),
  entry('space-grotesk', 'Space Grotesk', 'modern'),
  entry('ubuntu', 'Ubuntu', 'modern'),
  entry('work-sans', 'Work Sans', 'modern'),
  entry('georgia', 'Georgia', 'classic', '"Georgia", serif'),
  entry('times', 'Times New Roman', 'classic', '"Times New Roman", serif'),
  entry('arial', 'Arial', 'classic'),
  entry('helvetica', 'Helvetica', 'classic', '"Helvetica Neue", Helvetica, sans-serif'),
  entry('verdana', 'Verdana', 'classic'),
  entry('jetbrains-mono', 'JetBrains Mono', 'mono'),
  entry('fira-code', 'Fira Code', 'mono'),
  entry('source-code-pro', 'Source Code Pro', 'mono'),
  entry('cascadia-code', 'Cascadia Code', 'mono'),
  entry(
    'sf-mono',
    'SF Mono / Consolas',
    'mono',
    'ui-monospace, "SF Mono", Monaco, Consolas, "Liberation Mono", "Courier New", monospace',
  ),
  entry('courier', 'Courier New', 'mono', '"Courier New", Courier, monospace'),
  entry('inconsolata', 'Inconsolata', 'mono'),
  entry('roboto-mono', 'Roboto Mono', 'mono'),
  entry('ubuntu-mono', 'Ubuntu Mono', 'mono'),
];

export const CATEGORY_ORDER: readonly FontCategory[] = ['system', 'modern', 'classic', 'mono', 'custom'];

export const CATEGORY_HEADINGS: Record<FontCategory, string> = {
  system: '系统字体',
  modern: '现代无衬线字体',
  classic: '经典字体',
  mono: '等宽字体',
  custom: '自定义字体',
};

export const CUSTOM_FONT_PREFIX = 'custom:';

/** The option of an imported font: its key names the file's family. */
export function customFontOption(name: string): FontOption {
  return { key: `${CUSTOM_FONT_PREFIX}${name}`, name, category: 'custom', family: `"${name}", sans-serif` };
}

export interface FontTag {
  kind: 'mono' | 'serif' | 'recommended';
  text: string;
}

export function fontTags(option: FontOption): FontTag[] {
  const tags: FontTag[] = [];
  if (/Mono|Code|Courier/.test(option.name)) tags.push({ kind: 'mono', text: '等宽' });
  if (/Georgia|Times/.test(option.name) || /(^|[^-])serif/.test(option.family))
    tags.push({ kind: 'serif', text: '衬线' });
  if (option.name === '系统默认') tags.push({ kind: 'recommended', text: '推荐' });
  return tags;
}
