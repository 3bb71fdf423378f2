// The user guide: one document at a time, with a navigation list, progress, and previous and
// next buttons.
import { BookOpen, ChevronLeft, ChevronRight, Loader2, Menu } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { cn, logger } from '@core';
import { Button, Checkbox, Dialog, DialogContent, DialogTitle, Label } from '@components';
import { useTranslation } from '@i18n';

import { MarkdownView } from './MarkdownView';
import { loadUserGuideDocuments, type GuideDocument } from './userGuide';
import { useNoticeSettingsStore } from './useNoticeSettingsStore';

export interface UserGuideDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

const WIDE = 768;

export function UserGuideDialog({ isOpen, onClose }: UserGuideDialogProps) {
  const { t, language, ready } = useTranslation('userGuide');
  const [documents, setDocuments] = useState<GuideDocument[]>([]);
  const [current, setCurrent] = useState(0);
  const [loading, setLoading] = useState(false);
  const [navOpen, setNavOpen] = useState(() => typeof window === 'undefined' || window.innerWidth >= WIDE);
  const [dontShow, setDontShow] = useState(false);
  const dismissed = useNoticeSettingsStore((state) => state.browserModeNoticeDismissed);
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!isOpen || !ready) return;
    let cancelled = false;
    setLoading(true);
    setDocuments([]);
    // Every opening starts at the first document.
    setCurrent(0);
    setNavOpen(window.innerWidth >= WIDE);
    loadUserGuideDocuments(language)
      .then((list) => {
        if (!cancelled) setDocuments(list);
      })
      .catch((error: unknown) => logger.error('Failed to load user guide documents:', error))
      .finally(() => {
        if (cancelled) return;
        setLoading(false);
        setTimeout(() => body.current?.scrollTo({ top: 0, behavior: 'smooth' }), 200);
      });
    return () => {
      cancelled = true;
    };
  }, [isOpen, ready, language]);

  useEffect(() => {
    const timer = setTimeout(() => body.current?.scrollTo({ top: 0 }), 100);
    return () => clearTimeout(timer);
  }, [current]);

  const close = () => {
    if (dontShow) useNoticeSettingsStore.getState().dismissBrowserModeNotice();
    onClose();
  };

  const document = documents[current];
  const choose = (index: number) => {
    setCurrent(index);
    if (window.innerWidth < WIDE) setNavOpen(false);
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && close()}>
      <DialogContent data-testid="user-guide" className="flex h-[85vh] max-w-5xl flex-col gap-0 overflow-hidden p-0">
        <div className="flex items-center gap-2 border-b px-4 py-3">
          <Button variant="ghost" size="icon" className="h-7 w-7 md:hidden" onClick={() => setNavOpen((open) => !open)}>
            <Menu className="h-4 w-4" />
          </Button>
          <BookOpen className="h-4 w-4 text-primary" />
          <DialogTitle className="truncate">{document?.title ?? t('title')}</DialogTitle>
          <span className="ml-2 text-xs text-muted-foreground">
            {documents.length > 0 ? current + 1 : 0} / {documents.length}
          </span>
        </div>
        <div className="flex min-h-0 flex-1">
          {navOpen && (
            <nav className="w-56 shrink-0 space-y-0.5 overflow-y-auto border-r p-2">
              {documents.map((item, index) => (
                <button
                  key={item.id}
                  type="button"
                  onClick={() => choose(index)}
                  className={cn(
                    'block w-full truncate rounded px-2 py-1.5 text-left text-sm',
                    index === current ? 'bg-primary/10 font-medium text-primary' : 'hover:bg-accent',
                  )}
                >
                  {item.title}
                </button>
              ))}
            </nav>
          )}
          <div className="flex min-w-0 flex-1 flex-col">
            <div className="h-1 bg-muted">
              <div
                className="h-1 bg-primary transition-all"
                style={{ width: `${documents.length ? ((current + 1) / documents.length) * 100 : 0}%` }}
              />
            </div>
            <div ref={body} className="min-h-0 flex-1 overflow-y-auto px-6 py-4">
              {loading ? (
                <div className="flex items-center gap-2 text-sm text-muted-foreground">
                  <Loader2 className="h-4 w-4 animate-spin" />
                  {t('loading')}
                </div>
              ) : document ? (
                <MarkdownView
                  content={document.content}
                  onInternalLinkClick={(file) => {
                    const index = documents.findIndex((item) => item.filename === file);
                    if (index >= 0) setCurrent(index);
                  }}
                />
              ) : (
                <p className="text-sm text-muted-foreground">{t('noContent')}</p>
              )}
            </div>
          </div>
        </div>
        <div className="flex items-center gap-2 border-t px-4 py-3">
          <Button variant="outline" size="sm" disabled={current === 0} onClick={() => setCurrent((index) => index - 1)}>
            <ChevronLeft className="mr-1 h-4 w-4" />
            {t('previous')}
          </Button>
          <Button
            variant="outline"
            size="sm"
            disabled={current >= documents.length - 1}
            onClick={() => setCurrent((index) => index + 1)}
          >
            {t('next')}
            <ChevronRight className="ml-1 h-4 w-4" />
          </Button>
          <div className="ml-auto flex items-center gap-2">
            {/* Only while the guide is to open by itself at the next start. */}
            {!dismissed && (
              <>
                <Checkbox
                  id="guide-dont-show"
                  checked={dontShow}
                  onCheckedChange={(checked) => setDontShow(checked === true)}
                />
                <Label htmlFor="guide-dont-show" className="text-sm">
                  {t('dontShowAgain')}
                </Label>
              </>
            )}
            <Button size="sm" onClick={close} data-testid="user-guide-start">
              {t('startUsing')}
            </Button>
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
