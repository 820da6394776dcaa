/*
 * Checks the bounded channel between a sender side, which can be copied, and a single receiver.
 * Values come out in the order sent. receive() returns an empty optional only when every sender is
 * gone and the queue is drained. A full queue blocks send() until there is room or the receiver is
 * destroyed, and then send() returns false.
 */
#include "download/bounded_channel.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tessavane::download {
namespace {

using namespace std::chrono_literals;

TEST(BoundedChannel, DeliversInOrderThenReportsClosureOnceEverySenderIsGone) {
  auto [sender, receiver] = BoundedChannel<int>::open(4);
  // Copying a sender adds a second live sender, so closing the first does not end the channel.
  auto second = sender;
  EXPECT_TRUE(sender.send(1));
  EXPECT_TRUE(second.send(2));
  sender.close();
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_EQ(receiver.receive(), 2);
  // The copy moves into the thread, so this lambda holds the last open sender. It is destroyed
  // once the thread's function finishes, and join waits for that.
  std::thread late([s = std::move(second)]() mutable {
    std::this_thread::sleep_for(20ms);
    s.send(3);
  });
  EXPECT_EQ(receiver.receive(), 3);
  late.join();
  // Only now is every sender gone, so the drained channel reports closure.
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(BoundedChannel, FullChannelHoldsTheSenderUntilRoomOrReceiverGone) {
  auto ends = BoundedChannel<int>::open(2);
  auto sender = std::move(ends.first);
  // Wrapped in an optional so the test can destroy the receiver while the sender lives on.
  std::optional<BoundedChannel<int>::Receiver> receiver(std::move(ends.second));
  ASSERT_TRUE(sender.send(1));
  ASSERT_TRUE(sender.send(2));
  std::atomic<int> third{-1};
  // Capacity 2 is full with 1 and 2, so this send blocks. third stays -1 until send returns.
  std::thread blocked([&] { third = sender.send(3) ? 1 : 0; });
  // 30 ms only makes it likely the thread has reached the blocked send. It proves nothing if the
  // thread is slow to start.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(third.load(), -1);  // still waiting for room
  EXPECT_EQ(receiver->receive(), 1);
  blocked.join();
  EXPECT_EQ(third.load(), 1);

  // Full again with 2 and 3: the next send waits.
  std::atomic<int> refused{-1};
  std::thread waiting([&] { refused = sender.send(5) ? 1 : 0; });
  std::this_thread::sleep_for(30ms);
  receiver.reset();  // the receiver goes away: queued values are dropped, the waiting send fails
  waiting.join();
  EXPECT_EQ(refused.load(), 0);
  // With the receiver gone, a send fails at once instead of waiting.
  EXPECT_FALSE(sender.send(6));
}

}  // namespace
}  // namespace tessavane::download
