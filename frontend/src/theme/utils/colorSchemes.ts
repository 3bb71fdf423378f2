// The colour schemes: accent palettes written as CSS variables on the root element; each has a
// dark override merged over it in dark mode.

export interface SchemeColors {
  primary: string;
  primaryForeground: string;
  secondary: string;
  secondaryForeground: string;
  accent: string;
  accentForeground: string;
  muted: string;
  mutedForeground: string;
  destructive: string;
  destructiveForeground: string;
  success: string;
  successForeground: string;
  warning: string;
  warningForeground: string;
  ring: string;
}

export type DarkOverride = Pick<
  SchemeColors,
  | 'primary'
  | 'primaryForeground'
  | 'secondary'
  | 'secondaryForeground'
  | 'accent'
  | 'accentForeground'
  | 'muted'
  | 'mutedForeground'
  | 'ring'
>;

export interface ColorScheme {
  name: string;
  label: string;
  colors: SchemeColors;
  dark: DarkOverride;
}

// The grey ramps the schemes are built on: body text, text on a strong colour and muted text, in
// light and in dark mode.
const NEUTRALS = {
  slate: {
    text: '222.2 84% 4.9%',
    onColor: '210 40% 98%',
    mutedText: '215.4 16.3% 46.9%',
    darkText: '210 40% 98%',
    darkMutedText: '215 20.2% 65.1%',
  },
  neutral: {
    text: '0 0% 9%',
    onColor: '0 0% 98%',
    mutedText: '0 0% 45%',
    darkText: '0 0% 98%',
    darkMutedText: '0 0% 63.9%',
  },
  zinc: {
    text: '240 5.9% 10%',
    onColor: '0 0% 98%',
    mutedText: '240 3.8% 46.1%',
    darkText: '240 5.9% 90%',
    darkMutedText: '240 5% 64.9%',
  },
} as const;

const DESTRUCTIVE = '0 84.2% 60.2%';
const SUCCESS = '142.1 76.2% 36.3%';
const WARNING = '32.6 94.6% 43.7%';

/** A scheme's own colours; the rest follows from its grey ramp. */
interface SchemeRow {
  name: string;
  label: string;
  /** The grey ramp (slate where none is named). */
  neutrals?: keyof typeof NEUTRALS;
  primary: string;
  /** Text on the primary colour, where it is not the ramp's text on a strong colour. */
  onPrimary?: string;
  /** The secondary, accent and muted surfaces: one colour, or the three where they differ. */
  surface: string | readonly [string, string, string];
  success?: string;
  dark: { primary: string; onPrimary?: string; surface: string; ring?: string };
}

// Light mode: the ring is the primary colour, the accent and secondary texts the ramp's body text.
// Dark mode: one surface for secondary, accent and muted, with the ramp's dark texts on it.
function scheme(row: SchemeRow): ColorScheme {
  const grey = NEUTRALS[row.neutrals ?? 'slate'];
  const [secondary, accent, muted] =
    typeof row.surface === 'string' ? [row.surface, row.surface, row.surface] : row.surface;
  return {
    name: row.name,
    label: row.label,
    colors: {
      primary: row.primary,
      primaryForeground: row.onPrimary ?? grey.onColor,
      secondary,
      secondaryForeground: grey.text,
      accent,
      accentForeground: grey.text,
      muted,
      mutedForeground: grey.mutedText,
      destructive: DESTRUCTIVE,
      destructiveForeground: grey.onColor,
      success: row.success ?? SUCCESS,
      successForeground: grey.onColor,
      warning: WARNING,
      warningForeground: grey.onColor,
      ring: row.primary,
    },
    dark: {
      primary: row.dark.primary,
      primaryForeground: row.dark.onPrimary ?? grey.onColor,
      secondary: row.dark.surface,
      secondaryForeground: grey.darkText,
      accent: row.dark.surface,
      accentForeground: grey.darkText,
      muted: row.dark.surface,
      mutedForeground: grey.darkMutedText,
      ring: row.dark.ring ?? row.dark.primary,
    },
  };
}

const ROWS: readonly SchemeRow[] = [
  {
    name: 'default',
    label: '默认蓝色',
    primary: '221.2 83.2% 53.3%',
    surface: ['210 40% 94%', '217.2 32.6% 92%', '210 40% 96%'],
    dark: {
      primary: '217.2 91.2% 59.8%',
      onPrimary: '222.2 84% 4.9%',
      surface: '217.2 32.6% 17.5%',
      ring: '224.3 76.3% 94.1%',
    },
  },
  {
    name: 'shadcn',
    label: '极简黑',
    neutrals: 'neutral',
    primary: '0 0% 9%',
    surface: ['0 0% 94%', '0 0% 92%', '0 0% 96%'],
    dark: { primary: '0 0% 98%', onPrimary: '0 0% 9%', surface: '0 0% 14.9%' },
  },
  {
    name: 'zinc',
    label: '锌灰色',
    neutrals: 'zinc',
    primary: '240 5.9% 10%',
    surface: '240 4.8% 95.9%',
    dark: { primary: '240 5.9% 90%', onPrimary: '240 5.9% 10%', surface: '240 3.7% 15.9%' },
  },
  {
    name: 'slate',
    label: '石板灰',
    primary: '215.4 16.3% 46.9%',
    surface: '210 40% 96%',
    dark: { primary: '215.4 16.3% 56.9%', surface: '217.2 32.6% 17.5%' },
  },
  {
    name: 'indigo',
    label: '靛蓝色',
    primary: '239.5 84.2% 67.1%',
    surface: '246.1 77.2% 97.2%',
    dark: { primary: '239.5 58.8% 68.2%', surface: '239.5 13% 15%' },
  },
  {
    name: 'emerald',
    label: '翡翠绿',
    primary: '160.1 84.1% 39.4%',
    surface: '155.7 70.4% 96.3%',
    success: '160.1 84.1% 39.4%',
    dark: { primary: '160.1 84.1% 39.4%', surface: '160.1 13% 15%' },
  },
  {
    name: 'blue',
    label: '经典蓝',
    primary: '214.3 31.8% 91.4%',
    onPrimary: '222.2 84% 4.9%',
    surface: '214.3 31.8% 91.4%',
    dark: { primary: '214.3 83.2% 64.7%', onPrimary: '222.2 84% 4.9%', surface: '214.3 13% 15%' },
  },
  {
    name: 'green',
    label: '自然绿色',
    primary: '142.1 76.2% 36.3%',
    surface: '138.5 76.5% 96.7%',
    dark: { primary: '142.1 70.6% 45.3%', onPrimary: '144.9 80.4% 10%', surface: '142.1 13% 15%' },
  },
  {
    name: 'red',
    label: '活力红色',
    primary: '0 72.2% 50.6%',
    surface: '0 85.7% 97.3%',
    dark: { primary: '0 62.8% 50.6%', surface: '0 13% 15%' },
  },
  {
    name: 'orange',
    label: '温暖橙色',
    primary: '24.6 95% 53.1%',
    surface: '32.5 94.6% 95.7%',
    dark: { primary: '20.5 90.2% 48.2%', surface: '20.5 13% 15%' },
  },
  {
    name: 'purple',
    label: '优雅紫色',
    primary: '262.1 83.3% 57.8%',
    surface: '270 95.2% 98%',
    dark: { primary: '263.4 70% 50.4%', surface: '263.4 13% 15%' },
  },
  {
    name: 'rose',
    label: '浪漫玫瑰',
    primary: '346.8 77.2% 49.8%',
    surface: '355.7 100% 97.3%',
    dark: { primary: '346.8 77.2% 49.8%', surface: '346.8 13% 15%' },
  },
  {
    name: 'yellow',
    label: '明亮黄色',
    primary: '47.9 95.8% 53.1%',
    onPrimary: '26 83.3% 14.1%',
    surface: '60 4.8% 95.9%',
    dark: { primary: '47.9 95.8% 53.1%', onPrimary: '26 83.3% 14.1%', surface: '47.9 13% 15%' },
  },
  {
    name: 'violet',
    label: '神秘紫罗兰',
    primary: '262.1 83.3% 57.8%',
    surface: '270 95.2% 98%',
    dark: { primary: '262.1 83.3% 57.8%', surface: '262.1 13% 15%' },
  },
];

export const COLOR_SCHEMES: readonly ColorScheme[] = ROWS.map(scheme);

const VARIABLES: Readonly<Record<keyof SchemeColors, string>> = {
  primary: '--primary',
  primaryForeground: '--primary-foreground',
  secondary: '--secondary',
  secondaryForeground: '--secondary-foreground',
  accent: '--accent',
  accentForeground: '--accent-foreground',
  muted: '--muted',
  mutedForeground: '--muted-foreground',
  destructive: '--destructive',
  destructiveForeground: '--destructive-foreground',
  success: '--success',
  successForeground: '--success-foreground',
  warning: '--warning',
  warningForeground: '--warning-foreground',
  ring: '--ring',
};

export function findColorScheme(name: string): ColorScheme | undefined {
  return COLOR_SCHEMES.find((scheme) => scheme.name === name);
}

/** Writes the scheme's 15 variables on the root element; an unknown name writes nothing. */
export function applyColorScheme(name: string, dark: boolean, root: HTMLElement = document.documentElement): void {
  const scheme = findColorScheme(name);
  if (!scheme) return;
  const colors: SchemeColors = dark ? { ...scheme.colors, ...scheme.dark } : scheme.colors;
  for (const [key, variable] of Object.entries(VARIABLES) as [keyof SchemeColors, string][]) {
    root.style.setProperty(variable, colors[key]);
  }
}

export interface ColorSchemeOption {
  value: string;
  label: string;
  primary: string;
}

/** One picker option per scheme, in table order. */
export function colorSchemeOptions(t?: (key: string) => string): ColorSchemeOption[] {
  return COLOR_SCHEMES.map((scheme) => ({
    value: scheme.name,
    label: t ? t(`settings:theme_style_${scheme.name}`) : scheme.label,
    primary: scheme.colors.primary,
  }));
}
