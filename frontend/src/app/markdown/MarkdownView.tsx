// Markdown rendered by the page's own rules (sanitised), with its links intercepted: guide
// documents switch in place, web links open in the system browser.
import { useMemo, type MouseEvent } from 'react';

import { cn } from '@core';

import { linkText, openExternalLink } from '../opener/openExternalLink';
import { markdownToHtml } from './markdown';

export interface MarkdownViewProps {
  content: string;
  className?: string;
  onInternalLinkClick?: (filename: string) => void;
}

export function MarkdownView({ content, className, onInternalLinkClick }: MarkdownViewProps) {
  const html = useMemo(() => markdownToHtml(content), [content]);
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const link = (event.target as HTMLElement).closest('a');
    if (!link) return;
    event.preventDefault();
    const filename = link.getAttribute('data-filename');
    if (link.classList.contains('internal-link')) {
      if (filename && onInternalLinkClick) onInternalLinkClick(filename);
      return;
    }
    const href = link.getAttribute('href');
    if (href) void openExternalLink(href, { errorMessage: linkText('link_failed', '无法打开链接') });
  };
  return (
    <div
      className={cn('prose prose-sm max-w-none break-words text-foreground dark:prose-invert', className)}
      onClick={onClick}
      // The text went through the converter's escaping and the allow-list sanitiser.
      // eslint-disable-next-line no-restricted-syntax
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}
