import { describe, expect, it } from 'vitest';

import { NAMED_NODE_TYPES, getDatabaseBrandIcon, getNodeIconUrl, iconNameOf } from './nodeIcons';

const markup = (url: string) => decodeURIComponent(url.replace(/^data:image\/svg\+xml;charset=utf-8,/, ''));

describe('explorer icons', () => {
  it('draws every named node type with a picture of its own, in both themes', () => {
    const fallback = getNodeIconUrl('no_such_type', 'light');
    // These keep colours of their own in both themes.
    const ownColours = ['table', 'measurement', 'device', 'timeseries', 'authorization'];
    for (const type of NAMED_NODE_TYPES.filter((entry) => entry !== 'connection')) {
      expect(getNodeIconUrl(type, 'light'), type).not.toBe(fallback);
      if (!ownColours.includes(type))
        expect(getNodeIconUrl(type, 'dark'), type).not.toBe(getNodeIconUrl(type, 'light'));
    }
  });
  it.each([
    // A type without a drawing shows the default page.
    ['function_group', 'light', false, (svg: string) => svg === markup(getNodeIconUrl('zzz', 'light'))],
    // An open database is blue, darker blue on light ground.
    ['database', 'dark', true, (svg: string) => svg.includes('#60a5fa')],
    ['database', 'light', true, (svg: string) => svg.includes('#1296db')],
    // IoTDB's management icons turn green when open.
    ['function', 'light', true, (svg: string) => svg.includes('#059669')],
    // Types without an open look draw their plain picture.
    ['field', 'dark', true, (svg: string) => svg === markup(getNodeIconUrl('field', 'dark'))],
    ['timeseries', 'light', false, (svg: string) => svg.includes('#b5540b')],
    ['database', 'light', false, (svg: string) => svg.includes('#374151') && !svg.includes('#1296db')],
  ] as const)('%s in %s, open %s', (type, theme, open, check) => {
    expect(check(markup(getNodeIconUrl(type, theme, open)))).toBe(true);
  });
  it('names icons after their types', () => {
    expect(iconNameOf('system_database')).toBe('database-system');
    expect(iconNameOf('notification_endpoint')).toBe('notification-endpoint');
  });
  it.each([
    ['influxdb', true, undefined, '#D30971', '>1<'],
    ['InfluxDB', false, undefined, '#6b7280', '>1<'],
    ['influxdb', true, '2.x', '#D30971', '>2<'],
    ['influxdb', false, '3x', '#6b7280', '>3<'],
    ['iotdb', true, undefined, '#982775', ''],
    ['S3', true, undefined, '#5b8ff9', ''],
    ['S3', false, undefined, '#6b7280', ''],
  ])('%s connected %s version %s', (kind, connected, version, colour, digit) => {
    const svg = markup(getDatabaseBrandIcon(kind, connected, version));
    expect(svg).toContain(colour);
    if (digit) expect(svg).toContain(digit);
  });
});
