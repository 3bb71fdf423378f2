/*
 * Decides whether a statement may run, classifies it, and turns INSERT commands into line
 * protocol. Validation trims the text, limits its length, lexes it for its dialect, splits it into
 * statements and checks those against the user's switches, then against rules that hold whatever
 * the switches say. The stricter check for exports and estimates runs that validation first and
 * then admits only reads. INSERT texts take another path: they are split into commands, each is
 * checked and stripped of its keyword, and the lines are joined. Decisions rest on tokens, not on
 * raw text search, so the checks and the redaction share one lexer entry.
 */
#include "services/query/statement_guard.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "database/statement_readers.hpp"
#include "services/data_write/line_protocol.hpp"
#include "utils/error.hpp"
#include "utils/logger.hpp"
#include "utils/unicode_text.hpp"

namespace tessaline::services::query {

// The guard's records keep the target they always had.
constexpr std::string_view LOG_TARGET = "Tessaline::utils::validation";

using database::iequals_ascii;
using database::StatementToken;
using database::StatementTokens;
using utils::count_characters;
using utils::trim_white_space;

namespace {

// Counted in characters after trimming, not in bytes: a text of 10000 Chinese characters passes
// and one of 10001 does not.
constexpr std::size_t MAX_STATEMENT_CHARACTERS = 10000;

// This text and the three after it are sent as they stand. The two further down contain a `{}` for
// the statement's words and go through fmt::format at run time, so a literal brace added there
// must be doubled.
constexpr std::string_view DELETE_REFUSAL =
    "DELETE语句已被禁用\n\n原因：为了保护数据安全，DELETE操作默认被禁用。\n\n解决方法：\n1. "
    "打开工具栏「安全设置」或应用设置（右上角齿轮图标）\n2. 进入「查询设置」标签\n3. "
    "在「语句权限控制」区域启用「允许DELETE语句」\n4. 保存设置后重新执行查询";
constexpr std::string_view DROP_REFUSAL =
    "DROP语句已被禁用\n\n原因：为了保护数据安全，DROP操作默认被禁用。\n\n解决方法：\n1. "
    "打开工具栏「安全设置」或应用设置（右上角齿轮图标）\n2. 进入「查询设置」标签\n3. "
    "在「语句权限控制」区域启用「允许DROP语句」\n4. 保存设置后重新执行查询";
constexpr std::string_view DROP_DATABASE_REFUSAL =
    "DROP DATABASE 是特别危险的操作，已被禁用\n\n原因：此操作将永久删除整个数据库及其所有数据。\n\n解决方法：\n1. "
    "打开工具栏「安全设置」或应用设置\n2. 启用「允许危险操作」选项\n3. "
    "保存设置后重新执行查询\n\n⚠️ "
    "警告：启用此选项后，请务必谨慎操作！";
constexpr std::string_view DROP_MEASUREMENT_REFUSAL =
    "DROP MEASUREMENT 是特别危险的操作，已被禁用\n\n原因：此操作将永久删除整个测量（表）及其所有数据。\n\n解决方法："
    "\n1. 打开工具栏「安全设置」或应用设置\n2. 启用「允许危险操作」选项\n3. "
    "保存设置后重新执行查询\n\n⚠️ "
    "警告：启用此选项后，请务必谨慎操作！";

//! A statement that deletes or locks data without a DROP or DELETE: the name is what the user
//! typed ("SET TTL").
constexpr std::string_view DANGEROUS_REFUSAL =
    "{} 是特别危险的操作，已被禁用\n\n原因：此操作会删除数据或锁住数据。\n\n"
    "解决方法：\n1. 打开工具栏「安全设置」或应用设置\n2. 启用「允许危险操作」选项\n3. "
    "保存设置后重新执行查询\n\n⚠️ "
    "警告：启用此选项后，请务必谨慎操作！";
//! A statement that is neither a known read nor a known write (a typo among them).
constexpr std::string_view UNKNOWN_REFUSAL =
    "无法确定 {} 只读取或写入数据，已按危险操作禁用\n\n原因：不认识的语句可能删除或锁住数据。\n\n"
    "解决方法：\n1. 检查语句是否拼写正确\n2. "
    "确需执行时，打开工具栏「安全设置」或应用设置，启用「允许危险操作」选项\n3. "
    "保存设置后重新执行查询";

// `name` is compared with the token; `unsupported` and `replacement` end in an open parenthesis,
// to which the error's arguments add the closing one, so "AVG(" is reported as "AVG()".
struct FunctionHint {
  std::string_view name;
  std::string_view unsupported;
  std::string_view replacement;
  std::string_view explanation;
};
constexpr std::array<FunctionHint, 4> FUNCTION_HINTS{{
    {"AVG", "AVG(", "MEAN(", "AVG() 函数在 InfluxQL 中不支持，请使用 MEAN() 代替"},
    {"AVERAGE", "AVERAGE(", "MEAN(", "AVERAGE() 函数在 InfluxQL 中不支持，请使用 MEAN() 代替"},
    {"STDEV", "STDEV(", "STDDEV(", "STDEV() 函数在 InfluxQL 中不支持，请使用 STDDEV() 代替"},
    {"VAR", "VAR(", "VARIANCE(", "VAR() 函数在 InfluxQL 中不支持，请使用 VARIANCE() 代替"},
}};

// Written with the parenthesis because detect_sql_type adds one to the upper-cased name before
// looking it up; an entry without it would not match.
constexpr std::array<std::string_view, 19> AGGREGATE_CALLS{
    "COUNT(",    "SUM(",      "MEAN(",  "MAX(",  "MIN(",        "STDDEV(", "VARIANCE(", "MEDIAN(", "MODE(", "SPREAD(",
    "INTEGRAL(", "DISTINCT(", "FIRST(", "LAST(", "PERCENTILE(", "SAMPLE(", "TOP(",      "BOTTOM(", "AVG("};

// Bytes from 0x80 up count as word bytes, so a multi-byte UTF-8 character directly after a keyword
// makes it part of a longer word. The cast matters where char is signed: such bytes would
// otherwise be negative and fail the comparison.
bool is_word_byte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '_' ||
         c == '$' || byte >= 0x80;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_keyword(const StatementToken& token, std::string_view keyword) { return token.is_word(keyword); }

//! The n-th word of a statement (keywords come first in every statement the guard looks at).
bool word_at_is(const StatementTokens& statement, std::size_t index, std::string_view keyword) {
  // An index past the end is simply no match, so callers may ask for the second word of a one-word
  // statement.
  return index < statement.size() && is_keyword(statement[index], keyword);
}

//! The first words of a statement that reads or writes; everything else is held as dangerous.
constexpr std::array<std::string_view, 22> KNOWN_FIRST_WORDS{
    "SELECT", "SHOW", "EXPLAIN", "DESCRIBE", "DESC",   "WITH", "COUNT", "LIST",  "INSERT", "DELETE", "UPDATE",
    "CREATE", "DROP", "ALTER",   "GRANT",    "REVOKE", "SET",  "UNSET", "FLUSH", "LOAD",   "USE",    "DEACTIVATE"};

// Upper-cases up to `count` leading words and stops at the first token that is not a word. "selec
// * from cpu" with a count of 2 gives "SELEC", as the star ends the run.
std::string upper_words(const StatementTokens& statement, std::size_t count) {
  std::string words;
  for (std::size_t index = 0; index < statement.size() && index < count; ++index) {
    if (statement[index].kind != StatementToken::Kind::Word) break;
    if (!words.empty()) words.push_back(' ');
    words += utils::to_upper_text(statement[index].text);
  }
  return words;
}

// Looks through the whole statement, for clauses whose position varies, such as DURATION or TTL.
bool has_word(const StatementTokens& statement, std::string_view keyword) {
  return std::ranges::any_of(statement, [&](const auto& token) { return is_keyword(token, keyword); });
}

//! What makes a statement dangerous, as the refusal names it; none for one that only reads or writes.
//! A shorter retention cannot be told from a longer one without the server, so every change of a
//! policy's duration counts.
struct Held {
  std::string name;
  bool unknown = false;  //!< neither a known read nor a known write
};

// Needs a statement with at least one token. SET, UNSET, DEACTIVATE and ALTER are decided by their
// further words; the rest by the first word alone. DROP and DELETE count as known here because
// check_statements has switches of their own for them.
std::optional<Held> dangerous_statement(const StatementTokens& statement) {
  const auto& first = statement.front();
  // A statement that opens with something other than a word, such as a parenthesis, cannot be
  // recognised and is held as unknown.
  if (first.kind != StatementToken::Kind::Word) return Held{std::string(first.text), true};
  if (word_at_is(statement, 0, "SET")) {
    if (word_at_is(statement, 1, "TTL")) return Held{"SET TTL"};
    // Only a change that names RUNNING passes, so "SET SYSTEM TO READONLY" is held and "SET SYSTEM
    // TO RUNNING" is not.
    if (word_at_is(statement, 1, "SYSTEM"))
      return has_word(statement, "RUNNING") ? std::nullopt : std::optional<Held>(Held{"SET SYSTEM"});
    // Creating a storage group, mounting a template and a password are writes; other settings are not known.
    for (std::string_view known : {"STORAGE", "DATABASE", "SCHEMA", "DEVICE", "PASSWORD"})
      if (word_at_is(statement, 1, known)) return std::nullopt;
    return Held{upper_words(statement, 2), true};
  }
  // Both are held whatever follows; the count only shapes the name shown: "UNSET TTL" takes two
  // words, "DEACTIVATE SCHEMA TEMPLATE" three.
  if (word_at_is(statement, 0, "UNSET") || word_at_is(statement, 0, "DEACTIVATE"))
    return Held{upper_words(statement, word_at_is(statement, 1, "TTL") ? 2 : 3)};
  if (word_at_is(statement, 0, "ALTER")) {
    // A policy altered without DURATION, for example only made the default, falls through and
    // passes unless it mentions TTL.
    if (word_at_is(statement, 1, "RETENTION") && has_word(statement, "DURATION"))
      return Held{"ALTER RETENTION POLICY ... DURATION"};
    // "ALTER TABLE t SET TTL=1000" is named "ALTER TABLE ... TTL" in the refusal. An ALTER without
    // TTL is an ordinary write.
    if (has_word(statement, "TTL")) return Held{upper_words(statement, 2) + " ... TTL"};
    return std::nullopt;
  }
  auto word = utils::to_upper_text(first.text);
  // A misspelt "SELEC name FROM cpu" ends here and is reported as "SELEC NAME", marked unknown so
  // that the refusal suggests checking the spelling first.
  if (std::ranges::find(KNOWN_FIRST_WORDS, std::string_view(word)) == KNOWN_FIRST_WORDS.end())
    return Held{upper_words(statement, 2), true};
  return std::nullopt;
}

// The order of the checks decides which refusal the user sees: the DELETE and DROP switches come
// first, then the dangerous operations, then the fixed patterns, and last the function hints,
// which are help with wrong input rather than a permission.
utils::Status check_statements(const std::vector<StatementTokens>& statements,
                               const std::optional<StatementSwitches>& switches, StatementDialect dialect) {
  // Without switches the permission checks are skipped, but the fixed patterns and the hints below
  // still apply.
  if (switches && !statements.empty()) {
    const auto& first = statements.front();
    // Only the first statement is asked about DELETE and DROP here; one that comes later is
    // refused by the pattern loop below, whatever the switches say.
    if (!switches->allow_delete_statements && word_at_is(first, 0, "DELETE"))
      return std::unexpected(
          utils::Error(std::string(DELETE_REFUSAL), utils::ErrorKind::Refused).with_key("delete_statement_off"));
    if (!switches->allow_drop_statements && word_at_is(first, 0, "DROP"))
      return std::unexpected(
          utils::Error(std::string(DROP_REFUSAL), utils::ErrorKind::Refused).with_key("drop_statement_off"));
    // DROP DATABASE and DROP MEASUREMENT need both switches: with DROP off the check above has
    // already answered, with DROP on and dangerous operations off these two are still refused,
    // each with its own text.
    if (!switches->allow_dangerous_operations && switches->allow_drop_statements && word_at_is(first, 0, "DROP")) {
      if (word_at_is(first, 1, "DATABASE"))
        return std::unexpected(utils::Error(std::string(DROP_DATABASE_REFUSAL), utils::ErrorKind::Refused)
                                   .with_key("drop_database_dangerous"));
      if (word_at_is(first, 1, "MEASUREMENT"))
        return std::unexpected(utils::Error(std::string(DROP_MEASUREMENT_REFUSAL), utils::ErrorKind::Refused)
                                   .with_key("drop_measurement_dangerous"));
    }
    // A Flux script only reads or writes; its writes are the exports' business.
    if (!switches->allow_dangerous_operations && dialect != StatementDialect::Flux) {
      // Goes through every statement, so a "SET TTL" chained after a SELECT is held as well.
      for (const auto& statement : statements) {
        // dangerous_statement reads the first token without checking that there is one.
        if (statement.empty()) continue;
        if (auto held = dangerous_statement(statement))
          return std::unexpected(
              utils::Error(fmt::format(fmt::runtime(held->unknown ? UNKNOWN_REFUSAL : DANGEROUS_REFUSAL), held->name),
                           utils::ErrorKind::Refused)
                  .with_key(held->unknown ? "unknown_statement_off" : "dangerous_operation_off", {held->name}));
      }
    }
  }
  // Whatever the switches say: TRUNCATE, and DROP or DELETE chained after another statement.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> PATTERNS{{
      {"TRUNCATE", "TRUNCATE"},
      {"DROP", "; DROP"},
      {"DELETE", "; DELETE"},
  }};
  // TRUNCATE is looked for from the first statement on, DROP and DELETE from the second, as a
  // leading one is the switches' matter. "SELECT 1; DROP x" is therefore refused as "; DROP" even
  // with DROP allowed. TRUNCATE is no known first word, so this loop is what stops it where the
  // check for dangerous operations did not run.
  for (const auto& [keyword, pattern] : PATTERNS) {
    for (std::size_t index = keyword == "TRUNCATE" ? 0 : 1; index < statements.size(); ++index)
      if (word_at_is(statements[index], 0, keyword))
        return std::unexpected(
            utils::Error(fmt::format("查询包含潜在危险的操作: {}", pattern), utils::ErrorKind::Refused)
                .with_key("dangerous_statement", {std::string(pattern)}));
  }
  // The hints name functions InfluxQL lacks; AVG is ordinary in other dialects.
  if (dialect != StatementDialect::InfluxQL) return {};
  for (const auto& hint : FUNCTION_HINTS) {
    for (const auto& statement : statements) {
      if (!word_at_is(statement, 0, "SELECT")) continue;
      // `index + 1 < size` keeps a following token within reach, and cannot wrap for an empty
      // statement as `size - 1` would.
      for (std::size_t index = 0; index + 1 < statement.size(); ++index) {
        const auto& name = statement[index];
        // Whether the two tokens touch is told by comparing addresses, which relies on both texts
        // being views into the same statement. "AVG(v)" is caught, "AVG (v)" is not.
        const auto& next = statement[index + 1];
        // The parenthesis directly after the name, as the call is written.
        if (is_keyword(name, hint.name) && next.text == "(" && name.text.data() + name.text.size() == next.text.data())
          return std::unexpected(utils::Error(fmt::format("{}。\n建议修改：将 {} 替换为 {}", hint.explanation,
                                                          hint.unsupported, hint.replacement),
                                              utils::ErrorKind::InvalidInput)
                                     .with_key("function_not_in_influxql", {fmt::format("{})", hint.unsupported),
                                                                            fmt::format("{})", hint.replacement)}));
      }
    }
  }
  return {};
}

// Returns views into `text`, which must outlive them. Runs of blanks produce no empty words: "cpu
// v=1" gives "cpu" and "v=1".
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t position = 0;
  while (position < text.size()) {
    while (position < text.size() && is_ascii_space(text[position])) ++position;
    auto start = position;
    while (position < text.size() && !is_ascii_space(text[position])) ++position;
    if (position > start) words.push_back(text.substr(start, position - start));
  }
  return words;
}

//! Whether an INSERT keyword (any letter case) starts at `position`, followed by no word byte.
bool insert_keyword_at(std::string_view text, std::size_t position) {
  constexpr std::string_view KEYWORD = "INSERT";
  // Must come first, since callers pass positions up to the end of the text. The test after the
  // keyword then turns away longer words: "INSERTED" is no keyword, "INSERT" at the very end is.
  if (position + KEYWORD.size() > text.size()) return false;
  if (!iequals_ascii(text.substr(position, KEYWORD.size()), KEYWORD)) return false;
  return position + KEYWORD.size() == text.size() || !is_word_byte(text[position + KEYWORD.size()]);
}

//! The INSERT commands of a text. A command ends at ";" or at a line break that the next INSERT
//! keyword follows, both only outside the string values of its line protocol, as the servers read
//! them; a line break followed by anything else continues the command's line protocol.
std::vector<std::string_view> split_insert_commands(std::string_view text) {
  std::vector<std::string_view> commands;
  std::size_t command_start = 0;
  // Blank pieces are dropped, so a doubled or trailing ";" adds no command.
  auto finish = [&](std::size_t end) {
    auto command = trim_white_space(text.substr(command_start, end - command_start));
    if (!command.empty()) commands.push_back(command);
  };
  // The keyword and the blanks after it belong to no line of the line protocol.
  auto skip_keyword = [&](std::size_t position) {
    while (position < text.size() && is_ascii_space(text[position])) ++position;
    if (insert_keyword_at(text, position)) {
      // Six is the length of INSERT. After it only spaces and tabs are skipped; a line break is
      // left for the line scan.
      position += 6;
      while (position < text.size() && (text[position] == ' ' || text[position] == '\t')) ++position;
    }
    return position;
  };
  // The scan starts behind the keyword, but `command_start` stays in front of it, because
  // validate_line_protocol expects each command to begin with INSERT.
  std::size_t position = skip_keyword(0);
  while (position < text.size()) {
    position = data_write::line_protocol_line_end(text, position, true, ";");
    if (position >= text.size()) break;
    // Looks past blank lines and indentation for the next keyword without moving `position`, as
    // the line break may turn out to belong to the current command.
    std::size_t next = position + 1;
    while (next < text.size() && is_ascii_space(text[next])) ++next;
    // "INSERT cpu v=1", a line break and "INSERT mem v=2" make two commands. With "cpu v=2" on the
    // second line instead, there is one command of two lines.
    if (text[position] == ';' || insert_keyword_at(text, next)) {
      finish(position);
      command_start = position + 1;
      position = skip_keyword(position + 1);
    } else {
      // Steps over the line break so that the next scan starts on the following line; without it
      // the loop would find the same break again.
      ++position;
    }
  }
  // The last command has no terminator of its own and is taken up to the end of the text.
  finish(text.size());
  return commands;
}

}  // namespace

std::string_view sql_type_name(SqlType type) {
  // Indexed by the enum's value, so the order must follow SqlType and a new type needs its name at
  // the same place.
  constexpr std::array<std::string_view, 14> NAMES{
      "SELECT", "SELECT_GROUP", "SELECT_AGGREGATE", "INSERT", "DELETE", "UPDATE", "CREATE", "DROP",
      "ALTER",  "SHOW",         "EXPLAIN",          "GRANT",  "REVOKE", "UNKNOWN"};
  return NAMES[static_cast<std::size_t>(type)];
}

// The one place where a dialect is matched to a lexer language; validation, classification and
// redaction go through it and so see the same tokens.
database::StatementTokens lex_statement(std::string_view text, StatementDialect dialect) {
  using database::StatementLanguage;
  auto language = StatementLanguage::InfluxQL;
  switch (dialect) {
    case StatementDialect::InfluxQL:
      break;
    case StatementDialect::Flux:
      language = StatementLanguage::Flux;
      break;
    case StatementDialect::Sql:
      language = StatementLanguage::SQL;
      break;
    case StatementDialect::IoTDB:
      language = StatementLanguage::IoTDBSql;
      break;
  }
  return database::statement_reader(language).tokens(text);
}

SqlType detect_sql_type(std::string_view statement, StatementDialect dialect) {
  // Trimmed first: the lexer takes only ASCII blanks for white space.
  auto tokens = lex_statement(trim_white_space(statement), dialect);
  // Leading comments are passed over, so a SELECT after a comment is still a SELECT. A text with
  // nothing but comments, or one that opens with another kind of token, is Unknown.
  auto first =
      std::ranges::find_if(tokens, [](const auto& token) { return token.kind != StatementToken::Kind::Comment; });
  if (first == tokens.end() || first->kind != StatementToken::Kind::Word) return SqlType::Unknown;
  auto word = utils::to_upper_text(first->text);
  std::string_view upper = word;
  if (upper.starts_with("SELECT")) {
    // Within the first statement: a call is the name with its parenthesis directly after it.
    bool grouped = false;
    // Stops at the first separator, so an aggregate in a second statement does not count. An
    // aggregate call returns at once and outranks grouping: "SELECT MEAN(v) FROM cpu GROUP BY
    // host" is SelectAggregate, while the same with plain "v" is SelectGroup.
    for (auto token = first; token != tokens.end() && token->kind != StatementToken::Kind::Separator; ++token) {
      if (token->kind != StatementToken::Kind::Word) continue;
      // Comments between the words are skipped so that GROUP and BY are still seen as neighbours.
      // The address test below is stricter: a comment between a name and its parenthesis means no
      // call.
      auto next = std::next(token);
      while (next != tokens.end() && next->kind == StatementToken::Kind::Comment) ++next;
      if (next == tokens.end()) break;
      if (next->text == "(" && token->text.data() + token->text.size() == next->text.data()) {
        auto name = utils::to_upper_text(token->text) + "(";
        if (std::ranges::find(AGGREGATE_CALLS, std::string_view(name)) != AGGREGATE_CALLS.end())
          return SqlType::SelectAggregate;
      }
      if (token->is_word("GROUP") && next->is_word("BY")) grouped = true;
    }
    return grouped ? SqlType::SelectGroup : SqlType::Select;
  }
  // SELECT is missing because it was handled above. First words without an entry, such as DESCRIBE
  // or USE, end as Unknown; this only classifies and refuses nothing.
  constexpr std::array<std::pair<std::string_view, SqlType>, 10> PREFIXES{{
      {"INSERT", SqlType::Insert},
      {"DELETE", SqlType::Delete},
      {"UPDATE", SqlType::Update},
      {"CREATE", SqlType::Create},
      {"DROP", SqlType::Drop},
      {"ALTER", SqlType::Alter},
      {"SHOW", SqlType::Show},
      {"EXPLAIN", SqlType::Explain},
      {"GRANT", SqlType::Grant},
      {"REVOKE", SqlType::Revoke},
  }};
  for (const auto& [prefix, type] : PREFIXES)
    if (upper.starts_with(prefix)) return type;
  return SqlType::Unknown;
}

// The checks for empty and overlong text come before lexing, so the lexer is not run on a text
// that is refused anyway. The trimmed text is what gets measured and lexed.
utils::Status validate_query_safety(std::string_view statement, const std::optional<StatementSwitches>& switches,
                                    StatementDialect dialect) {
  TESSALINE_LOG_DEBUG("验证查询语句");
  auto trimmed = trim_white_space(statement);
  if (trimmed.empty())
    return std::unexpected(utils::Error::invalid_input("查询语句不能为空").with_key("statement_empty"));
  if (count_characters(trimmed) > MAX_STATEMENT_CHARACTERS)
    return std::unexpected(
        utils::Error::invalid_input(fmt::format("查询语句长度不能超过 {} 个字符", MAX_STATEMENT_CHARACTERS))
            .with_key("statement_too_long", {std::to_string(MAX_STATEMENT_CHARACTERS)}));
  TESSALINE_RETURN_IF_ERROR(
      check_statements(database::split_statements(lex_statement(trimmed, dialect)), switches, dialect));
  TESSALINE_LOG_DEBUG("查询语句验证通过");
  return {};
}

namespace {

// Flux packages whose functions send data out of the server or write it elsewhere.
constexpr std::array<std::string_view, 10> SENDING_FLUX_PACKAGES{"http",
                                                                 "experimental/http",
                                                                 "experimental/http/requests",
                                                                 "experimental/mqtt",
                                                                 "experimental/influxdb",
                                                                 "influxdata/influxdb/monitor",
                                                                 "slack",
                                                                 "pagerduty",
                                                                 "kafka",
                                                                 "mqtt"};

//! The first two words of a statement as they were written, for the refusal ("DROP DATABASE").
std::string statement_words(const StatementTokens& statement) {
  // Unlike upper_words this keeps the user's letter case. When the statement does not open with a
  // word, its first token is shown instead, so the message is not left blank.
  std::string words;
  for (std::size_t index = 0; index < statement.size() && index < 2; ++index) {
    if (statement[index].kind != StatementToken::Kind::Word) break;
    if (!words.empty()) words.push_back(' ');
    words += statement[index].text;
  }
  return words.empty() ? std::string(statement.front().text) : words;
}

utils::Status check_reads(const std::vector<StatementTokens>& statements) {
  for (const auto& statement : statements) {
    const auto& first = statement.front();
    const bool select = first.is_word("SELECT");
    // An allow list: a statement opening with anything but SELECT or SHOW is refused, even one the
    // switches would permit, such as an INSERT.
    if (!select && !first.is_word("SHOW"))
      return std::unexpected(
          utils::Error(fmt::format("导出只运行读取数据的语句 (SELECT 或 SHOW)，不运行: {}", statement_words(statement)),
                       utils::ErrorKind::Refused)
              .with_key("export_reads_only", {statement_words(statement)}));
    // In InfluxQL a SELECT with INTO writes its result to a measurement, so the first word alone
    // does not prove a read.
    if (select && std::ranges::any_of(statement, [](const auto& token) { return token.is_word("INTO"); }))
      return std::unexpected(
          utils::Error(std::string("导出只运行读取数据的语句 (SELECT 或 SHOW)，不运行: SELECT ... INTO"),
                       utils::ErrorKind::Refused)
              .with_key("export_reads_only", {"SELECT ... INTO"}));
  }
  return {};
}

//! A Flux script's writes and sends: the names to() and wideTo() anywhere but as a key (a name
//! bound to them could be called later), and imports of the packages that send.
utils::Status check_flux_reads(const StatementTokens& tokens) {
  // Comments are left out so that neighbouring entries are neighbours in the code: a comment
  // between a key and its colon does not hide the colon. The pointers refer into `tokens`, which
  // outlives them here.
  std::vector<const StatementToken*> code;
  for (const auto& token : tokens)
    if (token.kind != StatementToken::Kind::Comment) code.push_back(&token);
  for (std::size_t index = 0; index < code.size(); ++index) {
    const auto& token = *code[index];
    if (token.kind != StatementToken::Kind::Word) continue;
    const bool key = index + 1 < code.size() && code[index + 1]->text == ":";
    // Compared with the letter case as written, since Flux names are case-sensitive. `{to: 1}`
    // passes because a colon follows; `f = to` is refused though nothing is called yet.
    if ((token.text == "to" || token.text == "wideTo") && !key)
      return std::unexpected(utils::Error(fmt::format("导出只运行读取数据的 Flux 查询，不运行: {}()", token.text),
                                          utils::ErrorKind::Refused)
                                 .with_key("export_flux_reads_only", {fmt::format("{}()", token.text)}));
    if (token.text != "import") continue;
    std::size_t path = index + 1;
    if (path < code.size() && code[path]->kind == StatementToken::Kind::Word) ++path;  // an alias
    // Without a string after it, the word is not an import with a path, so the scan goes on with
    // the next token.
    if (path >= code.size() || code[path]->kind != StatementToken::Kind::String) continue;
    auto name = code[path]->text;
    // Takes off the quotes, so `"slack"` becomes `slack` as the list has it. The length test keeps
    // the subtraction from wrapping on a single character.
    if (name.size() >= 2) name = name.substr(1, name.size() - 2);
    // Everything below "contrib/" is refused by its prefix; the other packages must match a listed
    // path in full, so "experimental/http" does not cover further paths beneath it.
    if (name.starts_with("contrib/") || std::ranges::find(SENDING_FLUX_PACKAGES, name) != SENDING_FLUX_PACKAGES.end())
      return std::unexpected(utils::Error(fmt::format("导出只运行读取数据的 Flux 查询，不运行: import \"{}\"", name),
                                          utils::ErrorKind::Refused)
                                 .with_key("export_flux_reads_only", {fmt::format("import \"{}\"", name)}));
  }
  return {};
}

}  // namespace

utils::Status validate_read_statement(std::string_view statement, const std::optional<StatementSwitches>& switches,
                                      StatementDialect dialect, bool single) {
  // Runs first, so the user's switches and the fixed rules apply to reads too, and an empty text
  // has been answered before the tokens are examined.
  TESSALINE_RETURN_IF_ERROR(validate_query_safety(statement, switches, dialect));
  auto trimmed = trim_white_space(statement);
  auto tokens = lex_statement(trimmed, dialect);
  // Flux leaves here: it is judged as one script by its names and imports, and `single` has no
  // effect on it.
  if (dialect == StatementDialect::Flux) return check_flux_reads(tokens);
  auto statements = database::split_statements(tokens);
  // Counts statements after splitting, so a ";" inside a string value does not count as a second
  // one.
  if (single && statements.size() > 1)
    return std::unexpected(
        utils::Error::invalid_input(fmt::format("只能预估一条语句，这段文本有 {} 条", statements.size()))
            .with_key("estimate_one_statement", {std::to_string(statements.size())}));
  return check_reads(statements);
}

utils::Result<std::string> validate_line_protocol(std::string_view statement) {
  auto trimmed = trim_white_space(statement);
  auto keyword = trimmed.substr(0, 6);
  // substr shortens itself for a brief text, so taking the keyword first is harmless; the length
  // test then refuses what is too short to hold it.
  if (trimmed.size() < 6 || (keyword != "INSERT" && keyword != "insert"))
    return std::unexpected(utils::Error::invalid_input(fmt::format("无法解析INSERT语句: {}", trimmed))
                               .with_key("insert_unreadable", {std::string(trimmed)}));
  auto rest = trim_white_space(trimmed.substr(6));
  if (rest.empty())
    return std::unexpected(utils::Error::invalid_input("Line Protocol内容不能为空").with_key("insert_no_lines"));
  // The words serve only the checks. In "cpu,host=a v=1" the first holds the measurement with its
  // tags and the second the fields; "cpu,host=a" alone has no fields and is refused, and so is
  // "cpu v" for want of a "=".
  auto words = split_words(rest);
  if (words.size() < 2)
    return std::unexpected(
        utils::Error::invalid_input("Line Protocol格式错误：至少需要测量名和字段").with_key("insert_no_field"));
  if (words[1].find('=') == std::string_view::npos)
    return std::unexpected(
        utils::Error::invalid_input("字段格式错误：必须包含键值对").with_key("insert_field_no_pair"));
  // Returns the text after the keyword as it was written, with its inner spacing and further
  // lines, not the words joined again.
  return std::string(rest);
}

utils::Result<LineProtocol> convert_insert_statement(std::string_view statement) {
  // Logged through the redaction, here and after the conversion, because the statement's text
  // would otherwise go to the log as typed.
  TESSALINE_LOG_DEBUG("解析INSERT语句: {}", redact_statement_secrets(statement));
  LineProtocol converted;
  std::size_t commands = 0;
  for (auto command : split_insert_commands(trim_white_space(statement))) {
    // The first command that fails ends the conversion with its reason, so no partial result is
    // returned for the commands before it.
    TESSALINE_ASSIGN_OR_RETURN(auto line, validate_line_protocol(command));
    // The break goes before each command but the first: "INSERT cpu v=1; INSERT mem v=2" becomes
    // "cpu v=1" and "mem v=2" on two lines, with no empty line at the end.
    if (commands++ > 0) converted.lines.push_back('\n');
    converted.lines += line;
  }
  // Counted from the joined lines rather than from `commands`, as one command may carry several
  // lines.
  converted.points = data_write::count_points(converted.lines);
  TESSALINE_LOG_DEBUG("INSERT语句转换为Line Protocol ({} 行): {}", commands, redact_statement_secrets(converted.lines));
  return converted;
}

utils::Result<std::string> convert_insert_to_line_protocol(std::string_view statement) {
  TESSALINE_ASSIGN_OR_RETURN(auto converted, convert_insert_statement(statement));
  // The explicit move is needed: a member of a local object is copied on return otherwise.
  return std::move(converted.lines);
}

database::RedactedStatement redact_statement(std::string_view statement, StatementDialect dialect) {
  // The redactor gets the same untrimmed text that was lexed, so that tokens and text correspond
  // and the blanks around the statement are kept out of neither.
  return database::redact_statement_tokens(statement, lex_statement(statement, dialect));
}

std::string redact_statement_secrets(std::string_view statement, StatementDialect dialect) {
  return redact_statement(statement, dialect).text;
}

}  // namespace tessaline::services::query
