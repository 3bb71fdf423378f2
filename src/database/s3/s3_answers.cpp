// The readers of the store's XML answers: what each request's answer holds, or why it is no
// answer of that request (malformed, another document, an error document answered 200).
#include "database/s3/s3_api.hpp"
#include "database/s3/s3_api_internal.hpp"

#include <charconv>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace tessaline::database::s3 {

using detail::malformed_answer;
using detail::read_object_page_in_place;
using detail::response_failure;
using detail::service_failure;
using utils::Error;

namespace {

// Keys may begin or end with blanks, hold only blanks or carry carriage returns: keep them all.
constexpr unsigned XML_FLAGS = (pugi::parse_default | pugi::parse_ws_pcdata_single) & ~pugi::parse_eol;

// load_buffer parses a copy that the document owns, so the body need only live through this call
// and stays unchanged for the error message.
std::expected<pugi::xml_document, Error> parse_xml(std::string_view body) {
  pugi::xml_document document;
  auto parsed = document.load_buffer(body.data(), body.size(), XML_FLAGS, pugi::encoding_utf8);
  if (!parsed) return std::unexpected(malformed_answer(body, parsed.offset, parsed.description()));
  return document;
}

// A document read where it lies: a listing page is not copied before the tree is built over it.
std::expected<pugi::xml_document, Error> parse_xml_in_place(std::string& body) {
  // The returned tree points into `body`, and the parser writes into it: the caller must keep the
  // string alive and untouched for as long as the tree is used.
  pugi::xml_document document;
  auto parsed = document.load_buffer_inplace(body.data(), body.size(), XML_FLAGS, pugi::encoding_utf8);
  if (!parsed) return std::unexpected(malformed_answer(body, parsed.offset, parsed.description()));
  return document;
}

// Tells a missing element (no value) from an empty one (""), which the readers rely on for
// optional fields.
std::optional<std::string> text_of(const pugi::xml_node& node, const char* name) {
  auto child = node.child(name);
  if (!child) return std::nullopt;
  return std::string(child.child_value());
}

// Accepts the text only when all of it is a number in the range of T: "12" gives 12, while "", "
// 12", "12x" and an overflowing value give nothing, just like a missing element.
template <class T>
std::optional<T> number_of(const pugi::xml_node& node, const char* name) {
  auto text = text_of(node, name);
  if (!text) return std::nullopt;
  T value{};
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// An element the store left out leaves its field unset; it does not fail the page.
ObjectEntry object_entry(const pugi::xml_node& entry) {
  return {
      .key = text_of(entry, "Key"),
      .size = number_of<std::int64_t>(entry, "Size"),
      .last_modified = text_of(entry, "LastModified"),
      .etag = text_of(entry, "ETag"),
      .storage_class = text_of(entry, "StorageClass"),
  };
}

}  // namespace

namespace detail {

// A tree of a whole page takes several times the page: the run of its entries is read a slice at
// a time, the page's other members after it. The tree and the answer it lies in end with this
// call; only the page's entries are kept.
utils::Result<ObjectPage> read_object_page_in_place(std::string body) {
  // A slice ends at the first closing tag found at least SLICE_BYTES past its start, so no entry
  // is split. A run of 600 KiB with small entries is read as two slices of just over 256 KiB and
  // one with the rest.
  constexpr std::size_t SLICE_BYTES = std::size_t{256} << 10;
  constexpr std::string_view OPEN = "<Contents>";
  constexpr std::string_view CLOSE = "</Contents>";
  ObjectPage page;
  // Copies the strings out of the tree, so slice and document may be destroyed afterwards. It
  // serves the slices and the root alike, because prefixes may stand among the entries or outside
  // their run.
  auto take = [&](const pugi::xml_node& parent) {
    for (auto child : parent.children()) {
      std::string_view name = child.name();
      if (name == "Contents") {
        page.contents.push_back(object_entry(child));
      } else if (name == "CommonPrefixes") {
        if (auto prefix = text_of(child, "Prefix")) page.common_prefixes.push_back(std::move(*prefix));
      }
    }
  };
  // The run goes from the first opening tag to the last closing one. If either is not found in
  // just this spelling, no slicing takes place and the parse of the whole document below still
  // finds the entries.
  auto first = body.find(OPEN);
  auto last = body.rfind(CLOSE);
  if (first != std::string::npos && last != std::string::npos && last > first) {
    const auto run_end = last + CLOSE.size();
    for (auto at = first; at < run_end;) {
      auto cut = run_end;
      // The search looks only at text ahead of the current slice, which the in-place parser has
      // not yet written to. Once SLICE_BYTES or less remain, the slice takes the rest.
      if (auto next = body.find(CLOSE, at + SLICE_BYTES); run_end - at > SLICE_BYTES && next + CLOSE.size() < run_end)
        cut = next + CLOSE.size();
      pugi::xml_document slice;
      // A slice holds several elements side by side and no single root; parse_fragment lets the
      // parser accept that.
      auto parsed =
          slice.load_buffer_inplace(body.data() + at, cut - at, XML_FLAGS | pugi::parse_fragment, pugi::encoding_utf8);
      // The parser counts its offset from the start of the slice; adding `at` turns it into a
      // position in the body.
      if (!parsed)
        return std::unexpected(
            malformed_answer(body, static_cast<std::ptrdiff_t>(at) + parsed.offset, parsed.description()));
      take(slice);
      at = cut;
    }
    // With the run cut out, what remains is still one well-formed document: the root with its
    // flags, token and any prefixes outside the run. Erasing moves the tail of the string, so it
    // has to wait until no slice tree points into it.
    body.erase(first, run_end - first);
  }
  TESSALINE_ASSIGN_OR_RETURN(auto document, parse_xml_in_place(body));
  auto root = document.child("ListBucketResult");
  if (!root) return std::unexpected(response_failure("not a ListBucketResult"));
  take(root);
  // Anything but the exact text "true", a missing element included, makes this the last page.
  page.is_truncated = text_of(root, "IsTruncated").value_or("") == "true";
  page.next_continuation_token = text_of(root, "NextContinuationToken");
  page.key_count = number_of<std::int32_t>(root, "KeyCount");
  return page;
}

}  // namespace detail

// Prefers the code and message of the store's error document. An empty body, malformed XML or
// another document leaves the code empty, and the status then supplies one: a 404 without a body
// becomes "NotFound".
Error error_from_answer(const utils::HttpResponse& response) {
  std::string code;
  std::string message;
  pugi::xml_document document;
  if (!response.body.empty() &&
      document.load_buffer(response.body.data(), response.body.size(), XML_FLAGS, pugi::encoding_utf8)) {
    // Looking up children of a missing node is harmless in pugixml and gives "", so a body without
    // an Error root needs no check of its own.
    auto root = document.child("Error");
    code = root.child("Code").child_value();
    message = root.child("Message").child_value();
  }
  if (code.empty()) {
    switch (response.status) {
      case 404:
        code = "NotFound";
        break;
      case 403:
        code = "Forbidden";
        break;
      default:
        code = std::string(utils::reason_phrase(response.status));
    }
  }
  return service_failure(code, message, response.status);
}

// An answer without a Buckets element is an empty list; only a wrong root is an error.
utils::Result<std::vector<BucketEntry>> read_bucket_list(std::string_view body) {
  TESSALINE_ASSIGN_OR_RETURN(auto document, parse_xml(body));
  auto root = document.child("ListAllMyBucketsResult");
  if (!root) return std::unexpected(response_failure("not a ListAllMyBucketsResult"));
  std::vector<BucketEntry> buckets;
  for (auto bucket : root.child("Buckets").children("Bucket"))
    buckets.push_back({.name = text_of(bucket, "Name"), .creation_date = text_of(bucket, "CreationDate")});
  return buckets;
}

// The in-place reader overwrites its buffer, so a view has to be copied first. A caller that owns
// the body can move it into that reader instead.
utils::Result<ObjectPage> read_object_page(std::string_view body) {
  return read_object_page_in_place(std::string(body));
}

// An empty id counts as missing, since the later requests of the upload can only be addressed with
// a real one.
utils::Result<std::string> read_initiate_answer(std::string_view body) {
  TESSALINE_ASSIGN_OR_RETURN(auto document, parse_xml(body));
  auto root = document.child("InitiateMultipartUploadResult");
  if (!root) return std::unexpected(response_failure("not an InitiateMultipartUploadResult"));
  auto id = text_of(root, "UploadId");
  if (!id || id->empty()) return std::unexpected(response_failure("the answer holds no UploadId"));
  return std::move(*id);
}

// Success needs the right root element, whatever the status says; `status` only goes into the
// error made from an Error document.
utils::Status read_complete_answer(std::string_view body, long status) {
  // The store answers 200 at once and may report a failure in the body afterwards.
  TESSALINE_ASSIGN_OR_RETURN(auto document, parse_xml(body));
  // AWS names the answer ...Result, some stores (moto) ...Response.
  if (document.child("CompleteMultipartUploadResult") || document.child("CompleteMultipartUploadResponse")) return {};
  if (auto error = document.child("Error"))
    return std::unexpected(
        service_failure(error.child("Code").child_value(), error.child("Message").child_value(), status));
  return std::unexpected(response_failure("the completion answer holds no CompleteMultipartUploadResult"));
}

utils::Status read_copy_answer(std::string_view body, long status) {
  // The store may answer 200 and report the failure in the body.
  TESSALINE_ASSIGN_OR_RETURN(auto document, parse_xml(body));
  // The root element decides, as for a completed upload: a 200 without CopyObjectResult is a
  // failure.
  if (document.child("CopyObjectResult")) return {};
  if (auto error = document.child("Error"))
    return std::unexpected(
        service_failure(error.child("Code").child_value(), error.child("Message").child_value(), status));
  return std::unexpected(response_failure("the copy answer holds no CopyObjectResult"));
}

// Keys the store refused are part of a successful outcome, so callers must look at `errors` as
// well. Only an Error document in place of DeleteResult fails the whole call.
utils::Result<DeleteOutcome> read_delete_answer(std::string_view body, long status) {
  TESSALINE_ASSIGN_OR_RETURN(auto document, parse_xml(body));
  auto root = document.child("DeleteResult");
  if (!root) {
    if (auto error = document.child("Error"))
      return std::unexpected(
          service_failure(error.child("Code").child_value(), error.child("Message").child_value(), status));
    return std::unexpected(response_failure("not a DeleteResult"));
  }
  DeleteOutcome outcome;
  for (auto entry : root.children()) {
    std::string_view name = entry.name();
    if (name == "Deleted") {
      if (auto key = text_of(entry, "Key")) outcome.deleted.push_back(std::move(*key));
    } else if (name == "Error") {
      // Missing fields become "" so that a refusal is still recorded; a Deleted entry without a
      // key is skipped instead.
      outcome.errors.push_back({text_of(entry, "Key").value_or(""), text_of(entry, "Code").value_or("")});
    }
  }
  return outcome;
}

utils::Result<AccessControlList> read_acl(std::string_view body) {
  TESSALINE_ASSIGN_OR_RETURN(auto document, parse_xml(body));
  auto root = document.child("AccessControlPolicy");
  if (!root) return std::unexpected(response_failure("not an AccessControlPolicy"));
  AccessControlList acl;
  acl.owner_id = text_of(root.child("Owner"), "ID");
  for (auto entry : root.child("AccessControlList").children("Grant")) {
    Grant grant;
    grant.permission = text_of(entry, "Permission");
    // has_grantee keeps a grant without a Grantee element apart from one whose grantee has no
    // recognised fields.
    if (auto grantee = entry.child("Grantee")) {
      grant.has_grantee = true;
      for (auto attribute : grantee.attributes()) {
        std::string_view name = attribute.name();
        // pugixml does not resolve namespaces, so the attribute appears with whatever prefix the
        // store chose, such as "xsi:type"; the suffix test accepts them all.
        if (name == "type" || name.ends_with(":type")) grant.type = attribute.value();
      }
      grant.uri = text_of(grantee, "URI");
      grant.id = text_of(grantee, "ID");
      grant.display_name = text_of(grantee, "DisplayName");
    }
    acl.grants.push_back(std::move(grant));
  }
  return acl;
}

// Tags keep the order of the answer. A missing Key or Value reads as "", so a tag without a value
// is not lost.
utils::Result<std::vector<Tag>> read_tagging(std::string_view body) {
  TESSALINE_ASSIGN_OR_RETURN(auto document, parse_xml(body));
  auto root = document.child("Tagging");
  if (!root) return std::unexpected(response_failure("not a Tagging"));
  std::vector<Tag> tags;
  for (auto tag : root.child("TagSet").children("Tag"))
    tags.emplace_back(text_of(tag, "Key").value_or(""), text_of(tag, "Value").value_or(""));
  return tags;
}

}  // namespace tessaline::database::s3
