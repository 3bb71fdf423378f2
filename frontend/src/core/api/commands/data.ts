// Data import, export and writes.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { Nothing, Untyped } from '../types';

export interface DataCommands {
  estimate_export_size: Untyped;
  export_query_data: Untyped;
  export_table_data: Untyped;
  get_export_formats: Untyped;
  import_data: Nothing;
  preview_data_conversion: Untyped;
  validate_data_format: Untyped;
  write_data: Untyped;
  write_data_points: Untyped;
}
