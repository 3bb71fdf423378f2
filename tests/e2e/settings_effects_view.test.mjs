// The density, the font size and family, and the log level take effect and stay.
import { settingsEffects } from './settings_effects.mjs';

settingsEffects('view');
