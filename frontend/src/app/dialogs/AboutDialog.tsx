// What the product is, its version and its links.
import { Code2, Globe, Heart } from 'lucide-react';

import { Badge, Button, Dialog, DialogContent, DialogTitle } from '@components';
import { useTranslation } from '@i18n';

import { openExternalLink } from '../opener/openExternalLink';

export const ABOUT = {
  name: 'Tessaline',
  version: '0.9.9',
  description: '现代化的时序数据库管理工具',
  maker: 'Tessaline Team',
  licence: 'Apache-2.0',
  repository: 'https://github.com/tessaline/tessaline',
  website: 'https://tessaline.dev',
  technologies: ['C++23', 'WebKitGTK', 'React', 'TypeScript', 'Tailwind CSS'],
} as const;

export interface AboutDialogProps {
  visible: boolean;
  onClose: () => void;
}

export function AboutDialog({ visible, onClose }: AboutDialogProps) {
  const { t } = useTranslation('common');
  const open = (url: string) => void openExternalLink(url);
  return (
    <Dialog open={visible} onOpenChange={(next) => !next && onClose()}>
      <DialogContent data-testid="about-dialog" className="max-w-md gap-0 overflow-hidden p-0">
        <div className="flex flex-col items-center gap-2 bg-muted/50 px-6 pb-5 pt-7 text-center">
          <img src="/app-icon.png" alt="" width={56} height={56} className="h-14 w-14 rounded-xl shadow-md" />
          <DialogTitle className="text-2xl font-bold">{ABOUT.name}</DialogTitle>
          <div className="flex gap-2">
            <Badge variant="secondary" className="font-mono">
              v{ABOUT.version}
            </Badge>
            <Badge variant="outline">{ABOUT.licence}</Badge>
          </div>
          <p className="text-sm text-muted-foreground">{t('about.description', { defaultValue: ABOUT.description })}</p>
        </div>
        <div className="space-y-4 px-6 py-5">
          <section>
            <h3 className="mb-2 text-sm font-medium">{t('about.technologies')}</h3>
            <div className="flex flex-wrap gap-1.5">
              {ABOUT.technologies.map((name) => (
                <Badge key={name} variant="secondary">
                  {name}
                </Badge>
              ))}
            </div>
          </section>
          <div className="grid grid-cols-2 gap-3">
            <div className="rounded-md border p-3">
              <div className="text-xs text-muted-foreground">{t('about.maker')}</div>
              <div className="text-sm font-medium">{t('about.maker_name', { defaultValue: ABOUT.maker })}</div>
            </div>
            <div className="rounded-md border p-3">
              <div className="text-xs text-muted-foreground">{t('about.licence')}</div>
              <div className="text-sm font-medium">{ABOUT.licence}</div>
            </div>
          </div>
          <div className="grid grid-cols-2 gap-3">
            <Button variant="outline" onClick={() => open(ABOUT.repository)}>
              <Code2 className="mr-2 h-4 w-4" />
              GitHub
            </Button>
            <Button variant="outline" onClick={() => open(ABOUT.website)}>
              <Globe className="mr-2 h-4 w-4" />
              {t('about.website')}
            </Button>
          </div>
          <div className="flex items-center justify-between text-sm">
            <span className="flex items-center gap-1.5 text-muted-foreground">
              <Heart className="h-4 w-4 text-red-500" />
              {t('about.thanks', { name: ABOUT.name })}
            </span>
            <span className="flex gap-1">
              <Button variant="ghost" size="sm" onClick={() => open(`${ABOUT.repository}/issues`)}>
                {t('about.issues')}
              </Button>
              <Button variant="ghost" size="sm" onClick={() => open(`${ABOUT.repository}/discussions`)}>
                {t('about.discussions')}
              </Button>
            </span>
          </div>
        </div>
        <div className="border-t px-6 py-2 text-center text-xs text-muted-foreground">
          © {t('about.maker_name', { defaultValue: ABOUT.maker })}
        </div>
      </DialogContent>
    </Dialog>
  );
}
