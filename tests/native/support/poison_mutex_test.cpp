/*
 * Checks that a PoisonMutex stays poisoned after a holder throws, and that normal releases keep it
 * usable across threads.
 */
#include "support/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tessavane {
namespace {

TEST(PoisonMutex, AHolderThatThrowsPoisonsTheLockForGood) {
  PoisonMutex<int> mutex(1);
  try {
    auto guard = mutex.lock();
    ASSERT_TRUE(guard.ok());
    **guard = 2;
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  // Two attempts show that the poison does not clear after it has been reported once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto again = mutex.lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text, "poisoned lock: another task failed inside");
  }
}

TEST(PoisonMutex, NormalReleaseKeepsItUsableFromOtherThreads) {
  PoisonMutex<int> mutex(0);
  std::thread other([&] {
    for (int i = 0; i < 1000; ++i) **mutex.lock() += 1;
  });
  // Both threads add 1000, so 2000 shows no lost updates and no poisoning.
  for (int i = 0; i < 1000; ++i) **mutex.lock() += 1;
  other.join();
  EXPECT_EQ(**mutex.lock(), 2000);
  EXPECT_FALSE(mutex.poisoned());
}

}  // namespace
}  // namespace tessavane
