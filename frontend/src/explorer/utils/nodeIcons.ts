// The explorer's own node icons and connection marks: small SVG drawings in a light and a dark
// palette, kept as data addresses so that a row draws them as plain images.

export type IconTheme = 'light' | 'dark';

const INK: Record<IconTheme, string> = { light: '#374151', dark: '#d1d5db' };
const OPEN_BLUE: Record<IconTheme, string> = { light: '#1296db', dark: '#60a5fa' };
const OPEN_GREEN: Record<IconTheme, string> = { light: '#059669', dark: '#10b981' };
const ERROR_RED: Record<IconTheme, string> = { light: '#dc2626', dark: '#f87171' };

// Drawings on a 16-unit grid. "C" is the ink of the icon; an icon with colours of its own names them.
const S = 'fill="none" stroke="C" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round"';
const DRAWINGS: Record<string, string> = {
  database: `<g ${S}><ellipse cx="8" cy="3.5" rx="5" ry="2"/><path d="M3 3.5v9c0 1.1 2.2 2 5 2s5-.9 5-2v-9"/><path d="M3 8c0 1.1 2.2 2 5 2s5-.9 5-2"/></g>`,
  'database-system': `<g ${S}><ellipse cx="7" cy="3.5" rx="4.5" ry="1.8"/><path d="M2.5 3.5v8.5c0 1 2 1.8 4.5 1.8"/><path d="M11.5 3.5v3"/><circle cx="11.5" cy="11.5" r="2"/><path d="M11.5 8.5v1M11.5 13.5v1M8.5 11.5h1M13.5 11.5h1"/></g>`,
  database3x: `<g ${S}><rect x="2" y="2" width="12" height="12" rx="2.5"/><path d="M5 6h6M5 8.5h6M5 11h3.5"/></g>`,
  'storage-group': `<g ${S}><rect x="2.5" y="2" width="11" height="4" rx="1"/><rect x="2.5" y="7" width="11" height="4" rx="1"/><path d="M5 4h.01M5 9h.01M4 13.5h8"/></g>`,
  bucket: `<g ${S}><path d="M2 6h12l-1.3 7.5H3.3z"/><path d="M5 3.5h6M9.5 2l1.5 1.5L9.5 5M6.5 2L5 3.5 6.5 5"/></g>`,
  'system-bucket': `<g ${S}><path d="M2 6h10l-1.1 7.5H3.1z"/><path d="M4.5 3.5h5"/><circle cx="13" cy="4" r="2" fill="C"/></g>`,
  organization: `<g ${S}><rect x="6" y="1.5" width="4" height="3" rx=".6"/><rect x="1.5" y="11" width="4" height="3" rx=".6"/><rect x="10.5" y="11" width="4" height="3" rx=".6"/><path d="M8 4.5V8M3.5 11V8h9v3"/></g>`,
  measurement: `<g fill="none" stroke="#5067c9" stroke-width="1.3" stroke-linecap="round"><circle cx="3.5" cy="8" r="1.5"/><path d="M5 8h2.5M7.5 3.5v9M7.5 3.5h3M7.5 8h3M7.5 12.5h3"/><circle cx="12.2" cy="3.5" r="1.2"/><circle cx="12.2" cy="8" r="1.2"/><circle cx="12.2" cy="12.5" r="1.2"/></g>`,
  table: `<rect x="1.5" y="2" width="13" height="12" rx="1.5" fill="none" stroke="#64748b" stroke-width="1.2"/><rect x="2.1" y="2.6" width="11.8" height="3" rx=".8" fill="#3b82f6"/><path d="M2 8.5h12M2 11.2h12M6 5.6V14M10 5.6V14" stroke="#94a3b8" stroke-width="1"/><rect x="6.4" y="8.9" width="3.2" height="1.9" fill="#f59e0b"/><rect x="10.4" y="11.6" width="3.2" height="1.9" fill="#10b981"/>`,
  column: `<g ${S}><rect x="5.5" y="1.5" width="5" height="13" rx="1"/><path d="M5.5 5h5M5.5 8h5M5.5 11h5"/></g>`,
  field: `<g ${S}><path d="M3.5 13v-3M8 13V7M12.5 13V3"/></g>`,
  'field-group': `<g ${S}><rect x="1.5" y="1.5" width="13" height="13" rx="2" stroke-dasharray="2 1.6"/><path d="M5 11.5v-2M8 11.5V7M11 11.5V4.5"/></g>`,
  tag: `<g ${S}><path d="M2 2.5h6l6 6-5.5 5.5-6-6z"/><circle cx="5.2" cy="5.7" r="1.1"/></g>`,
  'tag-group': `<g ${S}><path d="M4 1.5h5l5 5-4.5 4.5-5-5z"/><path d="M2 4.5v4l5 5"/></g>`,
  'retention-policy': `<g ${S}><path d="M2.5 3.5h11M2.5 6.5h8.5M2.5 9.5h6M2.5 12.5h3.5"/></g>`,
  series: `<g ${S}><path d="M1.5 12l3.5-5 3 3 3.5-6 3 3"/><circle cx="5" cy="7" r=".9" fill="C"/><circle cx="8" cy="10" r=".9" fill="C"/><circle cx="11.5" cy="4" r=".9" fill="C"/></g>`,
  'continuous-query': `<g ${S}><path d="M13 6.5A5.2 5.2 0 0 0 3.4 5"/><path d="M3 2.5V5h2.5"/><path d="M3 9.5A5.2 5.2 0 0 0 12.6 11"/><path d="M13 13.5V11h-2.5"/></g>`,
  shard: `<g ${S}><path d="M8 2l6 6-6 6-6-6z"/><path d="M8 6l2 2-2 2-2-2z" fill="C"/></g>`,
  'shard-group': `<g ${S}><path d="M5.5 3l4.5 4.5L5.5 12 1 7.5z"/><path d="M10.5 4l4.5 4.5-4.5 4.5"/><path d="M5.5 6l1.5 1.5L5.5 9 4 7.5z" fill="C"/></g>`,
  device: `<g fill="none" stroke="#5067c9" stroke-width="1.3" stroke-linecap="round"><rect x="2" y="2" width="12" height="5" rx="1"/><rect x="2" y="9" width="12" height="5" rx="1"/><path d="M4.5 4.5h.01M4.5 11.5h.01M8 4.5h3.5M8 11.5h3.5"/></g>`,
  timeseries: `<g fill="none" stroke="#b5540b" stroke-width="1.3" stroke-linecap="round"><circle cx="3" cy="12" r="1.5"/><circle cx="8" cy="5" r="1.5"/><circle cx="13" cy="10" r="1.5"/><path d="M3.9 10.8L7.1 6.2M9.1 6.1l2.8 2.8"/></g>`,
  'aligned-timeseries': `<g ${S}><path d="M1.5 7l3-3.5 3 2.5 3-3.5 4 3"/><path d="M1.5 13l3-3.5 3 2.5 3-3.5 4 3"/></g>`,
  'attribute-group': `<g ${S}><rect x="1.5" y="1.5" width="13" height="13" rx="2" stroke-dasharray="2 1.6"/></g><g fill="C"><circle cx="5" cy="5.5" r="1"/><circle cx="8" cy="5.5" r="1"/><circle cx="11" cy="5.5" r="1"/><text x="8" y="12.3" font-size="4.2" font-family="sans-serif" font-weight="700" text-anchor="middle">ATTR</text></g>`,
  'data-type': `<rect x="1.5" y="3" width="13" height="10" rx="1.5" fill="none" stroke="C" stroke-width="1.2"/><text x="8" y="10.4" font-size="5.6" font-family="sans-serif" font-weight="700" text-anchor="middle" fill="C">INT</text>`,
  encoding: `<rect x="1.5" y="3" width="13" height="10" rx="1.5" fill="none" stroke="C" stroke-width="1.2"/><path d="M3.6 6.2L2.8 8l.8 1.8M12.4 6.2l.8 1.8-.8 1.8" fill="none" stroke="C" stroke-width="1"/><text x="8" y="9.9" font-size="4.6" font-family="sans-serif" font-weight="700" text-anchor="middle" fill="C">ENC</text>`,
  compression: `<g ${S}><rect x="1.5" y="2" width="7" height="4" rx=".8"/><rect x="3.5" y="6.5" width="7" height="4" rx=".8"/><rect x="5.5" y="11" width="5" height="3" rx=".8"/><path d="M13 3v9M11.5 10.5L13 12l1.5-1.5"/></g>`,
  'schema-template': `<g ${S}><rect x="1.5" y="1.5" width="13" height="13" rx="1.5"/><path d="M1.5 5.5h13M5.5 1.5v13"/><rect x="7.5" y="7.5" width="5" height="5" rx=".8" stroke-dasharray="1.5 1.2"/></g>`,
  template: `<g ${S}><rect x="1.5" y="1.5" width="13" height="13" rx="2" stroke-dasharray="2 1.6"/></g><g fill="C" opacity=".55"><rect x="4" y="4.5" width="8" height="1.8" rx=".5"/><rect x="4" y="7.3" width="6" height="1.8" rx=".5"/><rect x="4" y="10.1" width="7" height="1.8" rx=".5"/></g>`,
  function: `<circle cx="8" cy="8" r="6.3" fill="none" stroke="C" stroke-width="1.3"/><path d="M9.8 4.6c-1.6-.5-2.6.2-2.8 1.8L6.3 11.2c-.2 1.3-1 1.8-2.1 1.4M5.2 7.4h4.4" fill="none" stroke="C" stroke-width="1.3" stroke-linecap="round"/>`,
  function3x: `<rect x="1.5" y="2.5" width="13" height="11" rx="2" fill="none" stroke="C" stroke-width="1.2"/><text x="8" y="10.6" font-size="6" font-family="serif" font-style="italic" font-weight="700" text-anchor="middle" fill="C">fx</text>`,
  trigger: `<g ${S}><path d="M8 2.5l5 8H3z"/><path d="M2.5 13.5h11"/></g>`,
  trigger3x: `<g ${S}><path d="M8 1.5l3.5 5h-7z"/><rect x="2.5" y="8" width="11" height="6" rx="1"/><path d="M5 11h6"/></g>`,
  procedure: `<g ${S}><rect x="2" y="2" width="12" height="12" rx="2"/><path d="M9.5 9.5l2.5 2.5M12 9.5L9.5 12"/></g><g fill="C"><circle cx="5.5" cy="5.5" r="1.1"/><circle cx="9" cy="5.5" r="1.1"/></g>`,
  'system-info': `<g ${S}><circle cx="8" cy="8" r="6.3"/><path d="M8 7.3v4"/></g><circle cx="8" cy="4.9" r=".9" fill="C"/>`,
  'version-info': `<rect x="1" y="3" width="14" height="10" rx="1.5" fill="none" stroke="C" stroke-width="1.2"/><text x="8" y="10.2" font-size="5" font-family="sans-serif" font-weight="700" text-anchor="middle" fill="C">v2.0</text>`,
  'storage-engine-info': `<g ${S}><rect x="1.5" y="2" width="13" height="12" rx="1.5"/><circle cx="5.8" cy="8" r="2.3"/><circle cx="10.2" cy="8" r="2.3"/></g>`,
  'cluster-info': `<g ${S}><circle cx="8" cy="3.5" r="2"/><circle cx="3.5" cy="12" r="2"/><circle cx="12.5" cy="12" r="2"/><path d="M7 5.3l-2.5 4.9M9 5.3l2.5 4.9M5.5 12h5"/></g>`,
  user1x: `<g ${S}><circle cx="8" cy="5" r="3"/><path d="M2.5 14.5c.6-3 2.8-4.5 5.5-4.5s4.9 1.5 5.5 4.5"/></g>`,
  user2x: `<g ${S}><circle cx="7" cy="5" r="3"/><path d="M1.5 14.5c.6-3 2.8-4.5 5.5-4.5 1.2 0 2.2.3 3 .8"/><rect x="11" y="11" width="3.5" height="3.5" rx=".6"/></g>`,
  privilege: `<g ${S}><rect x="3" y="7" width="10" height="7.5" rx="1.5"/><path d="M5 7V5a3 3 0 0 1 6 0v2M8 10v1.8"/></g>`,
  authorization: `<g fill="none" stroke-width="1.3" stroke-linecap="round"><circle cx="5" cy="6" r="3" stroke="#1296db"/><path d="M7.2 8.2L13 14M11 12l1.5-1.5M12.5 13.5L14 12" stroke="#1296db"/><path d="M1.5 14.5c.4-1.7 1.6-2.7 3.3-2.9" stroke="#60a5fa"/></g>`,
  label: `<path d="M1.5 4.5h9.5l3.5 3.5-3.5 3.5H1.5z" fill="none" stroke="C" stroke-width="1.2" stroke-linejoin="round"/><text x="6.2" y="9.7" font-size="4.4" font-family="sans-serif" font-weight="700" text-anchor="middle" fill="C">TAG</text>`,
  task: `<g ${S}><circle cx="8" cy="8" r="6.3"/><path d="M5.2 8.2l2 2 3.8-4"/></g>`,
  check: `<g ${S}><circle cx="8" cy="8" r="6.3"/><path d="M5 8.3l2.2 2.2L11.2 6"/></g>`,
  dashboard: `<g ${S}><rect x="1.5" y="1.5" width="13" height="13" rx="1.5"/><rect x="3.5" y="3.5" width="4" height="4" rx=".5"/><rect x="9" y="3.5" width="3.5" height="4" rx=".5"/><rect x="3.5" y="9" width="9" height="3.5" rx=".5"/></g>`,
  cell: `<g ${S}><rect x="1.5" y="2" width="13" height="12" rx="1.5"/><path d="M4 11l2.5-3 2 2 3.5-4.5"/></g>`,
  variable: `<g ${S}><circle cx="8" cy="8" r="6.3"/><path d="M5.8 5.8l4.4 4.4M10.2 5.8l-4.4 4.4"/></g>`,
  'notification-rule': `<g ${S}><path d="M4 11V7.5a4 4 0 0 1 8 0V11l1.3 1.5H2.7z"/><path d="M6.7 14a1.4 1.4 0 0 0 2.6 0"/></g>`,
  'notification-endpoint': `<g ${S}><circle cx="8" cy="8" r="6.3"/><path d="M5 8h6M8.5 5.5L11 8l-2.5 2.5"/></g>`,
  scraper: `<g ${S}><path d="M8 1.5v3M8 11.5v3M1.5 8h3M11.5 8h3M3.4 3.4l2.1 2.1M10.5 10.5l2.1 2.1M3.4 12.6l2.1-2.1M10.5 5.5l2.1-2.1"/></g><circle cx="8" cy="8" r="1.6" fill="C"/>`,
  telegraf: `<g ${S}><path d="M5 1.5v13M11 1.5v13M5 4h6M5 7h6M5 10h6M5 13h6"/></g>`,
  index: `<g ${S}><rect x="1.5" y="2" width="10" height="12" rx="1.5"/><path d="M4 5.5h5M4 8h5M4 10.5h3"/></g><circle cx="12.5" cy="11.5" r="2.8" fill="C"/><path d="M12.5 10.9v2.2" stroke="#fff" stroke-width="1.1" stroke-linecap="round"/><circle cx="12.5" cy="9.8" r=".55" fill="#fff"/>`,
  view: `<g ${S}><circle cx="8" cy="8" r="6.3"/><circle cx="8" cy="8" r="3.3"/></g><circle cx="8" cy="8" r="1" fill="C"/>`,
  'materialized-view': `<g ${S}><circle cx="8" cy="8" r="6.3"/><circle cx="8" cy="8" r="3.8"/><path d="M8 6l2 2-2 2-2-2z" fill="C"/></g>`,
  schema: `<g ${S}><rect x="1.5" y="1.5" width="13" height="13" rx="1.5"/><path d="M1.5 5.5h13M5.5 5.5v9"/><circle cx="10.2" cy="10" r="2.2"/></g>`,
  namespace: `<g ${S}><path d="M2 3.5A1.5 1.5 0 0 1 3.5 2h9A1.5 1.5 0 0 1 14 3.5v6.5a1.5 1.5 0 0 1-1.5 1.5H7L4 14v-2.5h-.5A1.5 1.5 0 0 1 2 10z"/><path d="M5 5.5h6M5 8h4"/></g>`,
  partition: `<g ${S}><rect x="1.5" y="1.5" width="13" height="13" rx="1.5"/><path d="M8 1.5v13M1.5 8h13"/></g><g fill="C" opacity=".45"><rect x="2.2" y="2.2" width="5.1" height="5.1"/><rect x="8.7" y="8.7" width="5.1" height="5.1"/></g>`,
  'connection-active': `<g fill="none" stroke="#1296db" stroke-width="1.5" stroke-linecap="round"><path d="M6.8 9.2a2.8 2.8 0 0 0 4 0l2.2-2.2a2.8 2.8 0 0 0-4-4l-1 1"/><path d="M9.2 6.8a2.8 2.8 0 0 0-4 0L3 9a2.8 2.8 0 0 0 4 4l1-1"/></g>`,
  'connection-inactive': `<g fill="none" stroke="#d84e4e" stroke-width="1.5" stroke-linecap="round"><path d="M9.5 3.5l.6-.6a2.8 2.8 0 0 1 4 4l-1.6 1.6"/><path d="M6.5 12.5l-.6.6a2.8 2.8 0 0 1-4-4l1.6-1.6"/><path d="M5.5 2v2M2 5.5h2M10.5 14v-2M14 10.5h-2"/></g>`,
  'connection-error': `<circle cx="8" cy="8" r="6.3" fill="none" stroke="E" stroke-width="1.4"/><path d="M8 4.6v4.2" stroke="E" stroke-width="1.5" stroke-linecap="round"/><circle cx="8" cy="11.2" r=".9" fill="E"/>`,
  'connection-loading': `<g fill="none" stroke="C" stroke-width="1.5" stroke-linecap="round" stroke-dasharray="3 2.2"><circle cx="8" cy="8" r="6"/><animateTransform attributeName="transform" type="rotate" from="0 8 8" to="360 8 8" dur="1s" repeatCount="indefinite"/></g>`,
  default: `<g ${S}><path d="M3.5 1.5h6l3 3v10h-9z"/><path d="M9.5 1.5v3h3M5.5 8.5h5M5.5 11h5"/></g>`,
};

// The 21 icons that have an "open" look: database-like ones turn blue, IoTDB's management ones green.
const OPEN_BLUE_ICONS = new Set([
  'bucket',
  'dashboard',
  'database-system',
  'database3x',
  'database',
  'device',
  'materialized-view',
  'measurement',
  'namespace',
  'organization',
  'schema',
  'storage-group',
  'system-bucket',
  'table',
  'view',
]);
const OPEN_GREEN_ICONS = new Set([
  'attribute-group',
  'function',
  'schema-template',
  'system-info',
  'template',
  'trigger',
]);
// These glow softly when open.
const GLOWING = new Set(['database', 'database3x', 'storage-group', 'bucket']);

const ICON_NAMES: Record<string, string> = {
  system_database: 'database-system',
  storage_bucket: 'bucket',
};

/** The icon a node type draws: a few by name, the rest by the type with "-" for "_". */
export function iconNameOf(nodeType: string): string {
  return ICON_NAMES[nodeType] ?? nodeType.replace(/_/g, '-');
}

function svg(body: string): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">${body}</svg>`;
}

function dataUrl(markup: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;
}

const cache = new Map<string, string>();

function draw(name: string, theme: IconTheme, open: boolean): string | undefined {
  const key = `${name}|${theme}|${open}`;
  const known = cache.get(key);
  if (known) return known;
  const drawing = DRAWINGS[name];
  if (!drawing) return undefined;
  let ink = INK[theme];
  let body = drawing;
  if (open) {
    ink = OPEN_GREEN_ICONS.has(name) ? OPEN_GREEN[theme] : OPEN_BLUE[theme];
    // Icons with colours of their own take the open colour too.
    body = body.replace(/#5067c9|#64748b/g, ink);
    if (GLOWING.has(name))
      body = `<defs><filter id="g" x="-30%" y="-30%" width="160%" height="160%"><feGaussianBlur stdDeviation=".6"/></filter></defs><g opacity=".6" filter="url(#g)">${body.replace(/="C"/g, `="${ink}"`)}</g>${body}`;
  }
  // Fields and tags are drawn in the text colour, a little lighter.
  const faded = name === 'field' || name === 'tag';
  const markup = svg(faded ? `<g opacity=".7">${body}</g>` : body)
    .replace(/="C"/g, `="${ink}"`)
    .replace(/="E"/g, `="${ERROR_RED[theme]}"`);
  const url = dataUrl(markup);
  cache.set(key, url);
  return url;
}

function hasOpenLook(name: string): boolean {
  return OPEN_BLUE_ICONS.has(name) || OPEN_GREEN_ICONS.has(name);
}

//! The image of a node type in a theme, its open look first when asked for; the default page
//! icon for a type without a drawing of its own.
export function getNodeIconUrl(nodeType: string, theme: IconTheme, open = false): string {
  const name = iconNameOf(nodeType);
  if (open && hasOpenLook(name)) {
    const opened = draw(name, theme, true);
    if (opened) return opened;
  }
  return draw(name, theme, false) ?? draw('default', theme, false) ?? '';
}

// Connection marks: our own shapes in each kind's colour; a grey one for a connection that is not
// connected.
const GREY = '#6b7280';
const influxMark = (colour: string, digit: string) =>
  svg(
    `<path d="M7 1.2l5.2 3v6.1L7 13.3l-5.2-3V4.2z" fill="${colour}"/><path d="M7 4.2l2.6 1.5v3L7 10.2 4.4 8.7v-3z" fill="#fff" opacity=".85"/>` +
      `<circle cx="12" cy="11.6" r="3.6" fill="#fff" stroke="${colour}" stroke-width=".8"/>` +
      `<text x="12" y="13.5" font-size="5.4" font-family="sans-serif" font-weight="700" text-anchor="middle" fill="${colour}">${digit}</text>`,
  );
const iotdbMark = (colour: string) =>
  svg(
    `<rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="${colour}"/>` +
      `<path d="M4.5 5h7M8 5v7" stroke="#fff" stroke-width="1.6" stroke-linecap="round"/>` +
      `<path d="M3.5 11.5c1.2-1 2.3-1 3.5 0M9 11.5c1.2-1 2.3-1 3.5 0" fill="none" stroke="#fff" stroke-width="1" stroke-linecap="round"/>`,
  );
const genericMark = (colour: string) =>
  svg(
    `<path d="M4.5 12.5a3 3 0 0 1-.4-6A4.2 4.2 0 0 1 12.2 6a3.2 3.2 0 0 1 .3 6.5z" fill="${colour}"/>` +
      `<path d="M8 11V7.2M6.3 8.8L8 7.1l1.7 1.7" fill="none" stroke="#fff" stroke-width="1.2" stroke-linecap="round" stroke-linejoin="round"/>`,
  );

const BRANDS: Record<string, string> = {
  'database-generic': dataUrl(genericMark('#5b8ff9')),
  'database-generic-dark': dataUrl(genericMark(GREY)),
  'influxdb-1x': dataUrl(influxMark('#D30971', '1')),
  'influxdb-1x-dark': dataUrl(influxMark(GREY, '1')),
  'influxdb-2x': dataUrl(influxMark('#D30971', '2')),
  'influxdb-2x-dark': dataUrl(influxMark(GREY, '2')),
  'influxdb-3x': dataUrl(influxMark('#D30971', '3')),
  'influxdb-3x-dark': dataUrl(influxMark(GREY, '3')),
  iotdb: dataUrl(iotdbMark('#982775')),
  'iotdb-dark': dataUrl(iotdbMark(GREY)),
};

const KIND_MARKS: Record<string, string> = {
  influxdb: 'influxdb-1x',
  influxdb1: 'influxdb-1x',
  influxdb1x: 'influxdb-1x',
  influxdb2: 'influxdb-2x',
  influxdb2x: 'influxdb-2x',
  influxdb3: 'influxdb-3x',
  influxdb3x: 'influxdb-3x',
  iotdb: 'iotdb',
};

//! The mark of a database kind; grey while not connected. An InfluxDB version ("2x", "2.x")
//! picks its generation's mark.
export function getDatabaseBrandIcon(kind: string, connected = true, version?: string): string {
  const lower = kind.toLowerCase();
  const suffix = connected ? '' : '-dark';
  if (lower === 'influxdb' && version) {
    const generation = version.replace(/\./g, '').toLowerCase();
    return BRANDS[`influxdb-${generation}${suffix}`] ?? BRANDS[`influxdb-${generation}`] ?? BRANDS['influxdb-1x'] ?? '';
  }
  const mark = KIND_MARKS[lower] ?? 'database-generic';
  return BRANDS[`${mark}${suffix}`] ?? BRANDS[mark] ?? BRANDS['database-generic'] ?? '';
}

/** Node types with a display name of their own (the title of an icon without one given). */
export const NAMED_NODE_TYPES = [
  'connection',
  'database',
  'system_database',
  'database3x',
  'table',
  'measurement',
  'column',
  'field',
  'field_group',
  'tag',
  'tag_group',
  'index',
  'view',
  'materialized_view',
  'user1x',
  'user2x',
  'authorization',
  'privilege',
  'bucket',
  'system_bucket',
  'organization',
  'task',
  'dashboard',
  'cell',
  'variable',
  'check',
  'notification_rule',
  'notification_endpoint',
  'scraper',
  'telegraf',
  'label',
  'storage_group',
  'device',
  'timeseries',
  'aligned_timeseries',
  'attribute_group',
  'data_type',
  'encoding',
  'compression',
  'schema_template',
  'template',
  'system_info',
  'cluster_info',
  'storage_engine_info',
  'version_info',
  'function',
  'function3x',
  'procedure',
  'trigger',
  'trigger3x',
  'namespace',
  'schema',
  'partition',
  'shard',
  'shard_group',
  'retention_policy',
  'continuous_query',
  'series',
] as const;
