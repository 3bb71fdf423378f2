#pragma once
// The readers of the store's XML answers, apart from the requests that fetch them, for the tests
// and the fuzz harness.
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

}  // namespace tessaline::database::s3
