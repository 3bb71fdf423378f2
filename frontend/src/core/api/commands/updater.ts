// Updates and release notes.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { Nothing, Untyped } from '../types';

export interface UpdaterCommands {
  check_for_app_updates: Untyped;
  download_and_install_update: Untyped;
  download_update: Untyped;
  get_updater_settings: Untyped;
  install_update: Nothing;
  install_update_and_exit: Nothing;
  is_builtin_update_supported: Untyped;
  list_release_notes_files: Untyped;
  read_release_notes_file: Untyped;
  skip_version: Nothing;
  update_updater_settings: Nothing;
}
