// Appearance: theme mode, colour schemes, fonts and the style sheet.
import './styles/fonts.generated.css';
import './styles/globals.css';
export {
  COLOR_SCHEME_STORAGE_KEY,
  THEME_STORAGE_KEY,
  ThemeProvider,
  syncShellTheme,
  useTheme,
  type ResolvedTheme,
  type ThemeContextValue,
  type ThemeProviderProps,
} from './components/ThemeProvider';
export {
  COLOR_SCHEMES,
  applyColorScheme,
  colorSchemeOptions,
  findColorScheme,
  type ColorScheme,
  type ColorSchemeOption,
} from './utils/colorSchemes';
export {
  FONT_SIZES,
  CUSTOM_FONT_KEY_PREFIX,
  FONT_STYLE_ELEMENT_ID,
  applyFont,
  fontStyleText,
  getFontFamilyStack,
  getGridFontFamilyStack,
  getFontSize,
} from './utils/fonts';
export { useFontApplication } from './hooks/useFontApplication';
export { applyDefaultFontStacks } from './utils/fontStacks';
