/*
 * Keeps encrypted chunk files under root_. prepare clears leftover .partial files at start, and
 * stage hands out a StagedChunk in root_/incoming. commit syncs that chunk, renames it to a random
 * name in the file's storage folder, syncs the folder and only then gives back the blob name to
 * record. sweep_unrecorded later removes .chunk files whose blob name the callback does not know,
 * which covers a stop between commit and recording. Blob names are paths relative to root_, so
 * path_of, commit and the sweep all use the same form.
 */
#include "storage/chunk_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "support/secure_random.h"

namespace tessavane::server {

namespace {

// It must stay equal to the suffix that StagedChunk::create gives its files, or prepare would
// leave interrupted writes behind.
constexpr std::string_view kTemporarySuffix = ".partial";  // the staged chunks' suffix

// Flushes the folder's entries, such as a rename into it, to disk; false when the folder cannot be
// opened or fsync fails.
bool sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

bool ChunkStore::prepare(std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // Any error ends the walk quietly: a failing remove sets ec, which stops the loop, and prepare
    // still returns true.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == kTemporarySuffix) {
            std::filesystem::remove(it->path(), ec);
        }
    }
    return true;
}

std::size_t ChunkStore::sweep_unrecorded(const std::function<bool(const std::string& blob_name)>& is_recorded) {
    std::size_t removed = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() != ".chunk") continue;
        // Example: root_/ab12/9f.chunk gives "ab12/9f.chunk", with forward slashes, the same form
        // commit returns.
        const std::string blob_name = it->path().lexically_relative(root_).generic_string();
        if (!is_recorded(blob_name)) {
            std::error_code ignored;
            // A failed removal is not counted and does not stop the walk, because it uses its own
            // error code.
            removed += std::filesystem::remove(it->path(), ignored) ? 1 : 0;
        }
    }
    return removed;
}

std::unique_ptr<StagedChunk> ChunkStore::stage() {
    // Staged files live under root_ like the stored ones, so commit renames within the same tree.
    const std::filesystem::path incoming = root_ / "incoming";
    std::error_code ec;
    std::filesystem::create_directories(incoming, ec);
    if (ec) return nullptr;
    return StagedChunk::create(incoming);
}

std::optional<std::string> ChunkStore::commit(StagedChunk& staged, std::string_view storage_name) {
    const std::filesystem::path folder = root_ / std::string(storage_name);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::nullopt;

    // The stored name is random and unrelated to the staged one: 16 bytes give 32 hex digits.
    const std::string name = random_hex(16) + ".chunk";
    // sync closes the descriptor after fsync, so the bytes are on disk before the name appears in
    // the folder; on failure the file keeps its .partial path and the StagedChunk destructor
    // unlinks it.
    if (!staged.sync() || ::rename(staged.path().c_str(), (folder / name).c_str()) != 0) return std::nullopt;
    // The old path no longer exists, so release keeps the destructor from unlinking it.
    staged.release();
    // If the folder entry cannot be made durable, the chunk is dropped instead of recorded, so no
    // record names a file that a crash could lose.
    if (!sync_folder(folder)) {
        ::unlink((folder / name).c_str());
        return std::nullopt;
    }
    // Example: storage name "ab12" gives "ab12/<32 hex>.chunk", relative to root_.
    return std::string(storage_name) + "/" + name;
}

void ChunkStore::remove(std::string_view blob_name) {
    std::error_code ec;
    std::filesystem::remove(path_of(blob_name), ec);
}

void ChunkStore::remove_folder_if_empty(std::string_view storage_name) {
    // An empty name would make the path root_ itself.
    if (storage_name.empty()) return;
    ::rmdir((root_ / std::string(storage_name)).c_str());  // fails, harmlessly, while chunks are left
}

std::optional<std::uint64_t> ChunkStore::available_bytes() const {
    std::error_code ec;
    const auto space = std::filesystem::space(root_, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(space.available);
}

}  // namespace tessavane::server
