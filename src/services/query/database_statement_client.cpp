/*
 * Forwards the statement paths' calls to a database client and builds completion suggestions. The
 * adapter class stays private to the file; callers get it from make_statement_client as a shared
 * pointer to StatementClient, and it adds no state beyond the client it holds. Suggestions take a
 * separate route: they ask the database client for its name listings directly and work without a
 * client too.
 */
#include "services/query/database_statement_client.hpp"

#include "database/client.hpp"
#include "services/query/statement_text.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::services::query {
namespace {

using database::StatementLanguage;

class DatabaseStatementClient final : public StatementClient {
 public:
  explicit DatabaseStatementClient(database::DatabaseClient client) : client_(std::move(client)) {}

  bool runs_insert_statements() const override { return client_.runs_insert_statements(); }

  StatementLanguage language_for(std::optional<StatementLanguage> requested) const override {
    return client_.language_for(requested);
  }

  utils::Result<database::QueryResult> execute_query(std::string_view statement,
                                                     const std::optional<std::string>& database,
                                                     StatementLanguage language) const override {
    // The view refers to the caller's string, so it is good only for the length of this call; an
    // absent database stays absent.
    return client_.execute_query(statement, database ? std::optional<std::string_view>(*database) : std::nullopt,
                                 language);
  }

  utils::Result<database::QueryResult> execute_query_streamed(std::string_view statement,
                                                              const std::optional<std::string>& database,
                                                              StatementLanguage language,
                                                              const database::FirstSeriesSink& sink) const override {
    // The client takes the sink before the language, the reverse of this interface's order.
    return client_.execute_query_streamed(
        statement, database ? std::optional<std::string_view>(*database) : std::nullopt, sink, language);
  }

  utils::Status write_line_protocol(std::string_view database, std::string_view lines) const override {
    return client_.write_line_protocol(database, lines);
  }

 private:
  database::DatabaseClient client_;
};

}  // namespace

std::shared_ptr<const StatementClient> make_statement_client(const database::DatabaseClient& client) {
  return std::make_shared<const DatabaseStatementClient>(client);
}

std::vector<std::string> query_suggestions(const database::DatabaseClient* client,
                                           const std::optional<std::string>& database, std::string_view partial) {
  // The partial text is upper-cased once, and the same form is used to match keywords, databases
  // and measurements.
  auto upper = utils::to_upper_text(partial);
  auto suggestions = keyword_suggestions(upper);
  if (client != nullptr) {
    if (auto databases = client->get_databases()) append_matching_names(suggestions, *databases, upper);
    if (database) {
      if (auto measurements = client->get_measurements(*database))
        append_matching_names(suggestions, *measurements, upper);
    }
  }
  // The cut falls at the end, so keywords win over names: 12 keywords and 15 names leave 8 names.
  if (suggestions.size() > MAX_SUGGESTIONS) suggestions.resize(MAX_SUGGESTIONS);
  return suggestions;
}

}  // namespace tessaline::services::query
