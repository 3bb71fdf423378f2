#pragma once
// The readers of the store's XML answers, apart from the requests that fetch them, for the tests
// and the fuzz harness.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/s3/s3_api.hpp"

namespace tessaline::database::s3 {

utils::Result<std::vector<BucketEntry>> read_bucket_list(std::string_view body);
utils::Result<ObjectPage> read_object_page(std::string_view body);
//! A copy may be answered 200 with an error document: `status` goes into that error.
utils::Status read_copy_answer(std::string_view body, long status);
//! The upload id of an InitiateMultipartUploadResult.
utils::Result<std::string> read_initiate_answer(std::string_view body);
//! A completion may be answered 200 with an error document: `status` goes into that error.
utils::Status read_complete_answer(std::string_view body, long status);
utils::Result<DeleteOutcome> read_delete_answer(std::string_view body, long status);
utils::Result<AccessControlList> read_acl(std::string_view body);
utils::Result<std::vector<Tag>> read_tagging(std::string_view body);
//! An error answer's code and message from its document; HEAD answers have none.
utils::Error error_from_answer(const utils::HttpResponse& response);

namespace detail {

//! A failure of a request before the store answered, under the page's key of its display text.
utils::Error keyed(utils::Error error);
utils::Error failure(std::string_view display, std::string description,
                     utils::ErrorKind kind = utils::ErrorKind::Network);
//! An answer larger than the store's documents are kept.
utils::Error oversized_answer(std::uint64_t limit);
//! The HTTP client's failure of a request as the store's failure record; `body_started` once the
//! answer's body began to arrive.
utils::Error from_http_error(const utils::Error& error, bool body_started);
//! The store's error document as a failure, its words cut to what a user reads.
utils::Error service_failure(std::string_view whole_code, std::string_view whole_message, long status);
//! An answer that is not the one its request expects.
utils::Error response_failure(std::string_view why);
//! An answer that is no XML, with the line the parser stopped at.
utils::Error malformed_answer(std::string_view body, std::ptrdiff_t offset, std::string_view what);
//! A listing page read where it lies; the body is consumed.
utils::Result<ObjectPage> read_object_page_in_place(std::string body);

}  // namespace detail

}  // namespace tessaline::database::s3
