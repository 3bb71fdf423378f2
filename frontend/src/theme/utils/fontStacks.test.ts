import { describe, expect, it } from 'vitest';

import { LOCAL_FONT_FAMILIES_META, familyNames, localStack, readLocalFamilies } from './fontStacks';

function page(asked: string, content: string): Document {
  const doc = document.implementation.createHTMLDocument('');
  const meta = doc.createElement('meta');
  meta.setAttribute('name', LOCAL_FONT_FAMILIES_META);
  meta.setAttribute('data-asked', asked);
  meta.setAttribute('content', content);
  doc.head.appendChild(meta);
  return doc;
}

describe('the default font stacks trimmed to the machine', () => {
  const stack = `-apple-system, "Segoe UI", 'Noto Sans', 'DejaVu Sans', Arial, sans-serif`;

  it.each([
    {
      name: 'drops only the asked families the shell lacks, keeping order and quotes',
      asked: '-apple-system,segoe ui,dejavu sans,arial',
      content: '["dejavu sans","arial"]',
      trimmed: `'Noto Sans', 'DejaVu Sans', Arial, sans-serif`,
    },
    // Bundled and generic families are never asked about, so they stay.
    {
      name: 'keeps a stack the shell found nothing of',
      asked: 'segoe ui',
      content: '[]',
      trimmed: stack.replace(` "Segoe UI",`, ''),
    },
    {
      name: 'leaves the stack where the shell did not answer',
      asked: 'segoe ui',
      content: '__SHELL_FONT_FAMILIES__(segoe ui)',
      trimmed: stack,
    },
    { name: 'leaves the stack on an unreadable answer', asked: 'segoe ui', content: '[broken', trimmed: stack },
  ])('$name', ({ asked, content, trimmed }) => {
    expect(localStack(stack, readLocalFamilies(page(asked, content)))).toBe(trimmed);
  });

  it('never empties a stack', () => {
    const families = readLocalFamilies(page('segoe ui', '[]'));
    expect(localStack('"Segoe UI"', families)).toBe('"Segoe UI"');
  });

  it('reads names unquoted and without case', () => {
    expect(familyNames(`"Segoe UI", 'Noto Sans',  Arial ,sans-serif`)).toEqual([
      'segoe ui',
      'noto sans',
      'arial',
      'sans-serif',
    ]);
  });
});
