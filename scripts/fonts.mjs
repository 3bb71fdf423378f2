// Copies the shipped font faces (Latin subset, WOFF2) from the @fontsource packages into
// frontend/public/fonts and writes their @font-face rules, so the page never fetches a font from
// the internet. Run by `npm run build` before Vite.
import { copyFile, mkdir, readdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';

const FACES = [
  ['inter', 'Inter', [300, 400, 500, 600, 700]],
  ['roboto', 'Roboto', [300, 400, 500, 700]],
  ['open-sans', 'Open Sans', [300, 400, 600, 700]],
  ['poppins', 'Poppins', [300, 400, 500, 600, 700]],
  ['jetbrains-mono', 'JetBrains Mono', [300, 400, 500, 600, 700]],
  ['fira-code', 'Fira Code', [300, 400, 500, 600, 700]],
  ['source-code-pro', 'Source Code Pro', [300, 400, 500, 600, 700]],
  ['cascadia-code', 'Cascadia Code', [300, 400, 600, 700]],
  ['be-vietnam-pro', 'Be Vietnam Pro', [300, 400, 500, 600, 700]],
  ['dm-sans', 'DM Sans', [400, 500, 700]],
  ['fira-sans', 'Fira Sans', [300, 400, 500, 600]],
  ['inconsolata', 'Inconsolata', [300, 400, 500, 600, 700]],
  ['lato', 'Lato', [300, 400, 700]],
  ['lexend', 'Lexend', [300, 400, 500, 600]],
  ['manrope', 'Manrope', [300, 400, 500, 600, 700]],
  ['montserrat', 'Montserrat', [300, 400, 500, 600, 700]],
  ['noto-sans', 'Noto Sans', [300, 400, 500, 600, 700]],
  ['nunito', 'Nunito', [300, 400, 600, 700]],
  ['outfit', 'Outfit', [300, 400, 500, 600, 700]],
  ['plus-jakarta-sans', 'Plus Jakarta Sans', [300, 400, 500, 600, 700]],
  ['roboto-mono', 'Roboto Mono', [300, 400, 500, 700]],
  ['source-sans-pro', 'Source Sans Pro', [300, 400, 600, 700]],
  ['space-grotesk', 'Space Grotesk', [300, 400, 500, 600, 700]],
  ['ubuntu', 'Ubuntu', [300, 400, 500, 700]],
  ['ubuntu-mono', 'Ubuntu Mono', [400, 700]],
  ['work-sans', 'Work Sans', [300, 400, 500, 600]],
];

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const target = path.join(root, 'frontend/public/fonts');
const css = path.join(root, 'frontend/src/theme/styles/fonts.generated.css');

await rm(target, { recursive: true, force: true });
await mkdir(target, { recursive: true });
const rules = ['/* Written by scripts/fonts.mjs; do not edit. */'];
let count = 0;
for (const [key, family, weights] of FACES) {
  const folder = path.join(root, 'node_modules/@fontsource', key, 'files');
  const available = new Set(await readdir(folder));
  for (const weight of weights) {
    const name = `${key}-latin-${weight}-normal.woff2`;
    if (!available.has(name)) throw new Error(`font face missing: ${name}`);
    await copyFile(path.join(folder, name), path.join(target, name));
    rules.push(
      `@font-face {\n  font-family: '${family}';\n  font-style: normal;\n  font-weight: ${weight};\n  font-display: swap;\n  src: url('/fonts/${name}') format('woff2');\n}`,
    );
    count += 1;
  }
}
await writeFile(css, `${rules.join('\n')}\n`);
console.log(`fonts: ${count} faces`);
