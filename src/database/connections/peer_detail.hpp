#pragma once
// What a database server said about a failure, taken once where its answer arrives: its status,
// its code, its own words and, where those words place the failure, where in the statement.
#include <string>
#include <string_view>

#include "utils/error.hpp"

namespace tessaline::database {

//! The place a server's words give: InfluxQL's "at line 1, char 8", Flux's "@1:8-1:12", IoTDB's
//! "line 1:7" (its column counts from 0); the detail's place stays 0 when they give none.
void place_from_words(utils::PeerDetail& detail);

//! The detail of a server's answer: `http_status` (0 for none), its `code` and its `words`.
utils::PeerDetail peer_said(int http_status, std::string code, std::string words);

//! The detail of an HTTP answer's `body`: its words are the "error" or "message" of a JSON body
//! (with its "code"), the message of a CSV one ("error" above it), else the body itself.
utils::PeerDetail http_peer(int http_status, std::string_view body);

//! A server's refusal over HTTP: `text` as the user reads it, of `kind` (Authentication for a 401).
utils::Error http_refusal(std::string text, int http_status, std::string_view body,
                          utils::ErrorKind kind = utils::ErrorKind::Query);

//! A server's refusal: `text` as the user reads it, of `kind` (Authentication for a 401), with the
//! server's HTTP status, its code and its own `words`. The text stays as it stands.
utils::Error peer_refusal(std::string text, int http_status, std::string words,
                          utils::ErrorKind kind = utils::ErrorKind::Query, std::string code = {});

}  // namespace tessaline::database
