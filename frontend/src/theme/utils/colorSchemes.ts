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

export const COLOR_SCHEMES: readonly ColorScheme[] = [
  {
    name: 'default',
    label: '默认蓝色',
    colors: {
      primary: '221.2 83.2% 53.3%',
      primaryForeground: '210 40% 98%',
      secondary: '210 40% 94%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '217.2 32.6% 92%',
      accentForeground: '222.2 84% 4.9%',
      muted: '210 40% 96%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '221.2 83.2% 53.3%',
    },
    dark: {
      primary: '217.2 91.2% 59.8%',
      primaryForeground: '222.2 84% 4.9%',
      secondary: '217.2 32.6% 17.5%',
      secondaryForeground: '210 40% 98%',
      accent: '217.2 32.6% 17.5%',
      accentForeground: '210 40% 98%',
      muted: '217.2 32.6% 17.5%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '224.3 76.3% 94.1%',
    },
  },
  {
    name: 'shadcn',
    label: '极简黑',
    colors: {
      primary: '0 0% 9%',
      primaryForeground: '0 0% 98%',
      secondary: '0 0% 94%',
      secondaryForeground: '0 0% 9%',
      accent: '0 0% 92%',
      accentForeground: '0 0% 9%',
      muted: '0 0% 96%',
      mutedForeground: '0 0% 45%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '0 0% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '0 0% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '0 0% 98%',
      ring: '0 0% 9%',
    },
    dark: {
      primary: '0 0% 98%',
      primaryForeground: '0 0% 9%',
      secondary: '0 0% 14.9%',
      secondaryForeground: '0 0% 98%',
      accent: '0 0% 14.9%',
      accentForeground: '0 0% 98%',
      muted: '0 0% 14.9%',
      mutedForeground: '0 0% 63.9%',
      ring: '0 0% 98%',
    },
  },
  {
    name: 'zinc',
    label: '锌灰色',
    colors: {
      primary: '240 5.9% 10%',
      primaryForeground: '0 0% 98%',
      secondary: '240 4.8% 95.9%',
      secondaryForeground: '240 5.9% 10%',
      accent: '240 4.8% 95.9%',
      accentForeground: '240 5.9% 10%',
      muted: '240 4.8% 95.9%',
      mutedForeground: '240 3.8% 46.1%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '0 0% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '0 0% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '0 0% 98%',
      ring: '240 5.9% 10%',
    },
    dark: {
      primary: '240 5.9% 90%',
      primaryForeground: '240 5.9% 10%',
      secondary: '240 3.7% 15.9%',
      secondaryForeground: '240 5.9% 90%',
      accent: '240 3.7% 15.9%',
      accentForeground: '240 5.9% 90%',
      muted: '240 3.7% 15.9%',
      mutedForeground: '240 5% 64.9%',
      ring: '240 5.9% 90%',
    },
  },
  {
    name: 'slate',
    label: '石板灰',
    colors: {
      primary: '215.4 16.3% 46.9%',
      primaryForeground: '210 40% 98%',
      secondary: '210 40% 96%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '210 40% 96%',
      accentForeground: '222.2 84% 4.9%',
      muted: '210 40% 96%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '215.4 16.3% 46.9%',
    },
    dark: {
      primary: '215.4 16.3% 56.9%',
      primaryForeground: '210 40% 98%',
      secondary: '217.2 32.6% 17.5%',
      secondaryForeground: '210 40% 98%',
      accent: '217.2 32.6% 17.5%',
      accentForeground: '210 40% 98%',
      muted: '217.2 32.6% 17.5%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '215.4 16.3% 56.9%',
    },
  },
  {
    name: 'indigo',
    label: '靛蓝色',
    colors: {
      primary: '239.5 84.2% 67.1%',
      primaryForeground: '210 40% 98%',
      secondary: '246.1 77.2% 97.2%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '246.1 77.2% 97.2%',
      accentForeground: '222.2 84% 4.9%',
      muted: '246.1 77.2% 97.2%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '239.5 84.2% 67.1%',
    },
    dark: {
      primary: '239.5 58.8% 68.2%',
      primaryForeground: '210 40% 98%',
      secondary: '239.5 13% 15%',
      secondaryForeground: '210 40% 98%',
      accent: '239.5 13% 15%',
      accentForeground: '210 40% 98%',
      muted: '239.5 13% 15%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '239.5 58.8% 68.2%',
    },
  },
  {
    name: 'emerald',
    label: '翡翠绿',
    colors: {
      primary: '160.1 84.1% 39.4%',
      primaryForeground: '210 40% 98%',
      secondary: '155.7 70.4% 96.3%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '155.7 70.4% 96.3%',
      accentForeground: '222.2 84% 4.9%',
      muted: '155.7 70.4% 96.3%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '160.1 84.1% 39.4%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '160.1 84.1% 39.4%',
    },
    dark: {
      primary: '160.1 84.1% 39.4%',
      primaryForeground: '210 40% 98%',
      secondary: '160.1 13% 15%',
      secondaryForeground: '210 40% 98%',
      accent: '160.1 13% 15%',
      accentForeground: '210 40% 98%',
      muted: '160.1 13% 15%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '160.1 84.1% 39.4%',
    },
  },
  {
    name: 'blue',
    label: '经典蓝',
    colors: {
      primary: '214.3 31.8% 91.4%',
      primaryForeground: '222.2 84% 4.9%',
      secondary: '214.3 31.8% 91.4%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '214.3 31.8% 91.4%',
      accentForeground: '222.2 84% 4.9%',
      muted: '214.3 31.8% 91.4%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '214.3 31.8% 91.4%',
    },
    dark: {
      primary: '214.3 83.2% 64.7%',
      primaryForeground: '222.2 84% 4.9%',
      secondary: '214.3 13% 15%',
      secondaryForeground: '210 40% 98%',
      accent: '214.3 13% 15%',
      accentForeground: '210 40% 98%',
      muted: '214.3 13% 15%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '214.3 83.2% 64.7%',
    },
  },
  {
    name: 'green',
    label: '自然绿色',
    colors: {
      primary: '142.1 76.2% 36.3%',
      primaryForeground: '210 40% 98%',
      secondary: '138.5 76.5% 96.7%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '138.5 76.5% 96.7%',
      accentForeground: '222.2 84% 4.9%',
      muted: '138.5 76.5% 96.7%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '142.1 76.2% 36.3%',
    },
    dark: {
      primary: '142.1 70.6% 45.3%',
      primaryForeground: '144.9 80.4% 10%',
      secondary: '142.1 13% 15%',
      secondaryForeground: '210 40% 98%',
      accent: '142.1 13% 15%',
      accentForeground: '210 40% 98%',
      muted: '142.1 13% 15%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '142.1 70.6% 45.3%',
    },
  },
  {
    name: 'red',
    label: '活力红色',
    colors: {
      primary: '0 72.2% 50.6%',
      primaryForeground: '210 40% 98%',
      secondary: '0 85.7% 97.3%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '0 85.7% 97.3%',
      accentForeground: '222.2 84% 4.9%',
      muted: '0 85.7% 97.3%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '0 72.2% 50.6%',
    },
    dark: {
      primary: '0 62.8% 50.6%',
      primaryForeground: '210 40% 98%',
      secondary: '0 13% 15%',
      secondaryForeground: '210 40% 98%',
      accent: '0 13% 15%',
      accentForeground: '210 40% 98%',
      muted: '0 13% 15%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '0 62.8% 50.6%',
    },
  },
  {
    name: 'orange',
    label: '温暖橙色',
    colors: {
      primary: '24.6 95% 53.1%',
      primaryForeground: '210 40% 98%',
      secondary: '32.5 94.6% 95.7%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '32.5 94.6% 95.7%',
      accentForeground: '222.2 84% 4.9%',
      muted: '32.5 94.6% 95.7%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '24.6 95% 53.1%',
    },
    dark: {
      primary: '20.5 90.2% 48.2%',
      primaryForeground: '210 40% 98%',
      secondary: '20.5 13% 15%',
      secondaryForeground: '210 40% 98%',
      accent: '20.5 13% 15%',
      accentForeground: '210 40% 98%',
      muted: '20.5 13% 15%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '20.5 90.2% 48.2%',
    },
  },
  {
    name: 'purple',
    label: '优雅紫色',
    colors: {
      primary: '262.1 83.3% 57.8%',
      primaryForeground: '210 40% 98%',
      secondary: '270 95.2% 98%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '270 95.2% 98%',
      accentForeground: '222.2 84% 4.9%',
      muted: '270 95.2% 98%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '262.1 83.3% 57.8%',
    },
    dark: {
      primary: '263.4 70% 50.4%',
      primaryForeground: '210 40% 98%',
      secondary: '263.4 13% 15%',
      secondaryForeground: '210 40% 98%',
      accent: '263.4 13% 15%',
      accentForeground: '210 40% 98%',
      muted: '263.4 13% 15%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '263.4 70% 50.4%',
    },
  },
  {
    name: 'rose',
    label: '浪漫玫瑰',
    colors: {
      primary: '346.8 77.2% 49.8%',
      primaryForeground: '210 40% 98%',
      secondary: '355.7 100% 97.3%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '355.7 100% 97.3%',
      accentForeground: '222.2 84% 4.9%',
      muted: '355.7 100% 97.3%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '346.8 77.2% 49.8%',
    },
    dark: {
      primary: '346.8 77.2% 49.8%',
      primaryForeground: '210 40% 98%',
      secondary: '346.8 13% 15%',
      secondaryForeground: '210 40% 98%',
      accent: '346.8 13% 15%',
      accentForeground: '210 40% 98%',
      muted: '346.8 13% 15%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '346.8 77.2% 49.8%',
    },
  },
  {
    name: 'yellow',
    label: '明亮黄色',
    colors: {
      primary: '47.9 95.8% 53.1%',
      primaryForeground: '26 83.3% 14.1%',
      secondary: '60 4.8% 95.9%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '60 4.8% 95.9%',
      accentForeground: '222.2 84% 4.9%',
      muted: '60 4.8% 95.9%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '47.9 95.8% 53.1%',
    },
    dark: {
      primary: '47.9 95.8% 53.1%',
      primaryForeground: '26 83.3% 14.1%',
      secondary: '47.9 13% 15%',
      secondaryForeground: '210 40% 98%',
      accent: '47.9 13% 15%',
      accentForeground: '210 40% 98%',
      muted: '47.9 13% 15%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '47.9 95.8% 53.1%',
    },
  },
  {
    name: 'violet',
    label: '神秘紫罗兰',
    colors: {
      primary: '262.1 83.3% 57.8%',
      primaryForeground: '210 40% 98%',
      secondary: '270 95.2% 98%',
      secondaryForeground: '222.2 84% 4.9%',
      accent: '270 95.2% 98%',
      accentForeground: '222.2 84% 4.9%',
      muted: '270 95.2% 98%',
      mutedForeground: '215.4 16.3% 46.9%',
      destructive: '0 84.2% 60.2%',
      destructiveForeground: '210 40% 98%',
      success: '142.1 76.2% 36.3%',
      successForeground: '210 40% 98%',
      warning: '32.6 94.6% 43.7%',
      warningForeground: '210 40% 98%',
      ring: '262.1 83.3% 57.8%',
    },
    dark: {
      primary: '262.1 83.3% 57.8%',
      primaryForeground: '210 40% 98%',
      secondary: '262.1 13% 15%',
      secondaryForeground: '210 40% 98%',
      accent: '262.1 13% 15%',
      accentForeground: '210 40% 98%',
      muted: '262.1 13% 15%',
      mutedForeground: '215 20.2% 65.1%',
      ring: '262.1 83.3% 57.8%',
    },
  },
];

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
