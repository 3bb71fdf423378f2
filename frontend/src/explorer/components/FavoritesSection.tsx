// The favourites above the tree: one row per favourite item, opened with a click and removed with
// its button; hidden while there are none.
import { ChevronRight, Star, X } from 'lucide-react';
import { useState } from 'react';

import { cn } from '@core';
import { useTranslation } from '@i18n';

import { useFavoritesStore, type FavoriteItem } from '../state/useFavoritesStore';

export function FavoritesSection({ onOpen }: { onOpen: (favorite: FavoriteItem) => void }) {
  const { t } = useTranslation('databaseExplorer');
  const favorites = useFavoritesStore((state) => state.favorites);
  const remove = useFavoritesStore((state) => state.removeFavorite);
  const markAsAccessed = useFavoritesStore((state) => state.markAsAccessed);
  const [open, setOpen] = useState(true);
  if (favorites.length === 0) return null;
  return (
    <div className="shrink-0 border-b px-1 py-1" data-testid="favorites-section">
      <button
        type="button"
        className="flex w-full items-center gap-1 px-1 text-xs font-medium text-muted-foreground"
        onClick={() => setOpen((value) => !value)}
      >
        <ChevronRight className={cn('h-3.5 w-3.5 transition-transform', open && 'rotate-90')} />
        <Star className="h-3.5 w-3.5" />
        {t('favorites.title', { count: favorites.length })}
      </button>
      {open && (
        <ul className="max-h-32 overflow-auto">
          {favorites.map((favorite) => (
            <li
              key={favorite.id}
              className="group flex h-6 items-center gap-1 rounded-sm pl-6 pr-1 text-[13px] hover:bg-accent/60"
              data-testid="favorite-row"
            >
              <button
                type="button"
                className="flex-1 truncate text-left"
                title={favorite.path}
                onClick={() => {
                  markAsAccessed(favorite.id);
                  onOpen(favorite);
                }}
              >
                {favorite.name}
                <span className="ml-1 text-[11px] text-muted-foreground">{t(`favorites.types.${favorite.type}`)}</span>
              </button>
              <button
                type="button"
                className="invisible text-muted-foreground hover:text-foreground group-hover:visible"
                aria-label={t('favorites.remove')}
                onClick={() => remove(favorite.id)}
              >
                <X className="h-3.5 w-3.5" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
