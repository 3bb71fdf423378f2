// A Markdown object drawn from its blocks as React text nodes: the object's own HTML is shown as
// text, never put into the page.
import type { ReactElement, ReactNode } from 'react';

import { logger } from '@core';

import { openUrlWithSystem } from '../api/previewFiles';
import { parseMarkdown, type Block, type Inline } from '../utils/markdownBlocks';

function runs(inline: readonly Inline[]): ReactNode[] {
  return inline.map((part, index) => {
    switch (part.kind) {
      case 'text':
        return part.text;
      case 'code':
        return (
          <code key={index} className="rounded bg-muted px-1 py-0.5 font-mono text-[0.85em]">
            {part.text}
          </code>
        );
      case 'strong':
        return <strong key={index}>{runs(part.children)}</strong>;
      case 'em':
        return <em key={index}>{runs(part.children)}</em>;
      case 'link': {
        const href = part.href;
        if (!href) return <span key={index}>{runs(part.children)}</span>;
        return (
          <a
            key={index}
            href={href}
            rel="noopener noreferrer"
            className="text-primary underline underline-offset-2"
            onClick={(event) => {
              event.preventDefault();
              openUrlWithSystem(href).catch((error: unknown) => logger.warn('打开链接失败:', error));
            }}
          >
            {runs(part.children)}
          </a>
        );
      }
    }
  });
}

const HEADING = ['text-xl', 'text-lg', 'text-base', 'text-sm', 'text-sm', 'text-sm'] as const;

function block(item: Block, index: number): ReactElement {
  switch (item.kind) {
    case 'heading': {
      const Tag = `h${item.level}` as const;
      return (
        <Tag key={index} className={`${HEADING[item.level - 1]} mb-2 mt-3 font-semibold`}>
          {runs(item.inline)}
        </Tag>
      );
    }
    case 'paragraph':
      return (
        <p key={index} className="my-2 leading-relaxed">
          {runs(item.inline)}
        </p>
      );
    case 'code':
      return (
        <pre key={index} className="my-2 overflow-auto rounded bg-muted p-3 font-mono text-xs">
          <code>{item.text}</code>
        </pre>
      );
    case 'list': {
      const List = item.ordered ? 'ol' : 'ul';
      return (
        <List key={index} className={`my-2 space-y-0.5 pl-5 ${item.ordered ? 'list-decimal' : 'list-disc'}`}>
          {item.items.map((entry, position) => (
            <li key={position}>{runs(entry)}</li>
          ))}
        </List>
      );
    }
    case 'quote':
      return (
        <blockquote key={index} className="my-2 border-l-4 pl-3 text-muted-foreground">
          {runs(item.inline)}
        </blockquote>
      );
    case 'rule':
      return <hr key={index} className="my-3" />;
    case 'table':
      return (
        <div key={index} className="my-2 overflow-x-auto">
          <table className="w-full border-collapse text-xs">
            <thead>
              <tr>
                {item.head.map((cell, position) => (
                  <th key={position} className="border bg-muted px-2 py-1 text-left font-medium">
                    {runs(cell)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {item.rows.map((row, rowIndex) => (
                <tr key={rowIndex}>
                  {row.map((cell, position) => (
                    <td key={position} className="border px-2 py-1">
                      {runs(cell)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
  }
}

export function MarkdownPreview({ source }: { source: string }): ReactElement {
  return (
    <div
      className="max-h-[600px] overflow-auto rounded border bg-background p-4 text-sm text-foreground"
      data-testid="s3-preview-markdown"
    >
      {parseMarkdown(source).map(block)}
    </div>
  );
}
