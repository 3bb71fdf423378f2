// The user guide: one document at a time, with a navigation list, progress, and previous and
// next buttons.
import { BookOpen, Menu } from 'lucide-react';
import { useState } from 'react';

import { Button, Dialog, DialogContent, DialogTitle } from '@components';
import { useTranslation } from '@i18n';

import { GuideBody, GuideFooter, GuideNav } from './guideDialog/UserGuideParts';
import { WIDE, useGuideDocuments } from './guideDialog/useGuideDocuments';
import { useNoticeSettingsStore } from './useNoticeSettingsStore';

export interface UserGuideDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

export function UserGuideDialog({ isOpen, onClose }: UserGuideDialogProps) {
  const { t } = useTranslation('userGuide');
  const { documents, current, setCurrent, loading, navOpen, setNavOpen, body } = useGuideDocuments(isOpen);
  const [dontShow, setDontShow] = useState(false);
  const dismissed = useNoticeSettingsStore((state) => state.browserModeNoticeDismissed);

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
          {navOpen && <GuideNav documents={documents} current={current} onChoose={choose} />}
          <GuideBody documents={documents} current={current} loading={loading} body={body} onOpen={setCurrent} />
        </div>
        <GuideFooter
          current={current}
          count={documents.length}
          onStep={(step) => setCurrent((index) => index + step)}
          askDontShow={!dismissed}
          dontShow={dontShow}
          onDontShowChange={setDontShow}
          onClose={close}
        />
      </DialogContent>
    </Dialog>
  );
}
