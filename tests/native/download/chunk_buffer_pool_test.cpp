/*
 * Checks that a pooled buffer wrapped by share() returns to the pool only when its last shared
 * holder is released. It comes back with the same storage and its old size. take() on an empty
 * pool gives an empty vector.
 */
#include "download/chunk_buffer_pool.h"

#include <gtest/gtest.h>

namespace tessavane::download {
namespace {

TEST(ChunkBufferPool, ASharedBufferComesBackOnlyWhenItsLastHolderLetsGo) {
  auto pool = std::make_shared<ChunkBufferPool>();
  EXPECT_TRUE(pool->take().empty());

  auto writer_hold = ChunkBufferPool::share(pool, std::vector<std::uint8_t>(5000, 0x42));
  const std::uint8_t* bytes = writer_hold->data();
  auto hasher_hold = writer_hold;
  writer_hold.reset();
  EXPECT_TRUE(pool->take().empty()) << "given back while the hasher still reads it";

  hasher_hold.reset();
  auto again = pool->take();
  // Same data pointer, so the storage itself was returned and not copied.
  EXPECT_EQ(again.data(), bytes);
  EXPECT_EQ(again.size(), 5000u) << "kept at its size, so that resizing to the next chunk costs nothing";
  EXPECT_TRUE(pool->take().empty());
}

}  // namespace
}  // namespace tessavane::download
