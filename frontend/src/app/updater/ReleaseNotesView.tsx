// The release notes of one version: highlights, counts of the listed changes and the Markdown
// text, sanitised by the Markdown view.
import { ExternalLink, Loader2 } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactElement } from 'react';

import { Badge, Button } from '@components';
import { logger, showMessage } from '@core';
import { useI18nStore, useTranslation } from '@i18n';

import { MarkdownView } from '../markdown/MarkdownView';
import { openExternalLink } from '../opener/openExternalLink';
import {
  ReleaseNotesService,
  releasePageUrl,
  versionFeaturesOf,
  withV,
  type ReleaseNote,
  type VersionFeatures,
} from './releaseNotes';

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

const stripEmoji = (text: string): string => text.replace(/🚀|✨|🎯/gu, '').trim();

export function ReleaseNotesView({
  version,
  maxHeight = '400px',
  showTitle = true,
  showMetadata = true,
  onExternalLink,
  knownContent,
}: ReleaseNotesViewProps): ReactElement {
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

  const tiles = features
    ? (
        [
          ['tile_new_features', features.newFeatures],
          ['tile_improvements', features.improvements],
          ['tile_bug_fixes', features.bugFixes],
          ['tile_technical', features.technicalChanges],
        ] as const
      ).filter(([, items]) => items.length > 0)
    : [];

  return (
    <div className="space-y-3" data-testid="release-notes">
      {showMetadata && (
        <div className="flex items-center gap-2 text-sm">
          <Badge variant="secondary">{withV(note.version)}</Badge>
          {note.date && <span className="text-muted-foreground">{note.date}</span>}
          <Button
            size="sm"
            variant="ghost"
            className="ml-auto h-7"
            onClick={() => openLink(releasePageUrl(note.version))}
          >
            <ExternalLink className="mr-1 h-3.5 w-3.5" />
            GitHub
          </Button>
        </div>
      )}
      {note.highlights && note.highlights.length > 0 && (
        <div className="rounded-md border border-primary/30 bg-primary/5 p-2 text-sm">
          <div className="mb-1 font-medium">{t('highlights')}</div>
          <ul className="list-disc pl-5">
            {note.highlights.map((item) => (
              <li key={item}>{stripEmoji(item)}</li>
            ))}
          </ul>
        </div>
      )}
      {tiles.length > 0 && (
        <div className="flex flex-wrap gap-2 text-xs">
          {tiles.map(([key, items]) => (
            <span key={key} className="rounded-md border px-2 py-1">
              {t(key)} ({items.length})
            </span>
          ))}
        </div>
      )}
      <div className="overflow-y-auto rounded-md border p-3 [scrollbar-width:none]" style={{ maxHeight }}>
        <MarkdownView
          content={showTitle ? note.content : withoutTitles(note.content)}
          onInternalLinkClick={(file) => logger.info('Internal link clicked:', file)}
        />
      </div>
    </div>
  );
}
