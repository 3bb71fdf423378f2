#pragma once
// The refusal of the generations whose retention lives elsewhere: 2.x on its buckets, 3.x on its
// databases.
#include "utils/error.hpp"

namespace tessaline::database::influxdb {

//! What a generation without InfluxQL retention policies says of them, and the page's key of it.
struct RetentionPolicyRefusal {
  const char* text;
  const char* key;
};

//! Creating or dropping a retention policy, refused.
utils::Status refuse_retention_policy(const RetentionPolicyRefusal& refusal);

}  // namespace tessaline::database::influxdb
