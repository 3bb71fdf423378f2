import { describe, expect, it } from 'vitest';

import { COLOR_SCHEMES, applyColorScheme, colorSchemeOptions } from './utils/colorSchemes';
import { FONT_STYLE_ELEMENT_ID, applyFont, getFontFamilyStack, getGridFontFamilyStack } from './utils/fonts';

function variable(name: string): string {
  return document.documentElement.style.getPropertyValue(name);
}

describe('colour schemes', () => {
  it('has the fourteen schemes in order', () => {
    expect(COLOR_SCHEMES.map((scheme) => scheme.name)).toEqual([
      'default',
      'shadcn',
      'zinc',
      'slate',
      'indigo',
      'emerald',
      'blue',
      'green',
      'red',
      'orange',
      'purple',
      'rose',
      'yellow',
      'violet',
    ]);
  });

  it.each([
    {
      name: 'rose dark',
      scheme: 'rose',
      dark: true,
      primary: '346.8 77.2% 49.8%',
      secondary: '346.8 13% 15%',
      destructive: '0 84.2% 60.2%',
      ring: '346.8 77.2% 49.8%',
    },
    {
      name: 'default dark',
      scheme: 'default',
      dark: true,
      primary: '217.2 91.2% 59.8%',
      secondary: '217.2 32.6% 17.5%',
      destructive: '0 84.2% 60.2%',
      ring: '224.3 76.3% 94.1%',
    },
    {
      name: 'emerald light',
      scheme: 'emerald',
      dark: false,
      primary: '160.1 84.1% 39.4%',
      secondary: '155.7 70.4% 96.3%',
      destructive: '0 84.2% 60.2%',
      ring: '160.1 84.1% 39.4%',
    },
  ])('writes the variables of $name', ({ scheme, dark, primary, secondary, destructive, ring }) => {
    applyColorScheme(scheme, dark);
    expect([variable('--primary'), variable('--secondary'), variable('--destructive'), variable('--ring')]).toEqual([
      primary,
      secondary,
      destructive,
      ring,
    ]);
  });

  it('writes nothing for an unknown scheme', () => {
    applyColorScheme('red', false);
    applyColorScheme('sepia', true);
    expect(variable('--primary')).toBe('0 72.2% 50.6%');
  });

  it('labels picker options by translation, else by the Chinese name', () => {
    expect(colorSchemeOptions()[0]).toEqual({ value: 'default', label: '默认蓝色', primary: '221.2 83.2% 53.3%' });
    expect(colorSchemeOptions((key) => `T(${key})`)[1]?.label).toBe('T(settings:theme_style_shadcn)');
  });
});

describe('fonts', () => {
  it.each([
    {
      name: 'monospace family, large',
      family: 'fira-code',
      size: 'large',
      stack: '"Fira Code", "Consolas", "Monaco", "Courier New", monospace',
      px: '16px',
    },
    {
      name: 'sans family',
      family: 'lato',
      size: 'small',
      stack: '"Lato", -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
      px: '12px',
    },
    { name: 'unknown keys', family: 'comic', size: 'huge', stack: getFontFamilyStack('system'), px: '14px' },
    { name: 'a classic family', family: 'georgia', size: 'medium', stack: '"Georgia", serif', px: '14px' },
    {
      name: 'an imported family',
      family: 'custom:Brand Face',
      size: 'medium',
      stack: '"Brand Face", -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
      px: '14px',
    },
    {
      // A file name cannot close the CSS string and add rules of its own.
      name: 'an imported family with quotes in its name',
      family: 'custom:x"; } body { display: none',
      size: 'medium',
      stack: '"x; } body { display: none", -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
      px: '14px',
    },
  ])('applies $name', ({ family, size, stack, px }) => {
    applyFont(family, size);
    applyFont(family, size);
    expect(variable('--font-family')).toBe(stack);
    expect(variable('--font-size')).toBe(px);
    // The editor takes a monospaced family, and keeps its own beside any other.
    expect(variable('--font-family-mono')).toBe(family === 'fira-code' ? stack : '');
    const elements = document.head.querySelectorAll(`#${FONT_STYLE_ELEMENT_ID}`);
    expect(elements).toHaveLength(1);
    expect(elements[0]?.textContent).toContain(`font-size: ${px} !important`);
    expect(elements[0]?.textContent).toContain('code, pre, .cm-editor');
  });
});

describe("the grids' font", () => {
  it.each([
    // Code fonts that join |> => == draw the grids in a plain code font.
    { family: 'jetbrains-mono', plain: true },
    { family: 'fira-code', plain: true },
    { family: 'cascadia-code', plain: true },
    { family: 'source-code-pro', plain: false },
    { family: 'inter', plain: false },
    { family: 'system', plain: false },
  ])('draws in $family as its own unless it joins signs', ({ family, plain }) => {
    const stack = getGridFontFamilyStack(family);
    if (plain) expect(stack).toMatch(/^"DejaVu Sans Mono".*monospace$/);
    else expect(stack).toBe(getFontFamilyStack(family));
  });
});
