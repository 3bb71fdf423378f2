// While a preview is open, nothing inside it may navigate the application window: web links go
// to the system browser instead.
import { logger, showMessage, userErrorText } from '@core';

import { openUrlWithSystem } from '../api/previewFiles';

export interface PreviewGuards {
  remove(): void;
}

const isWebAddress = (address: string | null | undefined): address is string =>
  !!address && (address.startsWith('http://') || address.startsWith('https://'));

export function installPreviewGuards(
  container: HTMLElement | null,
  frames: () => HTMLIFrameElement[],
  content: string | null,
  t: (key: string) => string,
): PreviewGuards {
  const open = (address: string) => {
    logger.info('Opening link in system browser:', address);
    openUrlWithSystem(address).catch((error: unknown) =>
      showMessage.error(`${t('common:external_link.open_failed')}: ${userErrorText(error)}`),
    );
  };

  const onClick = (event: MouseEvent) => {
    const link = (event.target as Element | null)?.closest?.('a');
    const address = link?.getAttribute('href');
    if (!isWebAddress(address)) return;
    event.preventDefault();
    event.stopPropagation();
    open(address);
  };
  container?.addEventListener('click', onClick, true);

  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    logger.warn('Prevented navigation attempt during preview');
    event.preventDefault();
  };
  window.addEventListener('beforeunload', onBeforeUnload);
  const previousOpen = window.open;
  window.open = ((url?: string | URL, ...rest: unknown[]) => {
    const address = url === undefined ? '' : String(url);
    if (isWebAddress(address)) {
      open(address);
      return null;
    }
    return (previousOpen as (...args: unknown[]) => Window | null).call(window, url, ...rest);
  }) as typeof window.open;

  // Frames of object URLs are put back when they load a web page.
  const watched: Array<[HTMLIFrameElement, () => void]> = [];
  if (content?.startsWith('blob:')) {
    for (const frame of frames()) {
      const onLoad = () => {
        let address: string;
        try {
          address = frame.contentWindow?.location.href ?? '';
        } catch {
          return; // another origin: unreadable, left alone
        }
        if (!isWebAddress(address)) return;
        open(address);
        frame.src = content;
      };
      frame.addEventListener('load', onLoad);
      watched.push([frame, onLoad]);
    }
  }

  return {
    remove() {
      container?.removeEventListener('click', onClick, true);
      window.removeEventListener('beforeunload', onBeforeUnload);
      window.open = previousOpen;
      for (const [frame, onLoad] of watched) frame.removeEventListener('load', onLoad);
    },
  };
}

export function removePreviewGuards(guards: PreviewGuards | null): void {
  guards?.remove();
}
