// The dialog where a custom range's bounds are typed.
import type { ReactElement } from 'react';

import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
} from '@components';
import { useTranslation } from '@i18n';

import { INPUT_FORMAT } from './timeRanges';
import type { CustomRange } from './useCustomRange';

export function CustomRangeDialog({ range }: { range: CustomRange }): ReactElement {
  const { t } = useTranslation('query');
  return (
    <Dialog open={range.open} onOpenChange={range.setOpen}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t('time_range.custom_dialog_title')}</DialogTitle>
          <DialogDescription>{t('time_range.custom_dialog_description')}</DialogDescription>
        </DialogHeader>
        <div className="grid gap-3">
          <Label>
            {t('time_range.start_time')}
            <Input
              value={range.start}
              onChange={(event) => range.setStart(event.target.value)}
              placeholder={INPUT_FORMAT}
            />
          </Label>
          <Label>
            {t('time_range.end_time')}
            <Input
              value={range.end}
              onChange={(event) => range.setEnd(event.target.value)}
              placeholder={INPUT_FORMAT}
            />
          </Label>
          {range.preview && <div className="text-sm text-muted-foreground">{range.preview}</div>}
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => range.setOpen(false)}>
            {t('time_range.cancel')}
          </Button>
          <Button onClick={range.confirmCustom}>{t('time_range.confirm')}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
