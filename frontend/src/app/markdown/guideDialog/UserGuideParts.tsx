// The user guide's parts: the navigation list, the shown document with the progress bar, and the
// previous and next buttons with the start button.
import { ChevronLeft, ChevronRight, Loader2 } from 'lucide-react';
import type { RefObject } from 'react';

import { cn } from '@core';
import { Button, Checkbox, Label } from '@components';
import { useTranslation } from '@i18n';

import { MarkdownView } from '../MarkdownView';
import type { GuideDocument } from '../userGuide';

interface GuideNavProps {
  documents: GuideDocument[];
  current: number;
  onChoose: (index: number) => void;
}

export function GuideNav({ documents, current, onChoose }: GuideNavProps) {
  return (
    <nav className="w-56 shrink-0 space-y-0.5 overflow-y-auto border-r p-2">
      {documents.map((item, index) => (
        <button
          key={item.id}
          type="button"
          onClick={() => onChoose(index)}
          className={cn(
            'block w-full truncate rounded px-2 py-1.5 text-left text-sm',
            index === current ? 'bg-primary/10 font-medium text-primary' : 'hover:bg-accent',
          )}
        >
          {item.title}
        </button>
      ))}
    </nav>
  );
}

interface GuideBodyProps {
  documents: GuideDocument[];
  current: number;
  loading: boolean;
  body: RefObject<HTMLDivElement | null>;
  onOpen: (index: number) => void;
}

export function GuideBody({ documents, current, loading, body, onOpen }: GuideBodyProps) {
  const { t } = useTranslation('userGuide');
  const document = documents[current];
  return (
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
              if (index >= 0) onOpen(index);
            }}
          />
        ) : (
          <p className="text-sm text-muted-foreground">{t('noContent')}</p>
        )}
      </div>
    </div>
  );
}

interface GuideFooterProps {
  current: number;
  count: number;
  onStep: (step: number) => void;
  askDontShow: boolean;
  dontShow: boolean;
  onDontShowChange: (dontShow: boolean) => void;
  onClose: () => void;
}

export function GuideFooter({ current, count, onStep, askDontShow, dontShow, ...rest }: GuideFooterProps) {
  const { t } = useTranslation('userGuide');
  return (
    <div className="flex items-center gap-2 border-t px-4 py-3">
      <Button variant="outline" size="sm" disabled={current === 0} onClick={() => onStep(-1)}>
        <ChevronLeft className="mr-1 h-4 w-4" />
        {t('previous')}
      </Button>
      <Button variant="outline" size="sm" disabled={current >= count - 1} onClick={() => onStep(1)}>
        {t('next')}
        <ChevronRight className="ml-1 h-4 w-4" />
      </Button>
      <div className="ml-auto flex items-center gap-2">
        {/* Only while the guide is to open by itself at the next start. */}
        {askDontShow && (
          <>
            <Checkbox
              id="guide-dont-show"
              checked={dontShow}
              onCheckedChange={(checked) => rest.onDontShowChange(checked === true)}
            />
            <Label htmlFor="guide-dont-show" className="text-sm">
              {t('dontShowAgain')}
            </Label>
          </>
        )}
        <Button size="sm" onClick={rest.onClose} data-testid="user-guide-start">
          {t('startUsing')}
        </Button>
      </div>
    </div>
  );
}
