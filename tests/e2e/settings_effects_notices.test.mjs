// The notification switches, the statement controller and a failed import take effect and stay.
import { settingsEffects } from './settings_effects.mjs';

settingsEffects('notices');
