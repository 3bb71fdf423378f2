import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const opened: string[] = [];
vi.mock('./api/previewFiles', () => ({
  openUrlWithSystem: vi.fn(async (url: string) => {
    opened.push(url);
  }),
}));

const { MarkdownPreview } = await import('./components/MarkdownPreview');
const { parseMarkdown } = await import('./utils/markdownBlocks');

const SOURCE = [
  '# Sensor notes',
  '',
  'Readings are **hourly** and *rounded*, see `sensors.csv` and [the site](https://example.com/a).',
  '',
  '- first',
  '- second',
  '',
  '1. one',
  '2. two',
  '',
  '> kept as said',
  '',
  '| name | value |',
  '| --- | --- |',
  '| t1 | 21.5 |',
  '',
  '```sql',
  'SELECT * FROM "t1"',
  '```',
  '---',
].join('\n');

describe('Markdown preview of an object', () => {
  afterEach(() => {
    cleanup();
    opened.length = 0;
  });

  it('reads headings, paragraphs, lists, quotes, tables, code and rules', () => {
    expect(parseMarkdown(SOURCE).map((block) => block.kind)).toEqual([
      'heading',
      'paragraph',
      'list',
      'list',
      'quote',
      'table',
      'code',
      'rule',
    ]);
  });

  it('draws the text rendered, with its table, list and code', () => {
    const { container } = render(<MarkdownPreview source={SOURCE} />);
    expect(container.querySelector('h1')?.textContent).toBe('Sensor notes');
    expect(container.querySelector('strong')?.textContent).toBe('hourly');
    expect(container.querySelector('em')?.textContent).toBe('rounded');
    expect(container.querySelector('p code')?.textContent).toBe('sensors.csv');
    expect([...container.querySelectorAll('ul li')].map((item) => item.textContent)).toEqual(['first', 'second']);
    expect([...container.querySelectorAll('ol li')].map((item) => item.textContent)).toEqual(['one', 'two']);
    expect([...container.querySelectorAll('td')].map((cell) => cell.textContent)).toEqual(['t1', '21.5']);
    expect(container.querySelector('pre code')?.textContent).toBe('SELECT * FROM "t1"');
    expect(container.querySelector('hr')).not.toBeNull();
    fireEvent.click(screen.getByText('the site'));
    expect(opened).toEqual(['https://example.com/a']);
  });

  // HTML in the object is its text: no element of it reaches the page, and no script link is made.
  it.each([
    '<img src=x onerror="window.hit=1">',
    '<script>window.hit=1</script>',
    '[click](javascript:window.hit=1)',
    '**<b onclick="window.hit=1">bold</b>**',
    '| <svg onload="window.hit=1"> | x |\n| --- | --- |\n| y | z |',
  ])('shows %s as text', (source) => {
    const { container } = render(<MarkdownPreview source={source} />);
    expect(container.querySelector('img, script, b, svg, [onerror], [onclick], [onload]')).toBeNull();
    expect(container.querySelector('a[href^="javascript"]')).toBeNull();
    expect(container.textContent).toContain(source.includes('javascript') ? 'click' : '<');
  });
});
