// The routed content: the workbench in the main window, a detached tab in a window opened with
// "?detached_tab=".
import { Suspense, lazy, useCallback, useEffect, useMemo, useState } from 'react';
import { Route, Routes, useLocation, useNavigate } from 'react-router';

import { currentWindowLabel, logger } from '@core';
import { TableExportDialogHost, TableImportDialogHost } from '@data';
import { useTranslation } from '@i18n';
import { openSettings } from '@settings';

import { AppApi } from './api/appApi';
import { installProductionGuard, useDateLocaleSync } from './frame/frameUtilities';
import { startResultHandover } from './detached/resultHandover';
import { useNoticeSettingsStore } from './markdown/useNoticeSettingsStore';
import { MenuBridge } from './menu/MenuBridge';
import { UpdaterHost } from './updater/UpdaterHost';
import type { DetachedTab } from './workbench/DetachedTabWindow';
import { DetachedTabWindow, GlobalSearch, UserGuideDialog } from './deferred';
import { WorkbenchLayout } from './workbench/WorkbenchLayout';

// A page with every shared component, for the appearance tests: only the browser tests' build of
// the page has it (the mode is a constant of the build, so the product's build leaves it out).
const ComponentGallery =
  import.meta.env.MODE === 'test-pages' ? lazy(() => import('./gallery/ComponentGallery')) : null;

type Parsed = { tab: DetachedTab } | { error: string } | null;

//! The tab a detached window carries in its address, or why it cannot be read (the reader's words).
export function parseDetachedTab(search: string): Parsed {
  const raw = new URLSearchParams(search).get('detached_tab');
  if (raw === null) return null;
  try {
    const tab = JSON.parse(raw) as DetachedTab;
    if (!tab || typeof tab !== 'object' || typeof tab.id !== 'string') throw new Error('not a tab record');
    return { tab };
  } catch (error) {
    logger.error('❌ 解析分离tab参数失败:', error);
    return { error: error instanceof Error ? error.message : String(error) };
  }
}

function DetachedTabFailure() {
  const { t } = useTranslation('common');
  return (
    <div className="flex h-screen flex-col items-center justify-center gap-2 p-6 text-center">
      <h2 className="text-lg font-semibold">{t('detached_window.load_failed')}</h2>
      <p className="text-sm text-destructive">{t('detached_window.unreadable')}</p>
      <p className="text-sm text-muted-foreground">{t('detached_window.close_and_retry')}</p>
    </div>
  );
}

function RenderFailure(): never {
  throw new Error('render failure requested by the address');
}

export function AppContent() {
  const location = useLocation();
  useDateLocaleSync();
  useEffect(() => installProductionGuard(), []);
  const parsed = useMemo(() => parseDetachedTab(location.search), [location.search]);

  // The reader's own words went to the log; the window says what it means for the user.
  if (parsed && 'error' in parsed) return <DetachedTabFailure />;
  if (parsed) {
    const close = () => {
      AppApi.closeDetachedWindow(currentWindowLabel()).catch((error: unknown) => logger.error('关闭窗口失败:', error));
    };
    return <DetachedTabWindow tab={parsed.tab} onClose={close} />;
  }
  if (import.meta.env.MODE === 'test-pages' && ComponentGallery) {
    // A page that fails to render, for checking the recovery screen.
    if (location.pathname === '/__render-failure') return <RenderFailure />;
    // The component page stands alone: no guide, menu bridge or search over it.
    if (location.pathname === '/__components') {
      return (
        <Suspense fallback={null}>
          <ComponentGallery />
        </Suspense>
      );
    }
  }
  return <MainWindowContent />;
}

function MainWindowContent() {
  const navigate = useNavigate();
  const [guideOpen, setGuideOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);

  useEffect(() => {
    startResultHandover();
    // The guide opens by itself at the first start only (or at the one start after the user asked
    // for it again in the settings): opening it is what switches that off.
    let shown = false;
    const openGuideUnlessDismissed = () => {
      const notices = useNoticeSettingsStore.getState();
      if (shown || notices.browserModeNoticeDismissed) return;
      shown = true;
      notices.dismissBrowserModeNotice();
      setGuideOpen(true);
    };
    const first = setTimeout(openGuideUnlessDismissed, 500);
    let ready: ReturnType<typeof setTimeout> | undefined;
    const onReady = () => {
      ready = setTimeout(openGuideUnlessDismissed, 100);
    };
    const onShow = (event: Event) => {
      event.preventDefault();
      setGuideOpen(true);
    };
    window.addEventListener('app-ready', onReady);
    document.addEventListener('show-user-guide', onShow);
    return () => {
      clearTimeout(first);
      clearTimeout(ready);
      window.removeEventListener('app-ready', onReady);
      document.removeEventListener('show-user-guide', onShow);
    };
  }, []);

  const go = useCallback((path: string, state?: unknown) => navigate(path, { state }), [navigate]);

  return (
    <>
      <MenuBridge onGlobalSearch={() => setSearchOpen(true)} />
      <UpdaterHost />
      <Routes>
        <Route path="/*" element={<WorkbenchLayout />} />
      </Routes>
      <UserGuideDialog isOpen={guideOpen} onClose={() => setGuideOpen(false)} />
      <GlobalSearch
        isOpen={searchOpen}
        onClose={() => setSearchOpen(false)}
        onNavigate={go}
        onOpenSettings={() => openSettings('general')}
      />
      <TableImportDialogHost />
      <TableExportDialogHost />
    </>
  );
}
