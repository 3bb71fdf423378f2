import { act, cleanup, render, screen } from '@testing-library/react';
import type { BackendModule, ReadCallback } from 'i18next';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { i18n } from '../engine';
import type { Namespace } from '../languages';
import { useI18nStore } from '../state/useI18nStore';
import { useTranslation } from './useTranslation';

// Namespaces the engine fetches: each read waits until the test answers it.
const pending = new Map<string, ReadCallback>();
const backend: BackendModule = {
  type: 'backend',
  init: () => undefined,
  read: (language, namespace, done) => void pending.set(`${language}/${namespace}`, done),
};

function Label({ namespace, text }: { namespace: Namespace; text: string }) {
  const { t, ready } = useTranslation(namespace);
  return (
    <p data-testid={namespace}>
      {t(text)}|{ready ? 'ready' : 'waiting'}
    </p>
  );
}

describe('useTranslation', () => {
  beforeAll(async () => {
    const started = i18n.use(backend).init({
      lng: 'en-US',
      load: 'currentOnly',
      fallbackLng: false,
      partialBundledLanguages: true,
      resources: { 'en-US': { common: { hello: 'Hello' } } },
      ns: ['common'],
      interpolation: { escapeValue: false },
    });
    // The engine reads the bundled namespace too, to add to it.
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (const done of pending.values()) done(null, {});
    pending.clear();
    await started;
    useI18nStore.setState({ currentLanguage: 'en-US', isLoading: false });
  });

  afterEach(cleanup);

  it("shows a text that replaces the language's own once the engine announces the language again", async () => {
    render(<Label namespace="common" text="hello" />);
    expect(screen.getByTestId('common').textContent).toBe('Hello|ready');
    // As a language pack's import does: new texts, then the same language announced.
    await act(async () => {
      i18n.addResourceBundle('en-US', 'common', { hello: 'Howdy' }, true, true);
      await i18n.changeLanguage('en-US');
    });
    expect(screen.getByTestId('common').textContent).toBe('Howdy|ready');
  });

  it('asks for a namespace that is not loaded and shows its texts when it arrives', async () => {
    render(<Label namespace="tabs" text="close" />);
    expect(screen.getByTestId('tabs').textContent).toContain('|waiting');
    await act(async () => {
      await Promise.resolve();
    });
    const read = pending.get('en-US/tabs');
    expect(read).toBeDefined();
    await act(async () => {
      read?.(null, { close: 'Close tab' });
      await Promise.resolve();
    });
    expect(screen.getByTestId('tabs').textContent).toBe('Close tab|ready');
  });
});
