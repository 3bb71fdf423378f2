// Every shared component on one page, for the appearance tests (light and dark screenshots).
import type { ReactElement } from 'react';

import { ScrollArea, Separator } from '@components';

import { BadgeRow, ButtonRow } from './componentGallery/ActionRows';
import { ConfirmAndMenus } from './componentGallery/ConfirmAndMenus';
import { DataDisplays } from './componentGallery/DataDisplays';
import { FormFields } from './componentGallery/FormFields';
import { GalleryHeader } from './componentGallery/GalleryHeader';
import { InputGrid } from './componentGallery/InputGrid';
import { OverlayTabs } from './componentGallery/OverlayTabs';

export default function ComponentGallery(): ReactElement {
  return (
    <ScrollArea className="h-screen w-screen bg-background text-foreground">
      <div data-testid="component-gallery" className="mx-auto flex max-w-5xl flex-col gap-6 p-6">
        <GalleryHeader />
        <ButtonRow />
        <BadgeRow />
        <FormFields />
        <Separator />
        <OverlayTabs />
        <InputGrid />
        <DataDisplays />
        <ConfirmAndMenus />
      </div>
    </ScrollArea>
  );
}
