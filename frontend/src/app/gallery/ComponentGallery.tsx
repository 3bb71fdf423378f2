// Every shared component on one page, for the appearance tests (light and dark screenshots).
import { Bell, Settings } from 'lucide-react';
import { toast } from 'sonner';

import {
  Badge,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Checkbox,
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuTrigger,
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
  Input,
  Label,
  ScrollArea,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Separator,
  Switch,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '@components';
import { useTranslation } from '@i18n';
import { useTheme } from '@theme';

export default function ComponentGallery() {
  const { t } = useTranslation('common');
  const { resolvedTheme, setTheme } = useTheme();
  return (
    <ScrollArea className="h-screen w-screen bg-background text-foreground">
      <div data-testid="component-gallery" className="mx-auto flex max-w-5xl flex-col gap-6 p-6">
        <div className="flex items-center justify-between">
          <h1 className="text-xl font-semibold">Tessaline</h1>
          <Button variant="outline" size="sm" onClick={() => setTheme(resolvedTheme === 'dark' ? 'light' : 'dark')}>
            {resolvedTheme}
          </Button>
        </div>
        <section className="flex flex-wrap items-center gap-2">
          <Button>{t('save')}</Button>
          <Button variant="secondary">{t('cancel')}</Button>
          <Button variant="outline">{t('edit')}</Button>
          <Button variant="ghost">{t('more')}</Button>
          <Button variant="destructive">{t('delete')}</Button>
          <Button variant="link">{t('info')}</Button>
          <Button size="icon" aria-label={t('search')}>
            <Settings />
          </Button>
          <Button disabled>{t('loading')}</Button>
        </section>
        <section className="flex flex-wrap items-center gap-2">
          <Badge>{t('info')}</Badge>
          <Badge variant="secondary">{t('none')}</Badge>
          <Badge variant="success">{t('success')}</Badge>
          <Badge variant="warning">{t('warning')}</Badge>
          <Badge variant="destructive">{t('error')}</Badge>
          <Badge variant="outline">{t('unknown')}</Badge>
        </section>
        <section className="grid grid-cols-2 gap-4">
          <div className="flex flex-col gap-2">
            <Label htmlFor="gallery-input">{t('search')}</Label>
            <Input id="gallery-input" placeholder={t('search')} />
          </div>
          <div className="flex flex-col gap-2">
            <Label>{t('apply')}</Label>
            <Select defaultValue="a">
              <SelectTrigger aria-label={t('apply')}>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="a">InfluxDB</SelectItem>
                <SelectItem value="b">IoTDB</SelectItem>
                <SelectItem value="c">S3</SelectItem>
              </SelectContent>
            </Select>
          </div>
          <div className="flex items-center gap-2">
            <Checkbox id="gallery-check" defaultChecked />
            <Label htmlFor="gallery-check">{t('confirm')}</Label>
          </div>
          <div className="flex items-center gap-2">
            <Switch id="gallery-switch" defaultChecked />
            <Label htmlFor="gallery-switch">{t('yes')}</Label>
          </div>
        </section>
        <Separator />
        <Tabs defaultValue="one">
          <TabsList>
            <TabsTrigger value="one">{t('info')}</TabsTrigger>
            <TabsTrigger value="two">{t('warning')}</TabsTrigger>
          </TabsList>
          <TabsContent value="one">
            <Card>
              <CardHeader>
                <CardTitle>{t('info')}</CardTitle>
                <CardDescription>{t('loading')}</CardDescription>
              </CardHeader>
              <CardContent className="flex gap-2">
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
                <Tooltip>
                  <TooltipTrigger asChild>
                    <Button variant="ghost" size="icon" aria-label={t('info')}>
                      <Bell />
                    </Button>
                  </TooltipTrigger>
                  <TooltipContent>{t('info')}</TooltipContent>
                </Tooltip>
                <Button variant="secondary" onClick={() => toast.success(t('success'))}>
                  {t('success')}
                </Button>
              </CardContent>
            </Card>
          </TabsContent>
          <TabsContent value="two">{t('warning')}</TabsContent>
        </Tabs>
        <ContextMenu>
          <ContextMenuTrigger className="flex h-20 items-center justify-center rounded-md border border-dashed text-sm text-muted-foreground">
            {t('more')}
          </ContextMenuTrigger>
          <ContextMenuContent>
            <ContextMenuItem>{t('copy')}</ContextMenuItem>
            <ContextMenuItem>{t('paste')}</ContextMenuItem>
          </ContextMenuContent>
        </ContextMenu>
      </div>
    </ScrollArea>
  );
}
