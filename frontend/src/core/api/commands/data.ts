// Data import, export and writes.
// "Untyped" and "Nothing" entries get their argument and answer types from the area that first calls them.
import type { DataWriteAnswer, ImportAnswer } from '../records';
import type { InvokeArgs, Untyped } from '../types';

export interface DataCommands {
  estimate_export_size: Untyped;
  export_query_data: Untyped;
  export_table_data: Untyped;
  get_export_formats: Untyped;
  import_data: { args: InvokeArgs; result: ImportAnswer };
  preview_data_conversion: Untyped;
  validate_data_format: Untyped;
  write_data: { args: InvokeArgs; result: DataWriteAnswer };
  write_data_points: Untyped;
}
