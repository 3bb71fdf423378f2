// The question asked when the application closes with unsaved query tabs. The tab store sends
// "show-unsaved-tabs-dialog" and waits for "unsaved-tabs-dialog-result".
import { AlertTriangle } from 'lucide-react';
import { useEffect, useState, type ReactElement } from 'react';

import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@components';

import type { EditorTab } from '../../state/useTabStore';

function answer(action: 'save' | 'discard' | 'cancel'): void {
  window.dispatchEvent(new CustomEvent('unsaved-tabs-dialog-result', { detail: { action } }));
}

export function UnsavedTabsDialogHost(): ReactElement {
  const [tabs, setTabs] = useState<EditorTab[] | null>(null);
  useEffect(() => {
    const onShow = (event: Event): void =>
      setTabs((event as CustomEvent<{ unsavedTabs: EditorTab[] }>).detail?.unsavedTabs ?? []);
    window.addEventListener('show-unsaved-tabs-dialog', onShow);
    return () => window.removeEventListener('show-unsaved-tabs-dialog', onShow);
  }, []);
  const close = (action: 'save' | 'discard' | 'cancel'): void => {
    setTabs(null);
    answer(action);
  };
  return (
    <Dialog open={tabs !== null} onOpenChange={(open) => !open && close('cancel')}>
      <DialogContent data-testid="unsaved-tabs-dialog">
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <AlertTriangle className="h-5 w-5 text-amber-500" />
            未保存的查询标签页
          </DialogTitle>
          <DialogDescription>
            您有 {tabs?.length ?? 0} 个未保存的查询标签页。关闭应用前是否要保存这些标签页？
          </DialogDescription>
        </DialogHeader>
        <div className="max-h-40 space-y-1 overflow-auto text-sm">
          {tabs?.map((tab) => (
            <div key={tab.id} className="flex items-center gap-2">
              <span className="h-2 w-2 rounded-full bg-orange-500" />
              {tab.title}
            </div>
          ))}
        </div>
        <div className="space-y-1 text-xs text-muted-foreground">
          <div>保存：这些标签页将在下次启动时恢复</div>
          <div>不保存：这些标签页将被永久丢弃</div>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => close('cancel')}>
            取消
          </Button>
          <Button variant="destructive" onClick={() => close('discard')}>
            不保存
          </Button>
          <Button onClick={() => close('save')}>保存</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
