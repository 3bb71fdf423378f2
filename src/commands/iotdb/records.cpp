/*
 * Maps each TemplateInfo member to a field name for the record codec. The codec is a
 * function-local static, so it is built once, on first use.
 */
#include "commands/iotdb/records.hpp"

#include "utils/record_fields.hpp"

namespace tessaline::commands::iotdb {

TESSALINE_RECORD(TemplateInfo) {
  using R = TemplateInfo;
  static const utils::RecordCodec codec{
      "TemplateInfo",
      utils::field<&R::name>("name"),
      utils::field<&R::measurements>("measurements"),
      utils::field<&R::data_types>("data_types"),
      utils::field<&R::encodings>("encodings"),
      utils::field<&R::compressions>("compressions"),
  };
  return codec;
}

}  // namespace tessaline::commands::iotdb
