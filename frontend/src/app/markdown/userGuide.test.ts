import { describe, expect, it } from 'vitest';

import { GUIDE_FILES, loadUserGuideDocuments } from './userGuide';

describe('user guide documents', () => {
  it('keeps real documents and stands in for missing ones, including the page served in their place', async () => {
    const answers: Record<string, Response> = {
      '/user-docs/en-US/README.md': new Response('# Welcome', { headers: { 'content-type': 'text/markdown' } }),
      '/user-docs/en-US/faq.md': new Response('<!doctype html><html></html>', {
        headers: { 'content-type': 'text/html; charset=utf-8' },
      }),
    };
    const fetcher = (async (url: string) => answers[url] ?? new Response('', { status: 404 })) as typeof fetch;
    const documents = await loadUserGuideDocuments('en-US', fetcher);
    expect(documents.map((document) => document.filename)).toEqual([...GUIDE_FILES]);
    expect(documents[0]?.content).toBe('# Welcome');
    const faq = documents.find((document) => document.filename === 'faq.md');
    expect(faq?.content.startsWith('# ')).toBe(true);
    expect(faq?.content).not.toContain('<html');
  });
});
