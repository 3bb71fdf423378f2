// The icon of an entry by its kind.
import { File, FileArchive, FileCode, FileText, Film, Folder, Image as ImageIcon, Music } from 'lucide-react';
import type { ReactElement } from 'react';

import { cn } from '@core';

import { fileIconKind } from '../utils/files';

const ICONS = {
  folder: Folder,
  document: FileText,
  picture: ImageIcon,
  film: Film,
  music: Music,
  code: FileCode,
  archive: FileArchive,
  file: File,
};

export function FileIcon({
  entry,
  className,
}: {
  entry: { name: string; isDirectory: boolean };
  className?: string;
}): ReactElement {
  const kind = fileIconKind(entry);
  const Icon = ICONS[kind];
  return (
    <Icon
      className={cn('h-4 w-4 shrink-0', kind === 'folder' ? 'text-amber-500' : 'text-muted-foreground', className)}
    />
  );
}
