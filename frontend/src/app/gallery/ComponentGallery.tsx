// Every shared component on one page, for the appearance tests (light and dark screenshots).
import { Bell, Settings } from 'lucide-react';
import { useState } from 'react';

import {
  Accordion,
  AccordionContent,
  AccordionItem,
  AccordionTrigger,
  Alert,
  AlertDescription,
  AlertTitle,
  Avatar,
  AvatarFallback,
  Badge,
  DatePicker,
  InputNumber,
  Popconfirm,
  Progress,
  RadioGroup,
  RadioGroupItem,
  SearchInput,
  Slider,
  Space,
  Spin,
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
  Tag,
  Textarea,
  Text,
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
import { showMessage, useUserPreferencesStore } from '@core';
import { useI18nStore, useTranslation } from '@i18n';
import { useTheme } from '@theme';

// Throws while rendering, so that the tests can reach the recovery screen.
function RenderFailure(): never {
  throw new Error('Render failure asked for by the component page');
}

export default function ComponentGallery() {
  const [failing, setFailing] = useState(false);
  const [search, setSearch] = useState('');
  const preferences = useUserPreferencesStore((state) => state.preferences);
  const updateAccessibility = useUserPreferencesStore((state) => state.updateAccessibility);
  const updateNotifications = useUserPreferencesStore((state) => state.updateNotifications);
  const { t } = useTranslation('common');
  const { resolvedTheme, setTheme } = useTheme();
  const language = useI18nStore((state) => state.currentLanguage);
  const setLanguage = useI18nStore((state) => state.setLanguage);
  return (
    <ScrollArea className="h-screen w-screen bg-background text-foreground">
      <div data-testid="component-gallery" className="mx-auto flex max-w-5xl flex-col gap-6 p-6">
        <div className="flex items-center justify-between">
          <h1 className="text-xl font-semibold">Tessaline</h1>
          <div className="flex gap-2">
            <Button
              variant="outline"
              size="sm"
              data-testid="language-toggle"
              onClick={() => void setLanguage(language === 'zh-CN' ? 'en-US' : 'zh-CN')}
            >
              {language}
            </Button>
            <Button
              variant="outline"
              size="sm"
              data-testid="theme-toggle"
              onClick={() => setTheme(resolvedTheme === 'dark' ? 'light' : 'dark')}
            >
              {resolvedTheme}
            </Button>
          </div>
        </div>
        <section className="flex flex-wrap items-center gap-2">
          <Button data-testid="save-button">{t('save')}</Button>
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
          <div className="flex items-center gap-2">
            <Switch
              id="pref-reduced-motion"
              data-testid="pref-reduced-motion"
              checked={preferences.accessibility.reduced_motion}
              onCheckedChange={(checked) => void updateAccessibility({ reduced_motion: checked })}
            />
            <Label htmlFor="pref-reduced-motion">reduced_motion</Label>
          </div>
          <div className="flex items-center gap-2">
            <Switch
              id="pref-sound"
              data-testid="pref-sound"
              checked={preferences.notifications.sound}
              onCheckedChange={(checked) => void updateNotifications({ sound: checked })}
            />
            <Label htmlFor="pref-sound">sound</Label>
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
                <Button variant="secondary" onClick={() => showMessage.success(t('success'))}>
                  {t('success')}
                </Button>
              </CardContent>
            </Card>
          </TabsContent>
          <TabsContent value="two">{t('warning')}</TabsContent>
        </Tabs>
        <section className="grid grid-cols-2 gap-4">
          <InputNumber aria-label="number" defaultValue={5} min={1} max={10} unit="ms" />
          <DatePicker aria-label="date" defaultValue="2024-05-01" />
          <SearchInput
            aria-label={t('search')}
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            onClear={() => setSearch('')}
            placeholder={t('search')}
          />
          <Textarea
            aria-label="text"
            data-testid="gallery-textarea"
            placeholder={t('paste')}
            className="min-h-[60px]"
          />
          <Progress value={30} percent={80} />
          <Slider defaultValue={[40]} max={100} aria-label="slider" />
          <RadioGroup defaultValue="a" className="flex">
            <RadioGroupItem value="a" aria-label="a" />
            <RadioGroupItem value="b" aria-label="b" />
          </RadioGroup>
          <Space>
            <Tag>{t('info')}</Tag>
            <Tag variant="processing">{t('loading')}</Tag>
            <Tag variant="success" closable>
              {t('success')}
            </Tag>
            <Spin spinning size="small" />
            <Avatar className="h-7 w-7">
              <AvatarFallback>T</AvatarFallback>
            </Avatar>
          </Space>
        </section>
        <Alert variant="warning">
          <AlertTitle>{t('warning')}</AlertTitle>
          <AlertDescription>
            <Text>{t('loading')}</Text>
          </AlertDescription>
        </Alert>
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead>time</TableHead>
              <TableHead>value</TableHead>
            </TableRow>
          </TableHeader>
          <TableBody>
            {[1, 2, 3].map((row) => (
              <TableRow key={row}>
                <TableCell>2024-05-0{row}</TableCell>
                <TableCell>{row * 10}</TableCell>
              </TableRow>
            ))}
          </TableBody>
        </Table>
        <Accordion type="single" collapsible defaultValue="one">
          <AccordionItem value="one">
            <AccordionTrigger>{t('more')}</AccordionTrigger>
            <AccordionContent>{t('info')}</AccordionContent>
          </AccordionItem>
        </Accordion>
        <div className="flex gap-2">
          <Popconfirm title={t('confirm')} onConfirm={() => undefined}>
            <Button variant="outline">{t('delete')}</Button>
          </Popconfirm>
          <Button variant="destructive" data-testid="render-error" onClick={() => setFailing(true)}>
            {t('error')}
          </Button>
          {failing && <RenderFailure />}
        </div>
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
