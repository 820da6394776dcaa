#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "storage/staged_chunk.h"

namespace tessavane::server {

// Encrypted chunk bytes as files under the data folder. Every name is made here: a folder
// per file (the server's random storage name) and a random name per stored chunk, so no text
// of a client ever reaches a path.
class ChunkStore {
public:
    explicit ChunkStore(std::filesystem::path root) : root_(std::move(root)) {}

    // Creates the root and removes temporaries left by an interrupted write.
    bool prepare(std::string& error);
    // Removes stored chunk files that no record names: a process killed between storing a
    // chunk and recording it leaves one behind. Gives the number removed.
    std::size_t sweep_unrecorded(const std::function<bool(const std::string& blob_name)>& is_recorded);

    // A temporary file for an arriving chunk (nothing when the disk refuses one).
    std::unique_ptr<StagedChunk> stage();
    // Flushes a finished staged chunk to disk, renames it into the file's folder and flushes
    // the folder; gives the blob name to record, or nothing when the disk refused.
    std::optional<std::string> commit(StagedChunk& staged, std::string_view storage_name);
    void remove(std::string_view blob_name);
    // Removes a file id's folder once no chunk is left in it.
    void remove_folder_if_empty(std::string_view storage_name);
    std::filesystem::path path_of(std::string_view blob_name) const { return root_ / std::string(blob_name); }
    // The bytes still free for an unprivileged writer on the volume of the chunks; nothing
    // when the system cannot tell.
    std::optional<std::uint64_t> available_bytes() const;

private:
    std::filesystem::path root_;
};

}  // namespace tessavane::server
