#pragma once
// Pieces of the connection client that tests reach directly.
#include "database/s3/client_kind.hpp"

namespace tessaline::database {

using s3::make_file_node;
using s3::make_folder_node;
using s3::make_storage_bucket_node;

}  // namespace tessaline::database
