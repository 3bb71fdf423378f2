// The composite inputs and the small status pieces: number, date, search, text, progress, slider,
// radio, tags, spinner and avatar.
import { useState, type ReactElement } from 'react';

import {
  Avatar,
  AvatarFallback,
  DatePicker,
  InputNumber,
  Progress,
  RadioGroup,
  RadioGroupItem,
  SearchInput,
  Slider,
  Space,
  Spin,
  Tag,
  Textarea,
} from '@components';
import { useTranslation } from '@i18n';

function TagRow(): ReactElement {
  const { t } = useTranslation('common');
  return (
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
  );
}

export function InputGrid(): ReactElement {
  const { t } = useTranslation('common');
  const [search, setSearch] = useState('');
  return (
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
      <Textarea aria-label="text" data-testid="gallery-textarea" placeholder={t('paste')} className="min-h-[60px]" />
      <Progress value={30} percent={80} />
      <Slider defaultValue={[40]} max={100} aria-label="slider" />
      <RadioGroup defaultValue="a" className="flex">
        <RadioGroupItem value="a" aria-label="a" />
        <RadioGroupItem value="b" aria-label="b" />
      </RadioGroup>
      <TagRow />
    </section>
  );
}
