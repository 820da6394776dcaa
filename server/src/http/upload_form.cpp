#include "http/upload_form.h"

#include <algorithm>

namespace tessavane::server {

namespace {

constexpr std::size_t kMaxTextBytes = 4096;

}  // namespace

void FormCollector::begin_part(const std::string& name) {
    text_ = nullptr;
    into_file_ = false;
    if (refusal_) return;
    if (target_.stage && name == target_.file_part) {
        if (!form_.file) {
            form_.file = target_.stage();
            if (!form_.file) refusal_ = service_unavailable("服务器存储写入失败，请稍后重试");
            into_file_ = form_.file != nullptr;
        }
    } else if (std::find(target_.text_parts.begin(), target_.text_parts.end(), name) != target_.text_parts.end()) {
        // Only names the route reads are kept, so the texts stay within its few fields.
        auto [slot, fresh] = form_.texts.try_emplace(name);
        if (fresh) text_ = &slot->second;
    }
}

void FormCollector::append(const char* data, std::size_t length) {
    if (into_file_) {
        if (form_.file->size() + length > target_.max_file_bytes) {
            refusal_ = payload_too_large("分块过大");
            into_file_ = false;
        } else if (!form_.file->append(data, length)) {
            refusal_ = service_unavailable("服务器存储写入失败，请稍后重试");
            into_file_ = false;
        }
    } else if (text_ && text_->size() <= kMaxTextBytes) {
        // One byte past the limit is kept, so that the reader of the part sees it is too long.
        text_->append(data, std::min(length, kMaxTextBytes + 1 - text_->size()));
    }
}

Result<UploadForm> FormCollector::finish(const std::optional<std::string>& malformed) {
    if (refusal_) return *refusal_;  // met before whatever the parser refused later
    if (malformed) return bad_request(*malformed);
    return std::move(form_);
}

}  // namespace tessavane::server
