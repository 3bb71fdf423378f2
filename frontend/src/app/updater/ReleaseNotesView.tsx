// The release notes of one version: highlights, counts of the listed changes and the Markdown
// text, sanitised by the Markdown view.
import { Loader2 } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactElement } from 'react';

import { Button } from '@components';
import { logger, showMessage } from '@core';
import { useI18nStore, useTranslation } from '@i18n';

import { MarkdownView } from '../markdown/MarkdownView';
import { openExternalLink } from '../opener/openExternalLink';
import { FeatureTiles, NoteHighlights, NoteMetadata } from './notesView/ReleaseNotesParts';
import { ReleaseNotesService, versionFeaturesOf, withV, type ReleaseNote, type VersionFeatures } from './releaseNotes';

export const releaseNotesService = new ReleaseNotesService(() => useI18nStore.getState().currentLanguage);

export interface ReleaseNotesViewProps {
  version: string;
  maxHeight?: string;
  showTitle?: boolean;
  showMetadata?: boolean;
  onExternalLink?(url: string): void;
  /** Notes already at hand (the release feed's text); looked up when absent. */
  knownContent?: string;
}

/** Every level-1 heading line goes, with one empty line after it. */
export function withoutTitles(content: string): string {
  const lines = content.split('\n');
  const kept: string[] = [];
  for (let index = 0; index < lines.length; index += 1) {
    if (/^# /.test(lines[index] ?? '')) {
      if ((lines[index + 1] ?? '').trim() === '') index += 1;
      continue;
    }
    kept.push(lines[index] ?? '');
  }
  return kept.join('\n');
}

/** One version's notes and listed changes: the ones at hand, else looked up. */
function useReleaseNote(version: string, knownContent: string | undefined) {
  const { t } = useTranslation('updater');
  const [note, setNote] = useState<ReleaseNote | null>(null);
  const [features, setFeatures] = useState<VersionFeatures | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    if (knownContent) {
      setNote({ version, title: withV(version), content: knownContent });
      setFeatures(versionFeaturesOf(knownContent));
      setLoading(false);
      return;
    }
    try {
      const [found, listed] = await Promise.all([
        releaseNotesService.getReleaseNotes(version),
        releaseNotesService.getVersionFeatures(version),
      ]);
      if (!found) setError(t('notes_not_found', { version }));
      setNote(found);
      setFeatures(listed);
    } catch (failure) {
      logger.error('加载发布说明失败:', failure);
      setError(t('notes_load_failed'));
      showMessage.error(t('notes_load_failed'));
    } finally {
      setLoading(false);
    }
  }, [version, knownContent, t]);

  useEffect(() => void load(), [load]);
  return { note, features, loading, error, load };
}

export function ReleaseNotesView({
  version,
  maxHeight = '400px',
  showTitle = true,
  showMetadata = true,
  onExternalLink,
  knownContent,
}: ReleaseNotesViewProps): ReactElement {
  const { t } = useTranslation('updater');
  const { note, features, loading, error, load } = useReleaseNote(version, knownContent);

  const openLink = (url: string): void => {
    if (onExternalLink) onExternalLink(url);
    else void openExternalLink(url);
  };

  if (loading)
    return (
      <div className="flex items-center justify-center gap-2 py-8 text-sm text-muted-foreground">
        <Loader2 className="h-4 w-4 animate-spin" />
        {t('notes_loading')}
      </div>
    );
  if (error || !note)
    return (
      <div
        className="flex flex-col items-center gap-2 py-6 text-sm text-muted-foreground"
        data-testid="release-notes-error"
      >
        {error}
        <Button size="sm" variant="outline" onClick={() => void load()}>
          {t('retry')}
        </Button>
      </div>
    );

  return (
    <div className="space-y-3" data-testid="release-notes">
      {showMetadata && <NoteMetadata note={note} onOpenLink={openLink} />}
      {note.highlights && note.highlights.length > 0 && <NoteHighlights highlights={note.highlights} />}
      <FeatureTiles features={features} />
      <div className="overflow-y-auto rounded-md border p-3 [scrollbar-width:none]" style={{ maxHeight }}>
        <MarkdownView
          content={showTitle ? note.content : withoutTitles(note.content)}
          onInternalLinkClick={(file) => logger.info('Internal link clicked:', file)}
        />
      </div>
    </div>
  );
}
