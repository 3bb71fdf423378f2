import { describe, expect, it } from 'vitest';

import { admissibleUrl } from './openExternalLink';

describe('external link opener', () => {
  const rows = [
    { name: 'https', url: 'https://example.com/a', ok: true },
    { name: 'mailto', url: 'mailto:team@example.com', ok: true },
    { name: 'blank', url: '   ', ok: false },
    { name: 'bare host name', url: 'example.com', ok: false },
    { name: 'javascript', url: 'javascript:alert(1)', ok: false },
    { name: 'file', url: 'file:///etc/passwd', ok: false },
    { name: 'data', url: 'data:text/html,<script>1</script>', ok: false },
    { name: 'custom scheme', url: 'smb://host/share', ok: false },
  ];
  for (const row of rows) it(row.name, () => expect(admissibleUrl(row.url) !== null).toBe(row.ok));
});
