#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/http_request.h"
#include "http/multipart_parser.h"
#include "storage/staged_chunk.h"
#include "support/result.h"

namespace tessavane::server {

// A multipart upload read as it arrives: the small text parts in memory, the one file part
// straight into a staged chunk on disk, so an upload never holds the whole chunk in memory.
struct UploadForm {
    std::map<std::string, std::string> texts;  // the first part of each text part read, cut after 4 KiB
    std::unique_ptr<StagedChunk> file;         // nothing when the body had no such part
};

// Whether an upload may start, judged from its request alone before any of its body is kept
// (its bearer token, a place among its user's uploads). What it gives is held until the
// upload ends, then dropped.
using UploadAdmission = std::function<Result<std::shared_ptr<void>>(const HttpRequest&)>;

// What a form route takes from its body: the text parts it reads; for an upload also where it
// wants its file part (the part's name, its largest size, and the place that stages it on
// disk); and who may send it.
struct UploadTarget {
    std::string file_part;
    std::size_t max_file_bytes = 0;
    std::function<std::unique_ptr<StagedChunk>()> stage;  // none: the route takes no file part
    UploadAdmission admit;                                // none: every upload is read
    std::vector<std::string> text_parts;                  // any other part is read and dropped
};

// Takes the parts of a multipart body as the HTTP layer parses them. Refusals (a file part
// larger than allowed, a disk that refuses) are kept until the whole body is read, so the
// connection stays usable.
class FormCollector : public MultipartSink {
public:
    // Keeps the target's text parts and its file part; every other part is dropped.
    explicit FormCollector(const UploadTarget& target) : target_(target) {}

    void begin_part(const std::string& name) override;
    void append(const char* data, std::size_t length) override;
    // `malformed`: why the body was no whole, well-formed form, if it was not.
    Result<UploadForm> finish(const std::optional<std::string>& malformed);

private:
    const UploadTarget& target_;
    UploadForm form_;
    std::optional<ApiError> refusal_;
    std::string* text_ = nullptr;  // where the current text part goes; nothing: dropped
    bool into_file_ = false;
};

}  // namespace tessavane::server
