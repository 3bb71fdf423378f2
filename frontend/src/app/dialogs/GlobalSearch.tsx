// Finds connections, databases and buckets, measurements, tags and a few commands by keyword, and goes there.
import { Loader2, Search } from 'lucide-react';

import { Dialog, DialogContent, DialogTitle, Input } from '@components';
import { t } from '@i18n';

import { SearchResults } from './globalSearch/SearchResults';
import { HINT_ID, type GlobalSearchProps, type SearchItem } from './globalSearch/searchItems';
import { useGlobalSearch } from './globalSearch/useGlobalSearch';

export { searchAll } from './globalSearch/searchAll';
export { connectionAddress, type GlobalSearchProps, type SearchItem } from './globalSearch/searchItems';

function SearchIntro() {
  return (
    <div className="space-y-1 text-sm text-muted-foreground">
      <p>{t('globalSearch:intro')}</p>
      <p className="pt-2 font-medium">{t('globalSearch:keys_title')}</p>
      <p>{t('globalSearch:keys')}</p>
    </div>
  );
}

export function GlobalSearch({ isOpen, onClose, onNavigate, onOpenSettings }: GlobalSearchProps) {
  const search = useGlobalSearch({ isOpen, onNavigate, onOpenSettings });
  const { keyword, setKeyword, items, setItems, searching, highlight, setHighlight, input } = search;

  // The hint shown when nothing matches is no result.
  const results = items.filter((item) => item.id !== HINT_ID).length;
  const close = () => {
    setKeyword('');
    setItems([]);
    onClose();
  };
  const choose = (item: SearchItem | undefined) => {
    if (!item) return;
    item.action();
    close();
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && close()}>
      <DialogContent data-testid="global-search" className="max-w-xl gap-3">
        <DialogTitle>{t('globalSearch:title')}</DialogTitle>
        <div className="relative">
          <Search className="pointer-events-none absolute left-2.5 top-1/2 h-4 w-4 -translate-y-1/2 text-muted-foreground" />
          <Input
            ref={input}
            value={keyword}
            placeholder={t('globalSearch:placeholder')}
            className="pl-8"
            onChange={(event) => setKeyword(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'ArrowDown') setHighlight((index) => Math.min(index + 1, items.length - 1));
              else if (event.key === 'ArrowUp') setHighlight((index) => Math.max(index - 1, 0));
              else if (event.key === 'Enter') choose(items[highlight]);
              else return;
              event.preventDefault();
            }}
          />
          {searching && (
            <Loader2 className="absolute right-2.5 top-1/2 h-4 w-4 -translate-y-1/2 animate-spin text-muted-foreground" />
          )}
        </div>
        {keyword.trim() === '' ? (
          <SearchIntro />
        ) : items.length === 0 && !searching ? (
          <p className="text-sm text-muted-foreground">{t('globalSearch:empty')}</p>
        ) : (
          <SearchResults
            items={items}
            highlight={highlight}
            results={results}
            onHighlight={setHighlight}
            onChoose={choose}
          />
        )}
      </DialogContent>
    </Dialog>
  );
}
