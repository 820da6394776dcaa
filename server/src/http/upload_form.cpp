#include "http/upload_form.h"

#include <algorithm>
#include <optional>

namespace tessavane::server {

namespace {

constexpr std::size_t kMaxTextBytes = 4096;
constexpr int kMaxParts = 32;

}  // namespace

void discard_body(const httplib::Request& req, const httplib::ContentReader& reader) {
    const auto drop = [](const char*, std::size_t) { return true; };
    if (req.is_multipart_form_data()) {
        reader([](const httplib::MultipartFormData&) { return true; }, drop);
    } else {
        reader(drop);
    }
}

Result<UploadForm> read_upload_form(const httplib::Request& req, const httplib::Response& res,
                                    const httplib::ContentReader& reader, ChunkStore& chunks,
                                    std::string_view file_part, std::size_t max_file_bytes) {
    if (!req.is_multipart_form_data()) {
        discard_body(req, reader);
        return bad_request("请求体必须是 multipart/form-data 表单");
    }

    UploadForm form;
    std::optional<ApiError> refusal;
    std::string* text = nullptr;  // where the current text part goes; nothing: dropped
    bool into_file = false;
    int parts = 0;

    const bool complete = reader(
        [&](const httplib::MultipartFormData& part) {
            text = nullptr;
            into_file = false;
            if (++parts > kMaxParts) {
                refusal = bad_request("表单字段过多");
            } else if (part.name == file_part) {
                if (!form.file) {
                    form.file = chunks.stage();
                    if (!form.file) refusal = service_unavailable("服务器存储写入失败，请稍后重试");
                    into_file = form.file != nullptr;
                }
            } else {
                auto [slot, fresh] = form.texts.try_emplace(part.name);
                if (fresh) text = &slot->second;
            }
            return true;
        },
        [&](const char* data, std::size_t length) {
            if (into_file) {
                if (form.file->size() + length > max_file_bytes) {
                    refusal = payload_too_large("分块过大");
                    into_file = false;
                } else if (!form.file->append(data, length)) {
                    refusal = service_unavailable("服务器存储写入失败，请稍后重试");
                    into_file = false;
                }
            } else if (text && text->size() <= kMaxTextBytes) {
                // One byte past the limit is kept, so that the reader of the part sees it is too long.
                text->append(data, std::min(length, kMaxTextBytes + 1 - text->size()));
            }
            return true;
        });

    if (!complete) {
        if (res.status == 413) return payload_too_large("请求体过大");
        return bad_request("表单格式错误");
    }
    if (refusal) return *refusal;
    return form;
}

}  // namespace tessavane::server
