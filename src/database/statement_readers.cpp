// The statement languages by the kind that speaks them: a row per kind, apart from the kinds'
// registry (client_kinds.cpp) so that reading a statement needs none of the kinds' clients.
#include "database/statement_readers.hpp"

#include <exception>

#include "database/influxdb/statement_readers.hpp"
#include "database/iotdb/statement_reader.hpp"

namespace tessaline::database {
namespace {

using ReaderOf = const StatementReader* (*)(StatementLanguage language);
constexpr ReaderOf KIND_READERS[] = {influxdb::statement_reader, iotdb::statement_reader};

}  // namespace

const StatementReader& statement_reader(StatementLanguage language) {
  for (auto reader_of : KIND_READERS)
    if (const auto* reader = reader_of(language)) return *reader;
  // Every language is some kind's: a language without one is a fault of the table above.
  std::terminate();
}

}  // namespace tessaline::database
