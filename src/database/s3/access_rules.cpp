/*
 * Works out how public an S3 bucket is and rewrites its policy to a chosen level, purely on values
 * passed in, without contacting the store. reduce_acl condenses the grants of an access control
 * list into a canned name plus a custom flag. policy_access_level asks public_action about
 * reading, writing and deleting, which in turn relies on everyone, covers and wildcard_match.
 * merge_policy goes the other way: its statement uses the actions and resource that
 * policy_access_level tests, so a merged policy reads back as the requested level unless a Deny it
 * kept says otherwise.
 */
#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/s3/s3_client.hpp"
#include "utils/json_depth.hpp"

namespace tessaline::database::s3 {

using utils::Error;

namespace {

// Marks the statement merge_policy adds, so that the next merge finds and replaces it instead of
// stacking up a second one.
constexpr std::string_view POLICY_SID = "TessalinePublicAccess";

bool wildcard_match(std::string_view pattern, std::string_view text, bool fold_case) {
  // Iterative glob with "*" and "?", backtracking to the last star.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
  // negative, hence the casts.
  auto same = [&](char a, char b) {
    return fold_case ? std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b))
                     : a == b;
  };
  // With pattern "a*c" and text "abcc", the star first stands for nothing, then b fails against c
  // and the star takes it. The first c matches, but text is left over, so the star takes that c as
  // well and the last c completes the match.
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remembers where the star is and where its text begins, and first tries it as an empty
      // match.
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // Gives the last star one more character and retries the pattern just after it. resume grows
      // each time, so the loop ends.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match nothing and are skipped above; any other rest of the pattern means
  // the text was too short.
  return p == pattern.size();
}

// A policy may write one value as a plain string or several as an array, and both come out as a
// list. Items that are not strings are dropped.
std::vector<std::string> string_list(const nlohmann::json& value) {
  std::vector<std::string> out;
  if (value.is_string()) out.push_back(value.get<std::string>());
  if (value.is_array())
    for (const auto& item : value)
      if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// Accepts "*", {"AWS": "*"} and {"AWS": ["*", ...]}. A principal object without an AWS key does
// not count as everyone.
bool everyone(const nlohmann::json& principal) {
  if (principal.is_string()) return principal.get<std::string>() == "*";
  if (principal.is_object()) {
    auto found = principal.find("AWS");
    if (found == principal.end()) return false;
    auto names = string_list(*found);
    return std::ranges::find(names, "*") != names.end();
  }
  return false;
}

// Action patterns ignore case while resource patterns respect it, because object keys are
// case-sensitive. A statement lacking either key covers nothing.
bool covers(const nlohmann::json& statement, std::string_view action, std::string_view resource) {
  auto actions = statement.find("Action");
  auto resources = statement.find("Resource");
  if (actions == statement.end() || resources == statement.end()) return false;
  bool action_hit = std::ranges::any_of(
      string_list(*actions), [&](const std::string& pattern) { return wildcard_match(pattern, action, true); });
  bool resource_hit = std::ranges::any_of(
      string_list(*resources), [&](const std::string& pattern) { return wildcard_match(pattern, resource, false); });
  return action_hit && resource_hit;
}

std::vector<nlohmann::json> statements_of(const nlohmann::json& policy) {
  std::vector<nlohmann::json> out;
  if (!policy.is_object()) return out;
  auto found = policy.find("Statement");
  if (found == policy.end()) return out;
  if (found->is_object()) out.push_back(*found);
  if (found->is_array())
    for (const auto& item : *found)
      if (item.is_object()) out.push_back(item);
  return out;
}

// A statement's text member; empty when it is missing or not a text (a store may answer any JSON).
template <class Json>
std::string_view text_member(const Json& statement, std::string_view key) {
  auto found = statement.find(key);
  if (found == statement.end() || !found->is_string()) return {};
  // The view points into the statement's own string, so it holds only while that statement lives
  // unchanged.
  return found->template get_ref<const std::string&>();
}

// Whether everyone is allowed `action` on every object of the bucket, with no Deny for everyone.
bool public_action(const std::vector<nlohmann::json>& statements, std::string_view action, std::string_view resource) {
  bool allowed = false;
  for (const auto& statement : statements) {
    auto principal = statement.find("Principal");
    if (principal == statement.end() || !everyone(*principal) || !covers(statement, action, resource)) continue;
    auto effect = text_member(statement, "Effect");
    // A matching Deny settles the answer wherever it stands, while an Allow only sets the flag,
    // since a later Deny may still overrule it.
    if (effect == "Deny") return false;
    if (effect == "Allow") allowed = true;
  }
  return allowed;
}

}  // namespace

bool is_canned_acl(std::string_view name) {
  return name == "private" || name == "public-read" || name == "public-read-write" || name == "authenticated-read";
}

// Runs over the grants twice: first to choose the canned name, then to see whether each grant is
// one that name implies. With no matching group grant, reading.acl keeps its default.
S3AclReading reduce_acl(const std::vector<Grant>& grants, const std::optional<std::string>& owner_id) {
  auto contains = [](const std::optional<std::string>& text, std::string_view part) {
    return text && text->find(part) != std::string::npos;
  };
  bool all_read = false, all_write = false, all_full = false, authenticated_read = false;
  for (const auto& grant : grants) {
    if (!grant.has_grantee || !grant.uri || !grant.permission) continue;
    const auto& permission = *grant.permission;
    if (contains(grant.uri, "AllUsers")) {
      if (permission == "FULL_CONTROL") all_full = true;
      if (permission == "READ") all_read = true;
      if (permission == "WRITE") all_write = true;
    }
    if (contains(grant.uri, "AuthenticatedUsers") && permission == "READ") authenticated_read = true;
  }
  S3AclReading reading;
  // WRITE alone for all users has no canned name, so it sets none here and makes the list custom
  // below. FULL_CONTROL for all users reads as public-read-write, yet is custom too, because that
  // name implies only READ and WRITE.
  if (all_full || (all_read && all_write))
    reading.acl = "public-read-write";
  else if (all_read)
    reading.acl = "public-read";
  else if (authenticated_read)
    reading.acl = "authenticated-read";

  // The grants the canned name stands for; every other one makes the list a custom one.
  bool owner_seen = false;
  // Reads the permission without a check, so the caller must test it first.
  auto canned = [&](const Grant& grant) {
    const auto& permission = *grant.permission;
    if (!grant.uri) {
      if (permission != "FULL_CONTROL" || !grant.id) return false;
      // Without the owner's id the first full-control account stands for the owner.
      if (owner_id ? *grant.id != *owner_id : owner_seen) return false;
      owner_seen = true;
      return true;
    }
    if (contains(grant.uri, "AllUsers"))
      return (reading.acl == "public-read" && permission == "READ") ||
             (reading.acl == "public-read-write" && (permission == "READ" || permission == "WRITE"));
    if (contains(grant.uri, "AuthenticatedUsers")) return reading.acl == "authenticated-read" && permission == "READ";
    return false;
  };
  for (const auto& grant : grants) {
    if (!grant.has_grantee) continue;
    // The short circuit keeps canned from seeing a grant without a permission. Once set, custom
    // stays set.
    if (!grant.permission || !canned(grant)) reading.custom = true;
    reading.grants.push_back({.grantee_type = grant.type,
                              .uri = grant.uri,
                              .id = grant.id,
                              .display_name = grant.display_name,
                              .permission = grant.permission});
  }
  return reading;
}

std::string policy_access_level(std::string_view policy, std::string_view bucket) {
  if (policy.empty()) return "private";
  auto parsed = utils::parse_outside_json(policy);
  if (parsed.is_discarded()) return "private";
  auto statements = statements_of(parsed);
  auto resource = fmt::format("arn:aws:s3:::{}/*", bucket);
  // Reading is the gate: a bucket that everyone may write to but not read is reported as
  // "private". Empty or unparsable policies end there as well.
  if (!public_action(statements, "s3:GetObject", resource)) return "private";
  if (public_action(statements, "s3:PutObject", resource) || public_action(statements, "s3:DeleteObject", resource))
    return "public-read-write";
  return "public-read";
}

// Returns the new policy text, or an empty optional when no statement remains. ordered_json keeps
// the members in the order the existing policy had them.
utils::Result<std::optional<std::string>> merge_policy(std::string_view existing, std::string_view bucket,
                                                       std::string_view level) {
  nlohmann::ordered_json policy = nlohmann::ordered_json::object();
  if (!existing.empty()) {
    // The depth is checked before the parser builds the tree. Parsing then runs without
    // exceptions, so bad text comes back as a discarded value.
    if (!utils::check_json_depth(existing)) return std::unexpected(utils::json_too_deep_error());
    policy = nlohmann::ordered_json::parse(existing, nullptr, false);
    if (policy.is_discarded() || !policy.is_object())
      return std::unexpected(Error("the bucket's policy is not a JSON object", utils::ErrorKind::Query)
                                 .with_key("store_policy_not_object"));
  }
  nlohmann::ordered_json statements = nlohmann::ordered_json::array();
  if (auto found = policy.find("Statement"); found != policy.end()) {
    if (found->is_object()) statements.push_back(*found);
    if (found->is_array()) statements = *found;
  }
  // Every grant to anyone goes, ours or not, so that the bucket is as public as the level says and
  // no more; what the policy grants to named principals, and what it denies, stays.
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  for (auto& statement : statements) {
    if (!statement.is_object()) {
      kept.push_back(statement);
      continue;
    }
    if (text_member(statement, "Sid") == POLICY_SID) continue;
    // contains comes first because operator[] on a mutable object would insert a null "Effect"
    // into a statement that is about to be kept.
    if (!statement.contains("Effect") || statement["Effect"] != "Allow") {
      kept.push_back(statement);
      continue;
    }
    if (statement.contains("NotPrincipal")) continue;  // everyone but the ones named
    auto principal = statement.find("Principal");
    if (principal == statement.end()) {
      kept.push_back(statement);
      continue;
    }
    if (principal->is_string()) {
      if (*principal != "*") kept.push_back(statement);
      continue;
    }
    if (principal->is_object()) {
      // Edits the principal in place before the statement is kept: {"AWS": ["*", "x"]} becomes
      // {"AWS": ["x"]}.
      if (auto aws = principal->find("AWS"); aws != principal->end()) {
        if (aws->is_string() && *aws == "*") {
          principal->erase("AWS");
        } else if (aws->is_array()) {
          nlohmann::ordered_json named = nlohmann::ordered_json::array();
          for (auto& name : *aws)
            if (name != "*") named.push_back(name);
          if (named.empty())
            principal->erase("AWS");
          else
            *aws = std::move(named);
        }
      }
      // Dropped only when nobody is left; a principal that also names a service keeps its
      // statement.
      if (principal->empty()) continue;
    }
    kept.push_back(statement);
  }
  // Any level other than "private" grants at least reading.
  if (level != "private") {
    nlohmann::ordered_json actions = nlohmann::ordered_json::array({"s3:GetObject"});
    if (level == "public-read-write") {
      actions.push_back("s3:PutObject");
      actions.push_back("s3:DeleteObject");
    }
    kept.push_back({
        {"Sid", POLICY_SID},
        {"Effect", "Allow"},
        {"Principal", {{"AWS", nlohmann::ordered_json::array({"*"})}}},
        {"Action", actions},
        {"Resource", nlohmann::ordered_json::array({fmt::format("arn:aws:s3:::{}/*", bucket)})},
    });
  }
  if (kept.empty()) return std::nullopt;
  if (!policy.contains("Version")) policy["Version"] = "2012-10-17";
  policy["Statement"] = kept;
  return policy.dump(2);
}

}  // namespace tessaline::database::s3
