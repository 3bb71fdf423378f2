// The pieces that show content: an alert, a small table and an accordion.
import type { ReactElement } from 'react';

import {
  Accordion,
  AccordionContent,
  AccordionItem,
  AccordionTrigger,
  Alert,
  AlertDescription,
  AlertTitle,
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
  Text,
} from '@components';
import { useTranslation } from '@i18n';

function GalleryTable(): ReactElement {
  return (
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
  );
}

export function DataDisplays(): ReactElement {
  const { t } = useTranslation('common');
  return (
    <>
      <Alert variant="warning">
        <AlertTitle>{t('warning')}</AlertTitle>
        <AlertDescription>
          <Text>{t('loading')}</Text>
        </AlertDescription>
      </Alert>
      <GalleryTable />
      <Accordion type="single" collapsible defaultValue="one">
        <AccordionItem value="one">
          <AccordionTrigger>{t('more')}</AccordionTrigger>
          <AccordionContent>{t('info')}</AccordionContent>
        </AccordionItem>
      </Accordion>
    </>
  );
}
