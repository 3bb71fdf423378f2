// The object-storage commands: connecting, listing, transfer, local files, buckets, batch deletion,
// metadata, presigned URLs, ACLs, bucket policies and tags. Each body decodes its arguments and
// makes one call into the shared client registry (s3_connect first takes a stored connection's
// time limits); its failure text is the registry's.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/register.hpp"
#include "database/connections/connection_http.hpp"
#include "database/model/object_store.hpp"
#include "ipc/body_pipe.hpp"
#include "ipc/command.hpp"
#include "services/connections/connection_service.hpp"
#include "utils/file_ops.hpp"
#include "utils/logger.hpp"
#include "utils/record_fields.hpp"

namespace tessaline::commands {

namespace {

using database::s3::ObjectStore;
using utils::Error;
using utils::field;
using utils::RecordCodec;
using Manager = std::shared_ptr<ObjectStore>;

// The four optional fields reach list_objects just as they were decoded. An absent one stays an
// empty optional, so the default for it is the store's to choose, not this command's.
struct S3ListRequest {
  std::string connection_id;
  std::string bucket;
  std::optional<std::string> prefix;
  std::optional<std::string> delimiter;
  // Signed and not range-checked here: a zero or a negative count goes on to list_objects as it
  // came.
  std::optional<std::int32_t> max_keys;
  // A token belongs to the listing that gave it, so a caller fetching the next page sends the same
  // bucket, prefix and delimiter along with it.
  std::optional<std::string> continuation_token;
};
// Ties each JSON name to a member through a member pointer. The name strings are the wire format:
// renaming a member is free, but changing a string breaks the callers that send it.
TESSALINE_RECORD(S3ListRequest) {
  using R = S3ListRequest;
  // A function-local static is built once, at the first use, and C++ makes that first use safe
  // between threads. The other records in this file build their codecs the same way.
  static const RecordCodec codec{
      "S3ListRequest",
      field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"),
      field<&R::prefix>("prefix"),
      field<&R::delimiter>("delimiter"),
      field<&R::max_keys>("max_keys"),
      field<&R::continuation_token>("continuation_token"),
  };
  return codec;
}

// Unlike the listing, a search has no page size or token: what bounds its result is decided inside
// search_objects.
struct S3SearchRequest {
  std::string connection_id;
  std::string bucket;
  std::string search_term;
  std::optional<std::string> prefix;
};
TESSALINE_RECORD(S3SearchRequest) {
  using R = S3SearchRequest;
  static const RecordCodec codec{
      "S3SearchRequest",           field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"), field<&R::search_term>("search_term"),
      field<&R::prefix>("prefix"),
  };
  return codec;
}

// Serves both ways of uploading. With a raw body, key and content type still come from this record
// and just the bytes travel apart from it.
struct S3UploadRequest {
  std::string connection_id;
  std::string bucket;
  std::string key;
  //! None when the bytes come as the call's raw body.
  std::optional<std::vector<std::uint8_t>> data;
  // Passed on as it came on both upload paths; when absent, no type is made up here from the key.
  std::optional<std::string> content_type;
};
TESSALINE_RECORD(S3UploadRequest) {
  using R = S3UploadRequest;
  static const RecordCodec codec{
      "S3UploadRequest",           field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"), field<&R::key>("key"),
      field<&R::data>("data"),     field<&R::content_type>("content_type"),
  };
  return codec;
}

// Opens an upload in parts. The bytes are not here: they follow in s3_upload_parts calls that
// carry the upload's id.
struct S3CreateMultipartRequest {
  std::string connection_id;
  std::string bucket;
  std::string key;
  // The size of the whole object, stated before any part is sent. It is signed and goes to
  // create_multipart_upload unchecked.
  std::int64_t size = 0;
  std::optional<std::string> content_type;
};
TESSALINE_RECORD(S3CreateMultipartRequest) {
  using R = S3CreateMultipartRequest;
  static const RecordCodec codec{
      "S3CreateMultipartRequest",  field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"), field<&R::key>("key"),
      field<&R::size>("size"),     field<&R::content_type>("content_type"),
  };
  return codec;
}

//! One of the page's streams of an upload: the call's raw body holds its parts.
struct S3UploadPartsRequest {
  std::string connection_id;
  std::string bucket;
  std::string key;
  // Must be the id of an upload opened for this same bucket and key, since S3 addresses an upload
  // by all three together.
  std::string upload_id;
  // The number of the first part in this body. S3 counts parts from 1, hence the default; a second
  // stream of the same upload has to start past the numbers the first one uses, or it would
  // overwrite those parts.
  std::int32_t first_part = 1;
  // The record lists no part lengths, so this one number is all the store gets for cutting the
  // body. For example, 20 bytes at a part size of 8 with first_part 4 make parts 4 and 5 of 8
  // bytes and part 6 of 4.
  std::int64_t part_size = 0;
};
TESSALINE_RECORD(S3UploadPartsRequest) {
  using R = S3UploadPartsRequest;
  static const RecordCodec codec{
      "S3UploadPartsRequest",
      field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"),
      field<&R::key>("key"),
      field<&R::upload_id>("upload_id"),
      field<&R::first_part>("first_part"),
      field<&R::part_size>("part_size"),
  };
  return codec;
}

// The last step of an upload in parts: it names the stored parts that make up the object.
struct S3CompleteMultipartRequest {
  std::string connection_id;
  std::string bucket;
  std::string key;
  std::string upload_id;
  // The same type that s3_upload_parts answers with. When several streams carried the upload, the
  // caller joins their lists first; they are not sorted or checked for gaps here, and S3 wants the
  // part numbers ascending.
  std::vector<database::s3::S3UploadedPart> parts;
};
TESSALINE_RECORD(S3CompleteMultipartRequest) {
  using R = S3CompleteMultipartRequest;
  static const RecordCodec codec{
      "S3CompleteMultipartRequest", field<&R::connection_id>("connection_id"), field<&R::bucket>("bucket"),
      field<&R::key>("key"),        field<&R::upload_id>("upload_id"),         field<&R::parts>("parts"),
  };
  return codec;
}

// Gives up an upload in parts. It needs no part list, as the id stands for whatever has been
// stored under it.
struct S3AbortMultipartRequest {
  std::string connection_id;
  std::string bucket;
  std::string key;
  std::string upload_id;
};
TESSALINE_RECORD(S3AbortMultipartRequest) {
  using R = S3AbortMultipartRequest;
  static const RecordCodec codec{
      "S3AbortMultipartRequest", field<&R::connection_id>("connection_id"), field<&R::bucket>("bucket"),
      field<&R::key>("key"),     field<&R::upload_id>("upload_id"),
  };
  return codec;
}

//! The object-key records of several commands, each under its own name.
template <int Tag>
struct ObjectRequest {
  std::string connection_id;
  std::string bucket;
  std::string key;
};
using S3DownloadRequest = ObjectRequest<0>;
using S3GetObjectAclRequest = ObjectRequest<1>;
using S3GetTaggingRequest = ObjectRequest<2>;
// Runs on the template's tag, and any value other than 0 and 1 falls through to the last name. A
// fourth alias with tag 3 would therefore also be called S3GetTaggingRequest unless a case is
// added here.
constexpr const char* object_request_name(int tag) {
  return tag == 0 ? "S3DownloadRequest" : tag == 1 ? "S3GetObjectAclRequest" : "S3GetTaggingRequest";
}
template <int Tag>
TESSALINE_RECORD(ObjectRequest<Tag>) {
  using R = ObjectRequest<Tag>;
  // Inside a template there is one static per tag, so the three records keep separate codecs and
  // separate names although their fields are the same.
  static const RecordCodec codec{
      object_request_name(Tag),
      field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"),
      field<&R::key>("key"),
  };
  return codec;
}

// Copy and move need the same five fields. The tag makes them two distinct types, so that each can
// have its own codec and record name.
template <int Tag>
struct TransferRequest {
  std::string connection_id;
  std::string source_bucket;
  std::string source_key;
  std::string dest_bucket;
  std::string dest_key;
};
using S3CopyRequest = TransferRequest<0>;
using S3MoveRequest = TransferRequest<1>;
// Tag 0 is the copy and every other tag is named as the move, so a third alias would need its own
// case in the name below.
template <int Tag>
TESSALINE_RECORD(TransferRequest<Tag>) {
  using R = TransferRequest<Tag>;
  static const RecordCodec codec{
      Tag == 0 ? "S3CopyRequest" : "S3MoveRequest", field<&R::connection_id>("connection_id"),
      field<&R::source_bucket>("source_bucket"),    field<&R::source_key>("source_key"),
      field<&R::dest_bucket>("dest_bucket"),        field<&R::dest_key>("dest_key"),
  };
  return codec;
}

struct S3DeleteRequest {
  std::string connection_id;
  std::string bucket;
  // Passed to delete_objects as it stands: an empty list or a repeated key is not filtered out
  // here.
  std::vector<std::string> keys;
};
TESSALINE_RECORD(S3DeleteRequest) {
  using R = S3DeleteRequest;
  static const RecordCodec codec{
      "S3DeleteRequest",
      field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"),
      field<&R::keys>("keys"),
  };
  return codec;
}

// Describes a URL to be signed for one object, not a transfer: the bytes later move between the
// URL's user and the store, without this command.
struct S3PresignedUrlRequest {
  std::string connection_id;
  std::string bucket;
  std::string key;
  // Free text at this point; which words are accepted is up to generate_presigned_url.
  std::string operation;
  // Unsigned, so a lifetime cannot be negative, but no upper bound is set here. S3 itself limits a
  // version 4 signature to seven days, 604800 seconds.
  std::uint64_t expires_in_seconds = 0;
};
TESSALINE_RECORD(S3PresignedUrlRequest) {
  using R = S3PresignedUrlRequest;
  static const RecordCodec codec{
      "S3PresignedUrlRequest",           field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"),       field<&R::key>("key"),
      field<&R::operation>("operation"), field<&R::expires_in_seconds>("expires_in_seconds"),
  };
  return codec;
}

// Writes an object's ACL. Reading one goes through S3GetObjectAclRequest, which has the same
// address fields but no acl.
struct S3AclRequest {
  std::string connection_id;
  std::string bucket;
  std::string key;
  std::string acl;
};
TESSALINE_RECORD(S3AclRequest) {
  using R = S3AclRequest;
  static const RecordCodec codec{
      "S3AclRequest",
      field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"),
      field<&R::key>("key"),
      field<&R::acl>("acl"),
  };
  return codec;
}

// Also the request of s3_get_bucket_policy, which needs the same two fields. A field added for one
// of the two commands shows up in both.
struct S3GetBucketAclRequest {
  std::string connection_id;
  std::string bucket;
};
TESSALINE_RECORD(S3GetBucketAclRequest) {
  using R = S3GetBucketAclRequest;
  static const RecordCodec codec{
      "S3GetBucketAclRequest",
      field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"),
  };
  return codec;
}

// Shared by s3_put_bucket_acl and s3_put_bucket_policy, so the record name in its codec stands for
// either command.
struct S3BucketAclRequest {
  std::string connection_id;
  std::string bucket;
  // For s3_put_bucket_policy this holds the policy text instead of an ACL. The JSON name stays
  // "acl" in both cases, so callers of the policy command must send it under that name.
  std::string acl;
};
TESSALINE_RECORD(S3BucketAclRequest) {
  using R = S3BucketAclRequest;
  static const RecordCodec codec{
      "S3BucketAclRequest",
      field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"),
      field<&R::acl>("acl"),
  };
  return codec;
}

struct S3TaggingRequest {
  std::string connection_id;
  std::string bucket;
  std::string key;
  // A map holds one value per tag name and iterates in name order, so the order in which the page
  // listed the tags is lost.
  std::map<std::string, std::string> tags;
};
TESSALINE_RECORD(S3TaggingRequest) {
  using R = S3TaggingRequest;
  static const RecordCodec codec{
      "S3TaggingRequest",          field<&R::connection_id>("connection_id"),
      field<&R::bucket>("bucket"), field<&R::key>("key"),
      field<&R::tags>("tags"),
  };
  return codec;
}

//! Collects a download as the JSON array of its byte values, as it arrives.
class ByteArrayWriter {
 public:
  // The bracket is written up front, so an object of zero bytes, for which take adds nothing,
  // still finishes as the valid array "[]".
  ByteArrayWriter() { text_.push_back('['); }
  // Can be called any number of times, with pieces cut anywhere, since each byte is written on its
  // own. The pieces {7, 42} and {255} give "7,42,255" once finished. The status is there for the
  // download's callback and is always success.
  utils::Status take(std::string_view piece) {
    // The unsigned type matters: where plain char is signed, byte 255 would read as -1 and the
    // digit arithmetic below would write wrong characters.
    for (unsigned char byte : piece) {
      // The comma goes before a value, not after it, so the text never ends in a stray comma
      // whichever piece turns out to be the last.
      if (!first_) text_.push_back(',');
      first_ = false;
      // Writes the digits by hand, without leading zeros, which JSON forbids. Byte 7 skips both
      // tests and gives "7"; byte 42 skips this one and gives "42".
      if (byte >= 100) text_.push_back(static_cast<char>('0' + byte / 100));
      // The remainder drops the hundreds digit: for 205, 205 / 10 is 20 and 20 % 10 is 0, giving
      // "205". The test is on the whole byte, not on the digit, so that middle zero is kept.
      if (byte >= 10) text_.push_back(static_cast<char>('0' + byte / 10 % 10));
      text_.push_back(static_cast<char>('0' + byte % 10));
    }
    return {};
  }
  // Callable only on an rvalue, because it moves the text out: the writer is spent afterwards and
  // must not take more bytes.
  std::string finish() && {
    text_.push_back(']');
    return std::move(text_);
  }

 private:
  // Grows to as much as four characters per byte. A thousand bytes of 255 take 3000 digits, 999
  // commas and 2 brackets, 4001 characters in all.
  std::string text_;
  // Holds across calls of take, not per piece; otherwise the comma between two pieces would be
  // missing.
  bool first_ = true;
};

//! The page's file, passed on to the store as it arrives.
utils::Status upload_streamed(const ObjectStore& manager, const S3UploadRequest& request,
                              const std::shared_ptr<ipc::BodyPipe>& pipe) {
  // The store pulls: it calls the producer with a buffer to fill, and a read error of the pipe
  // reaches it as the producer's result. The pipe is captured by value, so the producer shares its
  // ownership. The size is taken before any byte is read.
  database::s3::UploadBody body{
      .producer = [pipe](std::span<char> buffer) { return pipe->read(buffer); },
      .size = pipe->size(),
  };
  // The result is kept rather than returned at once, because the pipe still has to be abandoned
  // whether the upload worked or failed.
  auto stored = manager.upload_object(request.connection_id, request.bucket, request.key, body, request.content_type);
  // However it ended, the shell stops reading the body.
  pipe->abandon();
  return stored;
}

}  // namespace

// In each entry the names in braces match the handler's parameters by position, so a parameter
// that is added, removed or moved has to change in both places. Handlers take their arguments by
// value; holding the registry's shared pointer keeps it alive until the call is done.
void register_s3_commands(ipc::CommandTable& table) {
  table.add_async("s3_connect", {"connectionId", "config", "s3Manager", "connectionService"},
                  [](std::string connection_id, database::s3::S3ConnectionConfig config, Manager manager,
                     std::shared_ptr<services::ConnectionService> connections) {
                    // A stored connection's time limits hold for its client too; any other
                    // client gets those of a new connection.
                    auto stored = connections->get_connection(connection_id);
                    // An id without a stored connection, such as one being tried before it is
                    // saved, falls back to a default-built ConnectionConfig.
                    const auto limits = stored ? *stored : utils::ConnectionConfig{};
                    // Overwrites whatever limits came in with the config, so the page cannot set
                    // them through this command. Both must be set before add_client receives the
                    // config.
                    config.timeout = database::connection_request_timeout(limits);
                    config.connect_timeout = database::connection_connect_timeout(limits);
                    // The client has to be registered first, since test_connection is given
                    // nothing but the id. The test's result is the command's answer; a failed test
                    // does not take the client out again here.
                    manager->add_client(connection_id, config);
                    return manager->test_connection(connection_id);
                  });
  table.add_async("s3_disconnect", {"connectionId", "s3Manager"},
                  [](std::string connection_id, Manager manager) { manager->remove_client(connection_id); });
  table.add_async("s3_test_connection", {"connectionId", "s3Manager"},
                  [](std::string connection_id, Manager manager) { return manager->test_connection(connection_id); });

  table.add_async("s3_list_buckets", {"connectionId", "s3Manager"},
                  [](std::string connection_id, Manager manager) { return manager->list_buckets(connection_id); });
  table.add_async("s3_list_objects", {"request", "s3Manager"}, [](S3ListRequest request, Manager manager) {
    // Names the listing options one by one, so two optional strings cannot be swapped unnoticed.
    // Designated initializers must follow the order in which the options type declares its
    // members.
    return manager->list_objects(request.connection_id, request.bucket,
                                 {.prefix = request.prefix,
                                  .delimiter = request.delimiter,
                                  .max_keys = request.max_keys,
                                  .continuation_token = request.continuation_token});
  });
  table.add_async("s3_search_objects", {"request", "s3Manager"}, [](S3SearchRequest request, Manager manager) {
    return manager->search_objects(request.connection_id, request.bucket, request.search_term, request.prefix);
  });
  table.add_async("s3_get_bucket_stats", {"connectionId", "bucket", "s3Manager"},
                  [](std::string connection_id, std::string bucket, Manager manager) {
                    return manager->bucket_stats(connection_id, bucket);
                  });

  // Takes the bytes in one of two forms: a raw body streamed through the pipe, or a JSON array in
  // the request's data. The first avoids holding the whole object in memory here.
  table.add_async(
      "s3_upload_object", {"request", "body", "s3Manager"},
      [](S3UploadRequest request, ipc::CallBody body, Manager manager) -> utils::Status {
        // The raw body wins: if data was sent as well, it is ignored.
        if (body.pipe) return upload_streamed(*manager, request, body.pipe);
        // The codec lets data be absent because of the streamed form, so its absence without a
        // body has to be refused here. An empty array is present and passes, which asks for an
        // object of zero bytes.
        if (!request.data)
          return std::unexpected(Error::invalid_input("missing field `data`").with_key("field_missing", {"data"}));
        std::string bytes(request.data->begin(), request.data->end());
        // Frees the decoded array before the upload starts, so that a large object is not held
        // twice for as long as the network takes.
        request.data.reset();
        return manager->upload_object(request.connection_id, request.bucket, request.key,
                                      database::s3::UploadBody{.bytes = bytes}, request.content_type);
      });
  // The first of the calls of an upload in parts: create, then s3_upload_parts once per stream,
  // then complete or abort. The upload's id ties them together, and no state of the upload is kept
  // in these handlers.
  table.add_async("s3_create_multipart_upload", {"request", "s3Manager"},
                  [](S3CreateMultipartRequest request, Manager manager) {
                    return manager->create_multipart_upload(request.connection_id, request.bucket, request.key,
                                                            request.size, request.content_type);
                  });
  table.add_async(
      "s3_upload_parts", {"request", "body", "s3Manager"},
      [](S3UploadPartsRequest request, ipc::CallBody body,
         Manager manager) -> utils::Result<std::vector<database::s3::S3UploadedPart>> {
        // There is no JSON form of the parts as there is for a whole object, so a call without a
        // raw body is refused before the store is asked.
        if (!body.pipe)
          return std::unexpected(
              Error::invalid_input("the parts come as the call's body").with_key("upload_parts_without_body"));
        auto pipe = body.pipe;
        // Records that the page's side failed, which the store's error alone would not tell. It is
        // shared and atomic so that the producer can be copied or run on another thread and still
        // set the flag read below.
        auto broke_off = std::make_shared<std::atomic<bool>>(false);
        database::s3::UploadBody parts{
            .producer =
                [pipe, broke_off](std::span<char> buffer) {
                  auto read = pipe->read(buffer);
                  // The error is noted and then still returned, so the store sees the failed read
                  // and can end its transfer.
                  if (!read) broke_off->store(true);
                  return read;
                },
            .size = pipe->size(),
        };
        // On success the answer lists the parts sent, which the caller keeps for
        // s3_complete_multipart_upload.
        auto sent = manager->upload_parts(request.connection_id, request.bucket, request.key, request.upload_id,
                                          request.first_part, request.part_size, parts);
        pipe->abandon();
        // A body that broke off may mean the page is gone and will never abort: the
        // upload cannot be completed, and its stored parts would stay.
        if (!sent && broke_off->load())
          if (auto aborted = manager->abort_multipart_upload(request.connection_id, request.bucket, request.key,
                                                             request.upload_id);
              !aborted)
            TESSALINE_LOG_DEBUG("upload {} not aborted after its body broke off: {}", request.upload_id,
                                aborted.error().message());
        return sent;
      });
  table.add_async("s3_complete_multipart_upload", {"request", "s3Manager"},
                  [](S3CompleteMultipartRequest request, Manager manager) {
                    return manager->complete_multipart_upload(request.connection_id, request.bucket, request.key,
                                                              request.upload_id, request.parts);
                  });
  // For the page's own decision to give up. An upload whose body broke off has already had an
  // abort attempted by s3_upload_parts.
  table.add_async(
      "s3_abort_multipart_upload", {"request", "s3Manager"}, [](S3AbortMultipartRequest request, Manager manager) {
        return manager->abort_multipart_upload(request.connection_id, request.bucket, request.key, request.upload_id);
      });
  table.add_async(
      "s3_download_object", {"request", "s3Manager"},
      [](S3DownloadRequest request, Manager manager) -> utils::Result<ipc::JsonText> {
        // The whole object is gathered as text before anything is answered, so memory use follows
        // the object's size; s3_download_file takes a path to save to instead.
        ByteArrayWriter writer;
        // The callback borrows the local writer, which outlives the download call. If the download
        // fails midway, the macro returns the error and the half-written array is dropped.
        TESSALINE_RETURN_IF_ERROR(manager->download_object(request.connection_id, request.bucket, request.key,
                                                           [&](std::string_view piece) { return writer.take(piece); }));
        // The text is already JSON, so it is wrapped as such and not encoded again as a string.
        // The move is needed because finish accepts only an rvalue.
        return ipc::JsonText{std::move(writer).finish()};
      });
  table.add_async("s3_delete_object", {"connectionId", "bucket", "key", "s3Manager"},
                  [](std::string connection_id, std::string bucket, std::string key, Manager manager) {
                    return manager->delete_object(connection_id, bucket, key);
                  });
  table.add_async("s3_copy_object", {"request", "s3Manager"}, [](S3CopyRequest request, Manager manager) {
    return manager->copy_object(request.connection_id, request.source_bucket, request.source_key, request.dest_bucket,
                                request.dest_key);
  });
  // Takes the same arguments as the copy, but the separate request type keeps the two from being
  // mixed up at compile time.
  table.add_async("s3_move_object", {"request", "s3Manager"}, [](S3MoveRequest request, Manager manager) {
    return manager->move_object(request.connection_id, request.source_bucket, request.source_key, request.dest_bucket,
                                request.dest_key);
  });
  table.add_async("s3_create_folder", {"connectionId", "bucket", "folderPath", "s3Manager"},
                  [](std::string connection_id, std::string bucket, std::string folder_path, Manager manager) {
                    return manager->create_folder(connection_id, bucket, folder_path);
                  });

  // Sends a path instead of bytes, so the file's content does not pass through the call as it does
  // with s3_upload_object.
  table.add_async("s3_upload_file", {"connectionId", "bucket", "key", "filePath", "contentType", "s3Manager"},
                  [](std::string connection_id, std::string bucket, std::string key, std::string file_path,
                     std::optional<std::string> content_type, Manager manager) {
                    return manager->upload_file(connection_id, bucket, key, file_path, std::move(content_type));
                  });
  table.add_async("s3_download_file", {"connectionId", "bucket", "key", "savePath", "s3Manager"},
                  [](std::string connection_id, std::string bucket, std::string key, std::string save_path,
                     Manager manager) { return manager->download_file(connection_id, bucket, key, save_path); });

  // The bucket travels as "bucketName" here and in s3_delete_bucket, while the object commands
  // call it "bucket". An absent region is passed on as an empty optional.
  table.add_async("s3_create_bucket", {"connectionId", "bucketName", "region", "s3Manager"},
                  [](std::string connection_id, std::string bucket, std::optional<std::string> region,
                     Manager manager) { return manager->create_bucket(connection_id, bucket, region); });
  table.add_async("s3_delete_bucket", {"connectionId", "bucketName", "s3Manager"},
                  [](std::string connection_id, std::string bucket, Manager manager) {
                    return manager->delete_bucket(connection_id, bucket);
                  });
  table.add_async("s3_delete_objects", {"request", "s3Manager"}, [](S3DeleteRequest request, Manager manager) {
    return manager->delete_objects(request.connection_id, request.bucket, request.keys);
  });
  table.add_async("s3_get_object_metadata", {"connectionId", "bucket", "key", "s3Manager"},
                  [](std::string connection_id, std::string bucket, std::string key, Manager manager) {
                    return manager->get_object_metadata(connection_id, bucket, key);
                  });

  table.add_async("s3_generate_presigned_url", {"request", "s3Manager"},
                  [](S3PresignedUrlRequest request, Manager manager) {
                    return manager->generate_presigned_url(request.connection_id, request.bucket, request.key,
                                                           request.operation, request.expires_in_seconds);
                  });

  table.add_async("s3_get_object_acl", {"request", "s3Manager"}, [](S3GetObjectAclRequest request, Manager manager) {
    return manager->get_object_acl(request.connection_id, request.bucket, request.key);
  });
  table.add_async("s3_put_object_acl", {"request", "s3Manager"}, [](S3AclRequest request, Manager manager) {
    return manager->put_object_acl(request.connection_id, request.bucket, request.key, request.acl);
  });
  table.add_async("s3_get_bucket_acl", {"request", "s3Manager"}, [](S3GetBucketAclRequest request, Manager manager) {
    return manager->get_bucket_acl(request.connection_id, request.bucket);
  });
  table.add_async("s3_put_bucket_acl", {"request", "s3Manager"}, [](S3BucketAclRequest request, Manager manager) {
    return manager->put_bucket_acl(request.connection_id, request.bucket, request.acl);
  });
  table.add_async("s3_get_bucket_policy", {"request", "s3Manager"}, [](S3GetBucketAclRequest request, Manager manager) {
    return manager->get_bucket_policy(request.connection_id, request.bucket);
  });
  // The request's acl member carries the policy text here; it is handed on unparsed.
  table.add_async("s3_put_bucket_policy", {"request", "s3Manager"}, [](S3BucketAclRequest request, Manager manager) {
    return manager->put_bucket_policy(request.connection_id, request.bucket, request.acl);
  });
  table.add_async("s3_get_object_tagging", {"request", "s3Manager"}, [](S3GetTaggingRequest request, Manager manager) {
    return manager->get_object_tagging(request.connection_id, request.bucket, request.key);
  });
  table.add_async("s3_put_object_tagging", {"request", "s3Manager"}, [](S3TaggingRequest request, Manager manager) {
    return manager->put_object_tagging(request.connection_id, request.bucket, request.key, request.tags);
  });
}

}  // namespace tessaline::commands
