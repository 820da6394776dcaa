#pragma once

#include <httplib.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "storage/chunk_store.h"
#include "support/result.h"

namespace tessavane::server {

// A multipart upload read as it arrives: the small text parts in memory, the one file part
// straight into a staged chunk on disk, so an upload never holds the whole chunk in memory.
struct UploadForm {
    std::map<std::string, std::string> texts;  // the first part of each name, cut after 4 KiB
    std::unique_ptr<StagedChunk> file;         // nothing when the body had no such part
};

// Reads the whole body through `reader`. Refusals (too many parts, a file part larger than
// `max_file_bytes`, a broken body) are given only once the body is read, so the connection
// stays usable.
Result<UploadForm> read_upload_form(const httplib::Request& req, const httplib::Response& res,
                                    const httplib::ContentReader& reader, ChunkStore& chunks,
                                    std::string_view file_part, std::size_t max_file_bytes);

// Reads and drops the body of a request that is refused before its body matters.
void discard_body(const httplib::Request& req, const httplib::ContentReader& reader);

}  // namespace tessavane::server
