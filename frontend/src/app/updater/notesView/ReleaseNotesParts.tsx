// The parts of one version's release notes: its version line, highlights and change counts.
import { ExternalLink } from 'lucide-react';

import { Badge, Button } from '@components';
import { useTranslation } from '@i18n';

import { releasePageUrl, withV, type ReleaseNote, type VersionFeatures } from '../releaseNotes';

const stripEmoji = (text: string): string => text.replace(/🚀|✨|🎯/gu, '').trim();

export function NoteMetadata({ note, onOpenLink }: { note: ReleaseNote; onOpenLink: (url: string) => void }) {
  return (
    <div className="flex items-center gap-2 text-sm">
      <Badge variant="secondary">{withV(note.version)}</Badge>
      {note.date && <span className="text-muted-foreground">{note.date}</span>}
      <Button
        size="sm"
        variant="ghost"
        className="ml-auto h-7"
        onClick={() => onOpenLink(releasePageUrl(note.version))}
      >
        <ExternalLink className="mr-1 h-3.5 w-3.5" />
        GitHub
      </Button>
    </div>
  );
}

export function NoteHighlights({ highlights }: { highlights: string[] }) {
  const { t } = useTranslation('updater');
  return (
    <div className="rounded-md border border-primary/30 bg-primary/5 p-2 text-sm">
      <div className="mb-1 font-medium">{t('highlights')}</div>
      <ul className="list-disc pl-5">
        {highlights.map((item) => (
          <li key={item}>{stripEmoji(item)}</li>
        ))}
      </ul>
    </div>
  );
}

/** The counts of the listed changes, one tile per kind that has any. */
export function FeatureTiles({ features }: { features: VersionFeatures | null }) {
  const { t } = useTranslation('updater');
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
  if (tiles.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-2 text-xs">
      {tiles.map(([key, items]) => (
        <span key={key} className="rounded-md border px-2 py-1">
          {t(key)} ({items.length})
        </span>
      ))}
    </div>
  );
}
