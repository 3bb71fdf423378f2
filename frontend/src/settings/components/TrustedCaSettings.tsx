// The CA file every TLS connection trusts beside the system's authorities (a server with its own
// or a private authority's certificate). Stored in the application settings' security section.
import { useEffect, useState, type ReactElement } from 'react';

import { Button, Field, Input, TitledCard } from '@components';
import { showMessage, userErrorText } from '@core';
import { useTranslation } from '@i18n';

import { SettingsApi } from '../api/settingsApi';

export function TrustedCaSettings(): ReactElement {
  const { t } = useTranslation('settings');
  const [stored, setStored] = useState<string | null>(null);
  const [text, setText] = useState('');

  useEffect(() => {
    let live = true;
    SettingsApi.appSettings().then(
      (settings) => {
        if (!live) return;
        const file = settings.security.trusted_ca_file ?? '';
        setStored(file);
        setText(file);
      },
      (error: unknown) => showMessage.error(`${t('common:error')}: ${userErrorText(error)}`),
    );
    return () => {
      live = false;
    };
  }, [t]);

  const save = async (file: string): Promise<void> => {
    const chosen = file.trim();
    try {
      await SettingsApi.changeAppSettings((settings) => {
        settings.security = { ...settings.security, trusted_ca_file: chosen === '' ? null : chosen };
      });
      setStored(chosen);
      setText(chosen);
      showMessage.success(t(chosen === '' ? 'trusted_ca_file_cleared' : 'trusted_ca_file_saved'));
    } catch (error) {
      showMessage.error(`${t('common:error')}: ${userErrorText(error)}`);
    }
  };

  return (
    <TitledCard title={t('connection_certificates')} headerClassName="pb-3" contentClassName="space-y-2">
      <Field className="space-y-1.5" htmlFor="trusted-ca-file" label={t('trusted_ca_file')}>
        <div className="flex gap-2">
          <Input
            id="trusted-ca-file"
            data-testid="trusted-ca-file"
            className="h-8 flex-1 font-mono text-xs"
            placeholder={t('trusted_ca_file_placeholder')}
            value={text}
            disabled={stored === null}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') void save(text);
            }}
          />
          <Button
            size="sm"
            data-testid="trusted-ca-file-save"
            disabled={stored === null || text.trim() === stored}
            onClick={() => void save(text)}
          >
            {t('common:save')}
          </Button>
          <Button
            size="sm"
            variant="outline"
            data-testid="trusted-ca-file-clear"
            disabled={stored === null || stored === ''}
            onClick={() => void save('')}
          >
            {t('trusted_ca_file_clear')}
          </Button>
        </div>
      </Field>
      <p className="text-xs text-muted-foreground">{t('trusted_ca_file_hint')}</p>
    </TitledCard>
  );
}
