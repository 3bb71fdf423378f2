// The guide's own documents, as the dialog renders them: every listed file exists in both
// languages at its size, renders without leftover Markdown or raw markup, and links only to
// documents of the guide (or to the unlisted Chinese ones) and to web addresses.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { describe, expect, it } from 'vitest';

import { markdownToHtml } from './markdown';
import { GUIDE_FILES } from './userGuide';

const DOCS = path.resolve(__dirname, '../../../public/user-docs');
const UNLISTED = ['changelog.md', 'performance-tips.md', 'troubleshooting.md'];

function render(source: string): HTMLElement {
  const host = document.createElement('div');
  // eslint-disable-next-line no-restricted-syntax -- the sanitised output is what is under test
  host.innerHTML = markdownToHtml(source);
  return host;
}

const languages = [
  { name: 'Chinese', folder: DOCS, files: [...GUIDE_FILES, ...UNLISTED], min: 4096, max: 9216 },
  { name: 'English', folder: path.join(DOCS, 'en-US'), files: [...GUIDE_FILES], min: 1000, max: 1536 },
];

describe.each(languages)('the $name guide', ({ name, folder, files, min, max }) => {
  it.each(files)('%s', (file) => {
    const full = path.join(folder, file);
    expect(existsSync(full)).toBe(true);
    const source = readFileSync(full, 'utf8');
    if (GUIDE_FILES.includes(file as (typeof GUIDE_FILES)[number])) {
      expect(Buffer.byteLength(source)).toBeGreaterThanOrEqual(min);
      expect(Buffer.byteLength(source)).toBeLessThanOrEqual(max);
    }
    expect(source.startsWith('# ')).toBe(true);
    const host = render(source);
    expect(host.querySelector('h1')).not.toBeNull();
    // Text outside code blocks carries no Markdown the converter left alone, and no markup.
    const prose = [...host.querySelectorAll('p, li, td, th, h1, h2, h3, h4, blockquote')]
      .map((element) => element.textContent ?? '')
      .join('\n');
    expect(prose).not.toMatch(/\*\*|\]\(|^#{1,4} |^\|.*\|$|```|<\/?[a-z]/m);
    for (const link of host.querySelectorAll('a')) {
      const target = link.getAttribute('data-filename');
      if (target) expect([...GUIDE_FILES, ...UNLISTED]).toContain(target);
      else expect(link.getAttribute('href')).toMatch(/^https:\/\//);
    }
    if (name === 'English') expect(source).not.toMatch(/[\u4e00-\u9fff]/);
  });
});
