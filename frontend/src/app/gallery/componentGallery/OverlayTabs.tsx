// Tabs around a card whose buttons open each kind of overlay: a dialog, a menu, a tooltip, a toast.
import { Bell } from 'lucide-react';
import type { ReactElement } from 'react';

import {
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '@components';
import { showMessage } from '@core';
import { useTranslation } from '@i18n';

function GalleryDialog(): ReactElement {
  const { t } = useTranslation('common');
  return (
    <Dialog>
      <DialogTrigger asChild>
        <Button variant="outline">{t('edit')}</Button>
      </DialogTrigger>
      <DialogContent closeLabel={t('close')}>
        <DialogHeader>
          <DialogTitle>{t('edit')}</DialogTitle>
          <DialogDescription>{t('confirm')}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline">{t('cancel')}</Button>
          <Button>{t('ok')}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function GalleryMenu(): ReactElement {
  const { t } = useTranslation('common');
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="outline">{t('more')}</Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent>
        <DropdownMenuLabel>{t('more')}</DropdownMenuLabel>
        <DropdownMenuSeparator />
        <DropdownMenuItem>{t('copy')}</DropdownMenuItem>
        <DropdownMenuItem destructive>{t('delete')}</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function OverlayCard(): ReactElement {
  const { t } = useTranslation('common');
  return (
    <Card>
      <CardHeader>
        <CardTitle>{t('info')}</CardTitle>
        <CardDescription>{t('loading')}</CardDescription>
      </CardHeader>
      <CardContent className="flex gap-2">
        <GalleryDialog />
        <GalleryMenu />
        <Tooltip>
          <TooltipTrigger asChild>
            <Button variant="ghost" size="icon" aria-label={t('info')}>
              <Bell />
            </Button>
          </TooltipTrigger>
          <TooltipContent>{t('info')}</TooltipContent>
        </Tooltip>
        <Button variant="secondary" onClick={() => showMessage.success(t('success'))}>
          {t('success')}
        </Button>
      </CardContent>
    </Card>
  );
}

export function OverlayTabs(): ReactElement {
  const { t } = useTranslation('common');
  return (
    <Tabs defaultValue="one">
      <TabsList>
        <TabsTrigger value="one">{t('info')}</TabsTrigger>
        <TabsTrigger value="two">{t('warning')}</TabsTrigger>
      </TabsList>
      <TabsContent value="one">
        <OverlayCard />
      </TabsContent>
      <TabsContent value="two">{t('warning')}</TabsContent>
    </Tabs>
  );
}
