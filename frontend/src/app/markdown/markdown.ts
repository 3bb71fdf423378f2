// Markdown to HTML by a small fixed rule set. The whole source is HTML-escaped before any rule
// runs, so markup in the text is shown as text; the result then goes through an allow-list
// sanitiser that keeps only what the rules produce. Links go only to http, https and mailto
// addresses, or to another guide document.
import DOMPurify from 'dompurify';

const ALLOWED_TAGS = [
  'p',
  'h1',
  'h2',
  'h3',
  'h4',
  'strong',
  'em',
  'code',
  'pre',
  'a',
  'ul',
  'ol',
  'li',
  'table',
  'thead',
  'tbody',
  'tr',
  'th',
  'td',
  'div',
  'blockquote',
  'hr',
];
const ALLOWED_ATTR = ['class', 'href', 'data-filename', 'target', 'rel'];
const SAFE_URL = /^(?:https?:|mailto:)/i;

const CLASSES = {
  pre: 'my-3 overflow-x-auto rounded-md bg-muted p-3 text-sm',
  code: 'rounded bg-muted px-1 py-0.5 font-mono text-sm',
  h1: 'mb-4 mt-6 text-2xl font-bold',
  h2: 'mb-3 mt-5 text-xl font-semibold',
  h3: 'mb-2 mt-4 text-lg font-semibold',
  h4: 'mb-2 mt-3 text-base font-semibold',
  a: 'text-primary underline-offset-2 hover:underline',
  ul: 'my-2 list-disc pl-6',
  ol: 'my-2 list-decimal pl-6',
  table: 'w-full border-collapse border border-border text-sm',
  th: 'border border-border bg-muted px-3 py-1.5 text-left font-medium',
  td: 'border border-border px-3 py-1.5',
  blockquote: 'my-3 border-l-4 border-border pl-4 text-muted-foreground',
  hr: 'my-4 border-border',
} as const;

function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// The source is already escaped, so an escaped quote or ampersand in a target is turned back
// into its character before the target is checked and written as an attribute.
function unescapeEntities(text: string): string {
  return text
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
}

function attribute(text: string): string {
  return escapeHtml(text);
}

function convertTables(html: string): string {
  const lines = html.split('\n');
  const out: string[] = [];
  const isRow = (line: string | undefined) =>
    line !== undefined && line.trim().startsWith('|') && line.trim().endsWith('|');
  const cells = (line: string) =>
    line
      .trim()
      .split('|')
      .map((cell) => cell.trim())
      .filter((cell) => cell !== '');
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i]!;
    const separator = lines[i + 1];
    if (isRow(line) && separator !== undefined && /^[|\-:\s]+$/.test(separator) && separator.includes('-')) {
      const head = cells(line)
        .map((cell) => `<th class="${CLASSES.th}">${cell}</th>`)
        .join('');
      const body: string[] = [];
      let j = i + 2;
      while (isRow(lines[j])) {
        body.push(
          `<tr>${cells(lines[j]!)
            .map((cell) => `<td class="${CLASSES.td}">${cell}</td>`)
            .join('')}</tr>`,
        );
        j += 1;
      }
      out.push(
        `<div class="my-3 overflow-x-auto"><table class="${CLASSES.table}"><thead><tr>${head}</tr></thead><tbody>${body.join('')}</tbody></table></div>`,
      );
      i = j - 1;
    } else {
      out.push(line);
    }
  }
  return out.join('\n');
}

export function markdownToHtml(source: string): string {
  const stash: string[] = [];
  const keep = (html: string) => `\u0000${stash.push(html) - 1}\u0000`;
  let html = escapeHtml(source.replace(/\r\n?/g, '\n'));

  html = html.replace(/^[ \t]*```(\w+)[ \t]*\n([\s\S]*?)\n[ \t]*```[ \t]*$/gm, (_, language: string, body: string) =>
    keep(`<pre class="${CLASSES.pre}"><code class="language-${language}">${body.trim()}</code></pre>`),
  );
  html = html.replace(/^[ \t]*```[ \t]*\n([\s\S]*?)\n[ \t]*```[ \t]*$/gm, (_, body: string) =>
    keep(`<pre class="${CLASSES.pre}"><code>${body.trim()}</code></pre>`),
  );
  html = html.replace(
    /(^|[^`])`([^`\n]+)`/g,
    (_, before: string, code: string) => `${before}${keep(`<code class="${CLASSES.code}">${code}</code>`)}`,
  );

  for (const level of [4, 3, 2, 1] as const) {
    html = html.replace(
      new RegExp(`^${'#'.repeat(level)} (.*)$`, 'gm'),
      (_, title: string) => `<h${level} class="${CLASSES[`h${level}`]}">${title}</h${level}>`,
    );
  }
  html = html.replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>').replace(/\*(.+?)\*/g, '<em>$1</em>');

  html = html.replace(/\[([^\]\n]+)\]\(([^)\s]+)\)/g, (_, label: string, escapedTarget: string) => {
    const target = unescapeEntities(escapedTarget);
    if (target.startsWith('./') && target.endsWith('.md')) {
      return `<a href="#" class="internal-link ${CLASSES.a}" data-filename="${attribute(target.slice(2))}">${label}</a>`;
    }
    if (SAFE_URL.test(target))
      return `<a href="${attribute(target)}" class="${CLASSES.a}" target="_blank" rel="noopener noreferrer">${label}</a>`;
    return label;
  });

  html = html.replace(
    /^- .*(?:\n- .*)*/gm,
    (block) =>
      `<ul class="${CLASSES.ul}">${block
        .split('\n')
        .map((line) => `<li>${line.slice(2)}</li>`)
        .join('')}</ul>`,
  );
  html = html.replace(
    /^\d+\. .*(?:\n\d+\. .*)*/gm,
    (block) =>
      `<ol class="${CLASSES.ol}">${block
        .split('\n')
        .map((line) => `<li>${line.replace(/^\d+\. /, '')}</li>`)
        .join('')}</ol>`,
  );
  html = convertTables(html);
  html = html
    .replace(/^&gt; (.*)$/gm, `<blockquote class="${CLASSES.blockquote}">$1</blockquote>`)
    .replace(/^---$/gm, `<hr class="${CLASSES.hr}">`);

  html = `<p>${html.replace(/\n\n/g, '</p><p>')}</p>`.replace(/<p>\s*<\/p>/g, '');
  // eslint-disable-next-line no-control-regex -- the stash markers are NUL characters
  html = html.replace(/\u0000(\d+)\u0000/g, (_, index: string) => stash[Number(index)] ?? '');
  return sanitizeHtml(html);
}

export function sanitizeHtml(html: string): string {
  return DOMPurify.sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    // data-filename names the guide document of an internal link; data attributes run nothing.
    ALLOW_DATA_ATTR: true,
    // The address rule applies to href; these attributes hold plain words, not addresses.
    ADD_URI_SAFE_ATTR: ['target', 'rel', 'data-filename'],
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#$)/i,
  });
}
