import { describe, expect, it } from 'vitest';

import { markdownToHtml } from './markdown';

function render(source: string): HTMLElement {
  const host = document.createElement('div');
  // eslint-disable-next-line no-restricted-syntax -- the sanitised output is what is under test
  host.innerHTML = markdownToHtml(source);
  return host;
}

describe('Markdown view conversion', () => {
  it('converts each rule', () => {
    const host = render(
      [
        '# T',
        '## S',
        'a **b** *c* `d`',
        '',
        '- x',
        '- y',
        '',
        '1. one',
        '2. two',
        '',
        '> q',
        '---',
        '```js',
        'let a = "<b>";',
        '```',
      ].join('\n'),
    );
    expect(host.querySelector('h1')?.textContent).toBe('T');
    expect(host.querySelector('h2')?.textContent).toBe('S');
    expect(host.querySelector('strong')?.textContent).toBe('b');
    expect(host.querySelector('em')?.textContent).toBe('c');
    expect([...host.querySelectorAll('ul li')].map((li) => li.textContent)).toEqual(['x', 'y']);
    expect([...host.querySelectorAll('ol li')].map((li) => li.textContent)).toEqual(['one', 'two']);
    expect(host.querySelector('blockquote')?.textContent).toBe('q');
    expect(host.querySelector('hr')).not.toBeNull();
    expect(host.querySelector('pre code.language-js')?.textContent).toBe('let a = "<b>";');
  });

  it('makes two lists of bullets separated by a blank line, and tables only with a separator', () => {
    expect(render('- a\n\n- b').querySelectorAll('ul')).toHaveLength(2);
    const table = render('| h1 | h2 |\n|---|---|\n| a | b |');
    expect([...table.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['h1', 'h2']);
    expect([...table.querySelectorAll('td')].map((td) => td.textContent)).toEqual(['a', 'b']);
    expect(render('| h1 | h2 |\n| a | b |').querySelector('table')).toBeNull();
  });

  it('links: internal documents, allowed schemes, everything else as text', () => {
    const host = render(
      '[next](./faq.md) [web](https://example.com/a?b=1&c=2) [mail](mailto:a@b.c) [bad](javascript:alert(1)) [file](file:///etc/passwd)',
    );
    const links = [...host.querySelectorAll('a')];
    expect(links.map((a) => a.getAttribute('href'))).toEqual(['#', 'https://example.com/a?b=1&c=2', 'mailto:a@b.c']);
    expect(links[0]?.dataset.filename).toBe('faq.md');
    expect(links[1]?.getAttribute('rel')).toBe('noopener noreferrer');
    expect(host.textContent).toContain('bad');
  });

  const attacks = [
    { name: 'script element', source: '<script>window.__pwned = 1</script>' },
    { name: 'image with onerror', source: '<img src=x onerror="window.__pwned = 1">' },
    { name: 'markup inside a heading', source: '# <svg onload="window.__pwned=1">' },
    { name: 'quote breaking out of a link target', source: '[x](https://a.b/"onmouseover="window.__pwned=1)' },
    { name: 'markup in a code span', source: '`<iframe src="javascript:1">`' },
    { name: 'markup in a table cell', source: '| a |\n|---|\n| <a href="javascript:1">x</a> |' },
  ];
  for (const attack of attacks) {
    it(`keeps ${attack.name} inert`, () => {
      const host = render(attack.source);
      expect(host.querySelector('script, img, svg, iframe, [onerror], [onload], [onmouseover]')).toBeNull();
      for (const a of host.querySelectorAll('a')) expect(a.getAttribute('href') ?? '').toMatch(/^(#|https?:|mailto:)/);
    });
  }
});
