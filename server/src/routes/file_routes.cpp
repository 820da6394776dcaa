#include "routes/file_routes.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "accounts/account_store.h"
#include "accounts/key_sizes.h"
#include "codec/identifiers.h"
#include "http/bearer_auth.h"
#include "http/form_body.h"
#include "http/json_reply.h"
#include "http/upload_form.h"
#include "routes/route_handler.h"
#include "support/clock.h"
#include "support/secure_random.h"
#include "transfers/transfer_store.h"
#include "transfers/upload_slots.h"

namespace tessavane::server {

namespace {

using nlohmann::json;
using Request = HttpRequest;
using Response = HttpResponse;

constexpr std::int64_t kMaxChunkSize = kPlainChunkSize + kChunkOverhead;
// One encrypted chunk and the form around it.
constexpr std::size_t kMaxUploadBodyBytes = kMaxChunkSize + 64 * 1024;
constexpr std::size_t kMaxFileNameBytes = 1024;
constexpr std::int64_t kMaxPageSize = 100;

bool same_chunk(const StoredChunk& stored, const StoredChunk& offered) {
    return stored.size == offered.size && stored.digest == offered.digest;
}

// Refused when a chunk of `size` bytes, at what it is charged, would take the owner past a quota:
// of the chunks that no record names yet, or of all the owner's chunks.
Result<Done> check_quota(ServerContext& ctx, Database::Connection& c, std::int64_t owner, std::int64_t size) {
    const OwnerCharge charged = transfer_store::charge_of(c, owner);
    const std::int64_t charge = charged_size(size);
    if (charged.unrecorded_bytes + charge > ctx.uploads.unrecorded_quota_bytes) {
        return ApiError{507, "未登记的分块已达上限（" + std::to_string(ctx.uploads.unrecorded_quota_bytes) +
                                 " 字节），请先完成已开始的传输，或等未完成的分块过期后再试"};
    }
    if (charged.all_bytes + charge > ctx.uploads.user_quota_bytes) {
        return ApiError{507, "账号的存储空间已满（上限 " + std::to_string(ctx.uploads.user_quota_bytes) + " 字节）"};
    }
    return Done{};
}

// Refused while the data volume has less free space than the reserve, so that uploads never
// take the last of it from the database and the logs.
Result<Done> check_free_space(ServerContext& ctx) {
    const auto available = ctx.chunks.available_bytes();
    if (!available || *available >= static_cast<std::uint64_t>(ctx.uploads.disk_reserve_bytes)) return Done{};
    return ApiError{507, "服务器存储空间不足，暂时不能上传，请稍后再试"};
}

Result<std::string> read_file_id(const FormBody& form) {
    auto file_id = form.text("file_id", 64);
    if (!file_id.ok()) return file_id.error();
    if (!is_valid_file_id(file_id.value())) return bad_request("file_id 格式不正确：须为 1 到 64 个字母、数字或 -");
    return file_id;
}

// POST /files/upload_chunk, once the body is read: the staged chunk is checked, then moved
// into place and recorded.
Result<json> store_chunk(ServerContext& ctx, const TokenHolder& holder, UploadForm& upload) {
    const FormBody form(std::move(upload.texts));
    auto file_id = read_file_id(form);
    if (!file_id.ok()) return file_id.error();
    auto index = form.decimal("chunk_index");
    if (!index.ok()) return index.error();
    if (index.value() >= ctx.uploads.max_chunk_count()) {
        return payload_too_large("chunk_index 超出范围：服务器允许的单个文件最多 " +
                                 std::to_string(ctx.uploads.max_chunk_count()) + " 块");
    }
    if (!upload.file) return bad_request("缺少表单字段 file");
    StagedChunk& staged = *upload.file;
    if (static_cast<std::int64_t>(staged.size()) < kChunkOverhead) return bad_request("分块过短，不是有效的加密分块");

    if (auto room = check_free_space(ctx); !room.ok()) return room.error();

    StoredChunk offered{static_cast<std::int64_t>(staged.size()), {}, {}};
    if (!staged.finish(offered.digest)) return service_unavailable("服务器存储写入失败，请稍后重试");
    const std::int64_t owner = holder.user_ref;

    // Check ownership and earlier uploads of this index before the chunk is kept.
    struct Target {
        StoredFile file;
        bool already_stored = false;
    };
    auto target = ctx.db.transaction([&](Database::Connection& c) -> Result<Target> {
        // An upload refused for the quota claims no new file id: a row each would cost what no
        // quota counts. A file already claimed is checked below, after a retry of a stored chunk.
        const bool new_file = !transfer_store::find_file(c, file_id.value());
        if (new_file) {
            if (auto full = check_quota(ctx, c, owner, offered.size); !full.ok()) return full.error();
        }
        StoredFile claimed = transfer_store::claim_file(c, file_id.value(), owner, random_hex(16));
        if (claimed.owner_ref != owner) return forbidden("该文件由其他用户上传，无权写入");
        if (auto stored = transfer_store::find_chunk(c, claimed.ref, index.value())) {
            if (!same_chunk(*stored, offered)) return conflict("该分块已上传且内容不同");
            return Target{claimed, true};
        }
        if (transfer_store::find_transfer(c, file_id.value())) return conflict("该文件已登记完成，不能再上传新分块");
        if (!new_file) {
            if (auto full = check_quota(ctx, c, owner, offered.size); !full.ok()) return full.error();
        }
        return Target{claimed, false};
    });
    if (!target.ok()) return target.error();
    const json accepted{{"file_id", file_id.value()}, {"chunk_index", index.value()}, {"size", offered.size}};
    if (target.value().already_stored) return accepted;  // the client's retry of a chunk that arrived
    const StoredFile& file = target.value().file;

    auto blob = ctx.chunks.commit(staged, file.storage_name);
    if (!blob) return service_unavailable("服务器存储写入失败，请稍后重试");
    offered.blob_name = *blob;

    // Two uploads of one index may race: the first row wins, and the other's file goes away
    // (a retry with the same bytes still counts as stored). Between the two transactions the
    // file id may have expired and its row id gone to another file, or it may have been
    // recorded: the claim is looked at again first.
    bool expired = false;
    auto ours = ctx.db.transaction([&](Database::Connection& c) -> Result<bool> {
        const auto current = transfer_store::find_file(c, file_id.value());
        expired = !current || current->ref != file.ref || current->storage_name != file.storage_name;
        if (expired) return service_unavailable("上传期间该文件的分块已过期，请重新上传");
        if (auto stored = transfer_store::find_chunk(c, file.ref, index.value())) {
            if (same_chunk(*stored, offered)) return false;
            return conflict("该分块已上传且内容不同");
        }
        if (transfer_store::find_transfer(c, file_id.value())) return conflict("该文件已登记完成，不能再上传新分块");
        // Checked again here, where parallel uploads of the same user take turns.
        if (auto full = check_quota(ctx, c, owner, offered.size); !full.ok()) return full.error();
        if (!transfer_store::add_chunk(c, file, index.value(), offered)) return conflict("该分块已上传且内容不同");
        return true;
    });
    if (!ours.ok() || !ours.value()) ctx.chunks.remove(offered.blob_name);
    if (expired) ctx.chunks.remove_folder_if_empty(file.storage_name);
    if (!ours.ok()) return ours.error();
    return accepted;
}

// Before any of an upload's body is kept: a live session, and a place among its user's uploads.
Result<std::shared_ptr<void>> admit_upload(ServerContext& ctx, UploadSlots& slots, const Request& req) {
    auto holder = authenticate(req, ctx.db, ctx.tokens, TokenKind::session);
    if (!holder.ok()) return holder.error();
    auto place = slots.take(holder.value().user_ref);
    if (!place) return too_many_requests("同时上传的分块过多，请稍后重试", 1);
    return place;
}

// Before a transfer record's form is parsed: a live session.
Result<std::shared_ptr<void>> admit_record(ServerContext& ctx, const Request& req) {
    auto holder = authenticate(req, ctx.db, ctx.tokens, TokenKind::session);
    if (!holder.ok()) return holder.error();
    return std::shared_ptr<void>();
}

void upload_chunk(ServerContext& ctx, const Request& req, Response& res, Result<UploadForm>& upload) {
    auto holder = authenticate(req, ctx.db, ctx.tokens, TokenKind::session);
    if (!holder.ok()) return write_error(res, holder.error());
    if (!upload.ok()) return write_error(res, upload.error());
    reply(res, store_chunk(ctx, holder.value(), upload.value()));
}

bool same_record(const TransferRecord& a, const TransferRecord& b) {
    return a.sender_ref == b.sender_ref && a.receiver_ref == b.receiver_ref && a.total_chunks == b.total_chunks &&
           a.file_size == b.file_size && a.file_name == b.file_name && a.kem_ciphertext == b.kem_ciphertext &&
           a.global_signature == b.global_signature;
}

Result<Bytes> read_ciphertext(const FormBody& form, std::string_view name) {
    auto text = form.text(name, (kKemCiphertextSize + 2) / 3 * 4);
    if (!text.ok()) return text.error();
    auto bytes = decode_base64_strict(text.value());
    if (!bytes) return bad_request(std::string(name) + " 不是合法的 base64");
    if (bytes->size() != kKemCiphertextSize) {
        return bad_request(std::string(name) + " 长度错误，应为 " + std::to_string(kKemCiphertextSize) + " 字节");
    }
    return std::move(*bytes);
}

// POST /files/finalize
Result<json> finalize_transfer(ServerContext& ctx, const TokenHolder& holder, const Request& req) {
    auto form_result = FormBody::of(req);
    if (!form_result.ok()) return form_result.error();
    const FormBody& form = form_result.value();

    auto file_id = read_file_id(form);
    if (!file_id.ok()) return file_id.error();
    auto sender_id = form.text("sender_id", kMaxUserIdBytes);
    if (!sender_id.ok()) return sender_id.error();
    auto receiver_id = form.text("receiver_id", kMaxUserIdBytes);
    if (!receiver_id.ok()) return receiver_id.error();
    auto total_chunks = form.decimal("total_chunks");
    if (!total_chunks.ok()) return total_chunks.error();
    auto signature = read_ciphertext(form, "global_signature");
    if (!signature.ok()) return signature.error();
    auto ciphertext = read_ciphertext(form, "kem_ciphertext");
    if (!ciphertext.ok()) return ciphertext.error();
    auto file_name = form.text("file_name", kMaxFileNameBytes);
    if (!file_name.ok()) return file_name.error();
    auto file_size = form.decimal("file_size");
    if (!file_size.ok()) return file_size.error();

    if (std::string(trim(sender_id.value())) != holder.user_id) return forbidden("sender_id 必须是当前登录账号");
    if (file_size.value() < 1) return bad_request("文件为空，无法登记");
    if (file_size.value() > ctx.uploads.max_file_bytes) {
        return payload_too_large("文件超过服务器允许的最大大小（" + std::to_string(ctx.uploads.max_file_bytes) + " 字节）");
    }
    const std::int64_t expected_chunks = (file_size.value() + kPlainChunkSize - 1) / kPlainChunkSize;
    if (total_chunks.value() != expected_chunks) return bad_request("total_chunks 与 file_size 不符");

    const std::string receiver_text(trim(receiver_id.value()));
    auto receiver = ctx.db.read([&](Database::Connection& c) { return account_store::find(c, receiver_text); });
    if (!receiver) return not_found("接收方不存在");

    TransferRecord record;
    record.file_id = file_id.value();
    record.sender_ref = holder.user_ref;
    record.receiver_ref = receiver->ref;
    record.sender_id = holder.user_id;
    record.receiver_id = receiver->user_id;
    record.total_chunks = total_chunks.value();
    record.file_size = file_size.value();
    record.file_name = file_name.value();
    record.kem_ciphertext = std::move(ciphertext.value());
    record.global_signature = std::move(signature.value());
    record.created_at = unix_now();

    // Every chunk below the count must be there and hold its share of the file: full chunks
    // but the last, which holds the rest.
    const std::int64_t full_chunk = kPlainChunkSize + kChunkOverhead;
    const std::int64_t last_chunk = record.file_size - (record.total_chunks - 1) * kPlainChunkSize + kChunkOverhead;
    struct Saved {
        TransferRecord record;
        std::vector<std::string> surplus_blobs;  // chunks past the count, which no download reaches
    };
    auto saved = ctx.db.transaction([&](Database::Connection& c) -> Result<Saved> {
        auto file = transfer_store::find_file(c, record.file_id);
        if (!file) return bad_request("该文件还没有上传任何分块");
        if (file->owner_ref != record.sender_ref) return forbidden("该文件由其他用户上传，无权登记");
        if (auto existing = transfer_store::find_transfer(c, record.file_id)) {
            if (!same_record(*existing, record)) return conflict("该文件已登记，且登记内容不同");
            return Saved{std::move(*existing), {}};  // the client's retry of a record that arrived
        }
        const std::int64_t present = transfer_store::count_chunks_below(c, file->ref, record.total_chunks);
        if (present != record.total_chunks) {
            return bad_request("分块不完整：还缺 " + std::to_string(record.total_chunks - present) + " 块");
        }
        if (auto misfit = transfer_store::first_misfit_chunk(c, file->ref, record.total_chunks, full_chunk, last_chunk)) {
            const std::int64_t expected = misfit->first == record.total_chunks - 1 ? last_chunk : full_chunk;
            return bad_request("分块 " + std::to_string(misfit->first) + " 的大小与 file_size 不符：应为 " +
                               std::to_string(expected) + " 字节，实为 " + std::to_string(misfit->second) + " 字节");
        }
        auto surplus = transfer_store::take_chunks_from(c, file->ref, record.total_chunks);
        transfer_store::add_transfer(c, file->ref, record);
        return Saved{record, std::move(surplus)};
    });
    if (!saved.ok()) return saved.error();
    // A crash before these go leaves files that no row names, which the next start sweeps.
    for (const auto& blob : saved.value().surplus_blobs) ctx.chunks.remove(blob);
    const TransferRecord& landed = saved.value().record;
    return json{{"file_id", landed.file_id},
                {"total_chunks", landed.total_chunks},
                {"created_at", iso8601_utc(landed.created_at)},
                {"message", "登记成功"}};
}

Result<std::pair<std::int64_t, std::int64_t>> read_page(const Request& req) {
    const auto number = [&req](const char* name, std::int64_t fallback) -> std::optional<std::int64_t> {
        if (!req.has_param(name)) return fallback;
        return parse_decimal(req.get_param_value(name), 9);
    };
    const auto page = number("page", 1);
    const auto size = number("size", 10);
    if (!page || !size || *page < 1 || *size < 1 || *size > kMaxPageSize) {
        return bad_request("分页参数错误：page 从 1 开始，size 为 1 到 100");
    }
    return std::make_pair(*page, *size);
}

using ListTransfers = TransferPage (*)(Database::Connection&, std::int64_t user_ref, std::int64_t page,
                                       std::int64_t size);
using TransferItem = json (*)(const TransferRecord&);

// The page that the request's page and size ask for of the caller's transfers, each shown by `item`.
Result<json> transfer_page(ServerContext& ctx, const TokenHolder& holder, const Request& req, ListTransfers list,
                           TransferItem item) {
    auto page = read_page(req);
    if (!page.ok()) return page.error();
    auto listed = ctx.db.read(
        [&](Database::Connection& c) { return list(c, holder.user_ref, page.value().first, page.value().second); });
    json items = json::array();
    for (const auto& record : listed.items) items.push_back(item(record));
    return json{{"items", std::move(items)},
                {"total", listed.total},
                {"page", page.value().first},
                {"size", page.value().second}};
}

json sent_item(const TransferRecord& record) {
    return json{{"file_id", record.file_id},
                {"file_name", record.file_name},
                {"receiver_id", record.receiver_id},
                {"file_size", record.file_size},
                {"total_chunks", record.total_chunks},
                {"created_at", iso8601_utc(record.created_at)}};
}

json inbox_item(const TransferRecord& record) {
    return json{{"file_id", record.file_id},
                {"sender_id", record.sender_id},
                {"total_chunks", record.total_chunks},
                {"created_at", iso8601_utc(record.created_at)},
                {"file_name", record.file_name},
                {"file_size", record.file_size},
                {"kem_ciphertext", encode_base64(record.kem_ciphertext)},
                {"global_signature", encode_base64(record.global_signature)}};
}

// GET /files/sent
Result<json> sent_list(ServerContext& ctx, const TokenHolder& holder, const Request& req) {
    return transfer_page(ctx, holder, req, transfer_store::list_sent, sent_item);
}

// GET /files/list/{user_id}
Result<json> inbox_list(ServerContext& ctx, const TokenHolder& holder, const Request& req) {
    if (req.matches[1] != holder.user_id) return forbidden("只能查看自己的收件箱");
    return transfer_page(ctx, holder, req, transfer_store::list_received, inbox_item);
}

// A recorded transfer that the caller sent or receives; 404 for everyone else, so that
// others cannot even learn that the file id exists.
Result<TransferRecord> visible_transfer(ServerContext& ctx, const TokenHolder& holder, const std::string& file_id) {
    if (!is_valid_file_id(file_id)) return not_found("文件不存在");
    auto record = ctx.db.read([&](Database::Connection& c) { return transfer_store::find_transfer(c, file_id); });
    if (!record || (record->sender_ref != holder.user_ref && record->receiver_ref != holder.user_ref)) {
        return not_found("文件不存在");
    }
    return std::move(*record);
}

// GET /api/transfer/download/{file_id}/meta
Result<json> transfer_meta(ServerContext& ctx, const TokenHolder& holder, const Request& req) {
    auto record = visible_transfer(ctx, holder, req.matches[1]);
    if (!record.ok()) return record.error();
    const TransferRecord& r = record.value();
    return json{{"file_id", r.file_id},
                {"sender_id", r.sender_id},
                {"receiver_id", r.receiver_id},
                {"file_name", r.file_name},
                {"file_size", r.file_size},
                {"total_chunks", r.total_chunks},
                {"kem_ciphertext", encode_base64(r.kem_ciphertext)},
                {"global_signature", encode_base64(r.global_signature)},
                {"created_at", iso8601_utc(r.created_at)}};
}

// GET /files/download/{file_id}/chunk/{index}: the encrypted chunk's bytes, streamed from disk.
void download_chunk(ServerContext& ctx, const Request& req, Response& res) {
    auto holder = authenticate(req, ctx.db, ctx.tokens, TokenKind::session);
    if (!holder.ok()) return write_error(res, holder.error());
    auto record = visible_transfer(ctx, holder.value(), req.matches[1]);
    if (!record.ok()) return write_error(res, record.error());
    const std::string index_text = req.matches[2];
    if (index_text.size() > 10) return write_error(res, not_found("分块不存在"));
    const std::int64_t index = std::stoll(index_text);
    if (index >= record.value().total_chunks) return write_error(res, not_found("分块不存在"));

    auto chunk = ctx.db.read([&](Database::Connection& c) -> std::optional<StoredChunk> {
        auto file = transfer_store::find_file(c, record.value().file_id);
        if (!file) return std::nullopt;
        return transfer_store::find_chunk(c, file->ref, index);
    });
    if (!chunk) return write_error(res, not_found("分块不存在"));

    // Sent straight from the descriptor by the HTTP layer (sendfile on plain HTTP).
    const int fd = ::open(ctx.chunks.path_of(chunk->blob_name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return write_error(res, service_unavailable("分块读取失败"));
    res.status = 200;
    res.set_file(fd, static_cast<std::uint64_t>(chunk->size), "application/octet-stream");
}

}  // namespace

void register_file_routes(HttpServer& server, ServerContext& ctx) {
    auto slots = std::make_shared<UploadSlots>(ctx.uploads.uploads_per_user);
    // The text parts are those that store_chunk and finalize_transfer read.
    const UploadTarget chunk_part{
        "file", kMaxChunkSize, [&ctx] { return ctx.chunks.stage(); },
        [&ctx, slots](const Request& req) { return admit_upload(ctx, *slots, req); }, {"file_id", "chunk_index"}};
    server.Upload("/files/upload_chunk", chunk_part, kMaxUploadBodyBytes,
                  [&ctx](const Request& req, Response& res, Result<UploadForm>& upload) {
                      upload_chunk(ctx, req, res, upload);
                  });
    server.PostForm("/files/finalize",
                    {"file_id", "sender_id", "receiver_id", "total_chunks", "global_signature", "kem_ciphertext",
                     "file_name", "file_size"},
                    [&ctx](const Request& req) { return admit_record(ctx, req); },
                    session_route(ctx, finalize_transfer));
    server.Get("/files/sent", session_route(ctx, sent_list));
    server.Get("/files/list/{}", session_route(ctx, inbox_list));
    server.Get("/api/transfer/download/{}/meta", session_route(ctx, transfer_meta));
    server.Get("/files/download/{}/chunk/{digits}",
               [&ctx](const Request& req, Response& res) { download_chunk(ctx, req, res); });
}

}  // namespace tessavane::server
