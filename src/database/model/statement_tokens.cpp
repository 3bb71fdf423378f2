#include "database/model/statement_tokens.hpp"

#include <algorithm>

#include "database/model/statement_lexer.hpp"

namespace tessaline::database {
namespace {

using Kind = StatementToken::Kind;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

//! The text between a quoted token's quotes (an unterminated one has only its opening quote).
std::string inner_text(const StatementToken& token) {
  auto text = token.text;
  if (text.empty()) return {};
  text.remove_prefix(1);
  if (!token.unterminated && !text.empty()) text.remove_suffix(1);
  return std::string(text);
}

bool is_literal(const StatementToken& token) {
  return token.kind == Kind::Word || token.kind == Kind::Number || token.kind == Kind::String ||
         token.kind == Kind::QuotedIdentifier || token.kind == Kind::Regex;
}

//! What a redacted literal is written as: its own quotes around ***.
std::string masked(const StatementToken& token) {
  if (token.kind == Kind::String || token.kind == Kind::QuotedIdentifier || token.kind == Kind::Regex) {
    char quote = token.text.front();
    char closing = quote;
    return std::string(1, quote) + "***" + std::string(1, closing);
  }
  return "***";
}

//! The literal tokens of one statement that hold a password.
void mark_secrets(const std::vector<const StatementToken*>& statement, std::vector<const StatementToken*>& marked) {
  auto word_at = [&](std::size_t index, std::string_view keyword) {
    return index < statement.size() && statement[index]->is_word(keyword);
  };
  bool user_statement = (word_at(0, "CREATE") || word_at(0, "ALTER")) && word_at(1, "USER");
  bool has_password = std::ranges::any_of(statement, [](const auto* token) { return token->is_word("PASSWORD"); });
  if (!user_statement && !has_password) return;
  auto mark = [&](std::size_t index) {
    if (index < statement.size() && is_literal(*statement[index])) marked.push_back(statement[index]);
  };
  for (std::size_t index = 0; index < statement.size(); ++index) {
    const auto& token = *statement[index];
    if (token.kind == Kind::String) marked.push_back(&token);
    if (!token.is_word("PASSWORD")) continue;
    // SET PASSWORD FOR name = secret; PASSWORD = secret; PASSWORD secret.
    std::size_t next = index + 1;
    if (word_at(next, "FOR") || (next < statement.size() && statement[next]->text == "=")) {
      while (next < statement.size() && statement[next]->text != "=") ++next;
      ++next;
    }
    mark(next);
  }
  // CREATE USER name secret (IoTDB); InfluxQL's CREATE USER name WITH PASSWORD is handled above.
  if (user_statement && word_at(0, "CREATE") && !word_at(3, "WITH") && statement.size() > 2 &&
      statement[2]->kind != Kind::Symbol)
    mark(3);
}

bool is_name_byte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || is_digit(c) || c == '_' || byte >= 0x80;
}

//! A backslash-escaped text as the server reads it: each backslash stands for the character after it.
std::string unescaped(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '\\' && index + 1 < text.size()) ++index;
    plain.push_back(text[index]);
  }
  return plain;
}

//! A secret in every form a server may echo: as written, as the server reads its escapes, and each
//! piece between line ends (a server that ends a quote at a line end echoes the part before it).
void add_secret(std::vector<std::string>& secrets, std::string secret) {
  std::vector<std::string> forms{secret};
  if (auto plain = unescaped(secret); plain != secret) forms.push_back(std::move(plain));
  for (const auto& form : forms) {
    if (form.find_first_of("\r\n") == std::string::npos) continue;
    std::size_t start = 0;
    while (start < form.size()) {
      auto end = std::min(form.find_first_of("\r\n", start), form.size());
      if (end > start) secrets.push_back(form.substr(start, end - start));
      start = end + 1;
    }
  }
  for (auto& form : forms) secrets.push_back(std::move(form));
}

}  // namespace

bool StatementToken::is_word(std::string_view keyword) const {
  return kind == Kind::Word && iequals_ascii(text, keyword);
}

bool iequals_ascii(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index)
    if (upper_ascii(left[index]) != upper_ascii(right[index])) return false;
  return true;
}

std::optional<StatementLanguage> parse_statement_language(std::string_view name) {
  if (iequals_ascii(name, "influxql")) return StatementLanguage::InfluxQL;
  if (iequals_ascii(name, "flux")) return StatementLanguage::Flux;
  if (iequals_ascii(name, "sql")) return StatementLanguage::SQL;
  if (iequals_ascii(name, "iotdb-sql")) return StatementLanguage::IoTDBSql;
  return std::nullopt;
}

std::vector<StatementTokens> split_statements(const StatementTokens& tokens) {
  std::vector<StatementTokens> statements(1);
  for (const auto& token : tokens) {
    if (token.kind == Kind::Comment) continue;
    if (token.kind == Kind::Separator) {
      if (!statements.back().empty()) statements.emplace_back();
      continue;
    }
    statements.back().push_back(token);
  }
  if (statements.back().empty()) statements.pop_back();
  return statements;
}

RedactedStatement redact_statement_tokens(std::string_view text, const StatementTokens& tokens) {
  std::vector<const StatementToken*> marked;
  std::vector<const StatementToken*> statement;
  auto finish = [&] {
    mark_secrets(statement, marked);
    statement.clear();
  };
  for (const auto& token : tokens) {
    if (token.kind == Kind::Comment) continue;
    if (token.kind == Kind::Separator) {
      finish();
      continue;
    }
    statement.push_back(&token);
  }
  finish();
  RedactedStatement redacted;
  if (marked.empty()) {
    redacted.text = std::string(text);
    return redacted;
  }
  std::ranges::sort(marked, {}, [](const StatementToken* token) { return token->text.data(); });
  marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
  std::size_t copied = 0;
  for (const auto* token : marked) {
    auto start = token->offset_in(text);
    redacted.text.append(text.substr(copied, start - copied));
    redacted.text += masked(*token);
    copied = start + token->text.size();
    auto secret =
        token->kind == Kind::Word || token->kind == Kind::Number ? std::string(token->text) : inner_text(*token);
    if (!secret.empty()) add_secret(redacted.secrets, std::move(secret));
  }
  redacted.text.append(text.substr(copied));
  return redacted;
}

std::string redact_known_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string result(text);
  // Longest first, so that a secret inside a longer one does not leave the longer one's rest.
  std::vector<std::string_view> ordered(secrets.begin(), secrets.end());
  std::ranges::sort(ordered, [](auto left, auto right) { return left.size() > right.size(); });
  for (auto secret : ordered) {
    if (secret.empty() || secret == "***") continue;
    bool whole_word_only = secret.size() < 4;
    std::size_t at = 0;
    while ((at = result.find(secret, at)) != std::string::npos) {
      auto end = at + secret.size();
      bool bounded = (at == 0 || !is_name_byte(result[at - 1])) && (end >= result.size() || !is_name_byte(result[end]));
      if (whole_word_only && !bounded) {
        at = end;
        continue;
      }
      result.replace(at, secret.size(), "***");
      at += 3;
    }
  }
  return result;
}

// -- the scanner every dialect's lexer is built on ------------------------------------------------

namespace lexing {

namespace {

class Scanner {
 public:
  Scanner(std::string_view text, const Rules& rules) : text_(text), rules_(rules) {}

  StatementTokens run() {
    while (position_ < text_.size()) next();
    return std::move(tokens_);
  }

 private:
  const StatementToken* previous_significant() const {
    for (auto it = tokens_.rbegin(); it != tokens_.rend(); ++it)
      if (it->kind != Kind::Comment) return &*it;
    return nullptr;
  }

  // A "/" opens a regex where an operand is expected, as the server's parser reads it: not after a
  // value (a name, number, literal or closing bracket), after which it divides.
  bool regex_may_start() const {
    const auto* previous = previous_significant();
    if (previous == nullptr) return true;
    switch (previous->kind) {
      case Kind::Number:
      case Kind::String:
      case Kind::QuotedIdentifier:
      case Kind::Regex:
        return false;
      case Kind::Word:
        return rules_.operand_follows != nullptr && rules_.operand_follows(previous->text);
      case Kind::Symbol:
        return previous->text != ")" && previous->text != "]" && previous->text != "}";
      default:
        return true;
    }
  }

  void push(Kind kind, std::size_t start, bool unterminated = false) {
    tokens_.push_back({kind, text_.substr(start, position_ - start), unterminated});
  }

  // Up to the closing `quote`; a backslash escapes the next character where the dialect says so,
  // and a doubled quote stands for itself where it says so. True when it is left open.
  bool quoted(char quote, bool backslash, bool doubled) {
    ++position_;
    while (position_ < text_.size()) {
      char c = text_[position_];
      if (backslash && c == '\\') {
        position_ = std::min(position_ + 2, text_.size());
        continue;
      }
      ++position_;
      if (c != quote) continue;
      if (doubled && position_ < text_.size() && text_[position_] == quote) {
        ++position_;
        continue;
      }
      return false;
    }
    return true;
  }

  // Each marker is read whole, so that "/*/" neither opens nor closes twice. True when it is left open.
  bool block_comment() {
    std::size_t depth = 1;
    position_ += 2;
    while (position_ < text_.size() && depth > 0) {
      auto marker = text_.substr(position_, 2);
      if (marker == "*/") {
        --depth;
        position_ += 2;
      } else if (rules_.nested_block_comments && marker == "/*") {
        ++depth;
        position_ += 2;
      } else {
        ++position_;
      }
    }
    return depth > 0;
  }

  //! A literal, comment or separator at the position, when one starts there.
  bool quoted_or_comment(char c, std::string_view rest, std::size_t start) {
    if ((rules_.dash_comments && rest.starts_with("--")) || (rules_.slash_comments && rest.starts_with("//"))) {
      auto end =
          rules_.carriage_return_ends_line ? text_.find_first_of("\r\n", position_) : text_.find('\n', position_);
      position_ = end == std::string_view::npos ? text_.size() : end;
      push(Kind::Comment, start);
    } else if (rules_.block_comments && rest.starts_with("/*")) {
      const bool open = block_comment();
      push(Kind::Comment, start, open);
    } else if (c == ';' && rules_.separators) {
      ++position_;
      push(Kind::Separator, start);
    } else if (c == '\'' && rules_.single_quote != Quote::None) {
      bool open = quoted(c, rules_.backslash_escapes, rules_.doubled_quotes);
      push(rules_.single_quote == Quote::String ? Kind::String : Kind::QuotedIdentifier, start, open);
    } else if (c == '"' && rules_.double_quote != Quote::None) {
      bool open = quoted(c, rules_.backslash_escapes, rules_.doubled_quotes);
      push(rules_.double_quote == Quote::String ? Kind::String : Kind::QuotedIdentifier, start, open);
    } else if (c == '`' && rules_.backtick_identifiers) {
      bool open = quoted(c, false, true);
      push(Kind::QuotedIdentifier, start, open);
    } else if (c == '/' && rules_.regex_literals && regex_may_start()) {
      // Up to the next unescaped slash; "\/" is a slash inside the pattern.
      bool open = quoted('/', true, false);
      push(Kind::Regex, start, open);
    } else {
      return false;
    }
    return true;
  }

  void next() {
    char c = text_[position_];
    auto rest = text_.substr(position_);
    std::size_t start = position_;
    if (is_ascii_space(c)) {
      ++position_;
      return;
    }
    if (quoted_or_comment(c, rest, start)) return;
    if (is_digit(c) || (c == '.' && position_ + 1 < text_.size() && is_digit(text_[position_ + 1]))) {
      while (position_ < text_.size() && (is_name_byte(text_[position_]) || text_[position_] == '.')) ++position_;
      push(Kind::Number, start);
      return;
    }
    if (is_name_byte(c) || c == '$' || c == '@') {
      // The first byte is taken whatever it is: an "@" starts a word but continues none.
      ++position_;
      while (position_ < text_.size() && (is_name_byte(text_[position_]) || text_[position_] == '$')) ++position_;
      push(Kind::Word, start);
      return;
    }
    constexpr std::string_view PAIRS[] = {"=~", "!~", "<=", ">=", "!=", "<>", "|>", "=>", "::", "||", "<-"};
    position_ += std::ranges::any_of(PAIRS, [&](auto pair) { return rest.starts_with(pair); }) ? 2 : 1;
    push(Kind::Symbol, start);
  }

  std::string_view text_;
  const Rules& rules_;
  StatementTokens tokens_;
  std::size_t position_ = 0;
};

}  // namespace

StatementTokens scan(std::string_view text, const Rules& rules) { return Scanner(text, rules).run(); }

std::string doubled_quoted(std::string_view text, char quote) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back(quote);
  for (char c : text) {
    if (c == quote) quoted.push_back(quote);
    quoted.push_back(c);
  }
  quoted.push_back(quote);
  return quoted;
}

}  // namespace lexing

}  // namespace tessaline::database
