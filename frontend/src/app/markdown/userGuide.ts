// The built-in guide documents, loaded one after another in their order.
import { logger } from '@core';
import { i18n, translate } from '@i18n';

export interface GuideDocument {
  id: string;
  title: string;
  filename: string;
  content: string;
  order: number;
  description: string;
}

export const GUIDE_FILES = [
  'README.md',
  'installation.md',
  'quick-start.md',
  'connection-management.md',
  'database-operations.md',
  'query-features.md',
  'data-visualization.md',
  'data-import.md',
  'shortcuts.md',
  'faq.md',
] as const;

export function guideBase(language: string): string {
  return language.startsWith('zh') ? '/user-docs' : '/user-docs/en-US';
}

export async function loadUserGuideDocuments(
  language?: string,
  fetcher: typeof fetch = fetch,
): Promise<GuideDocument[]> {
  const lang = language || i18n.language || 'en-US';
  const base = guideBase(lang);
  const documents: GuideDocument[] = [];
  for (const [index, file] of GUIDE_FILES.entries()) {
    const stem = file.replace(/\.md$/, '');
    let content: string;
    try {
      const response = await fetcher(`${base}/${file}`);
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      // A missing document comes back as the page itself.
      if ((response.headers.get('content-type') ?? '').includes('text/html')) throw new Error('not a document');
      content = await response.text();
    } catch {
      logger.warn(`Failed to load document: ${file}`);
      content = `# ${translate('userGuide:loadErrorTitle', { lng: lang })}\n\n${translate('userGuide:loadError', { lng: lang, file })}`;
    }
    documents.push({
      id: file,
      title: translate(`userGuide:documents.${stem}`, { lng: lang }),
      filename: file,
      content,
      order: index + 1,
      description: translate(`userGuide:descriptions.${stem}`, { lng: lang }),
    });
  }
  return documents.sort((a, b) => a.order - b.order);
}
