import { afterEach, describe, expect, it, vi } from 'vitest';

const opened: string[] = [];
vi.mock('./api/previewFiles', () => ({
  openUrlWithSystem: vi.fn(async (url: string) => {
    opened.push(url);
  }),
}));

const { installPreviewGuards, removePreviewGuards } = await import('./utils/previewGuards');

describe('preview guards', () => {
  afterEach(() => {
    opened.length = 0;
    document.body.replaceChildren();
  });

  it('sends web links to the system browser and keeps the window where it is', () => {
    const container = document.createElement('div');
    for (const href of ['https://example.com/x', '#local']) {
      const link = document.createElement('a');
      link.href = href;
      link.textContent = href;
      container.append(link);
    }
    document.body.append(container);
    const guards = installPreviewGuards(
      container,
      () => [],
      null,
      (key) => key,
    );
    const web = new MouseEvent('click', { bubbles: true, cancelable: true });
    container.querySelector('a[href^="https"]')!.dispatchEvent(web);
    expect(web.defaultPrevented).toBe(true);
    const local = new MouseEvent('click', { bubbles: true, cancelable: true });
    container.querySelector('a[href="#local"]')!.dispatchEvent(local);
    expect(local.defaultPrevented).toBe(false);
    expect(opened).toEqual(['https://example.com/x']);

    const unload = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(unload);
    expect(unload.defaultPrevented).toBe(true);
    removePreviewGuards(guards);
    const later = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(later);
    expect(later.defaultPrevented).toBe(false);
  });

  it('replaces window.open for web addresses while installed and puts it back', () => {
    const previous = vi.fn(() => null);
    window.open = previous as unknown as typeof window.open;
    const guards = installPreviewGuards(
      null,
      () => [],
      null,
      (key) => key,
    );
    expect(window.open('http://example.org/')).toBeNull();
    window.open('about:blank');
    expect(opened).toEqual(['http://example.org/']);
    expect(previous).toHaveBeenCalledTimes(1);
    guards.remove();
    expect(window.open).toBe(previous);
  });
});
