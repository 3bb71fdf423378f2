// The object store's XML answers (bucket and object listings, copy, batch-delete and multipart
// upload results, access lists, tag sets, error documents): any bytes read as the answer or fail with a text,
// and an error document always yields the store's code, message and status.
#include <string>

#include "database/s3/s3_api_internal.hpp"
#include "database/s3/s3_client.hpp"
#include "fuzz_input.hpp"
#include "utils/http_client.hpp"

namespace s3 = tessaline::database::s3;

namespace {

template <class T>
void refused_with_text(const tessaline::utils::Result<T>& read) {
  if (!read) tessaline::fuzz::require(!s3::failure_description(read.error()).empty(), "a refused answer says why");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto body = tessaline::fuzz::as_text(data, size);
  refused_with_text(s3::read_bucket_list(body));
  refused_with_text(s3::read_object_page(body));
  refused_with_text(s3::read_copy_answer(body, 200));
  refused_with_text(s3::read_delete_answer(body, 200));
  refused_with_text(s3::read_initiate_answer(body));
  refused_with_text(s3::read_complete_answer(body, 200));
  auto acl = s3::read_acl(body);
  refused_with_text(acl);
  if (acl) (void)s3::reduce_acl(acl->grants, acl->owner_id);
  refused_with_text(s3::read_tagging(body));
  tessaline::utils::HttpResponse response;
  response.status = 403;
  response.body = std::string(body);
  auto error = s3::error_from_answer(response);
  tessaline::fuzz::require(!s3::failure_description(error).empty(), "an error answer says why");
  // What the user reads of it: the store's answer, status and all, whatever its code and message.
  auto answer = s3::service_answer(error);
  tessaline::fuzz::require(answer.has_value() && answer->status == 403, "an error answer is the store's");
  tessaline::fuzz::require(s3::store_reason(error).ends_with("(HTTP 403)"), "the store's reason names its status");
  return 0;
}
