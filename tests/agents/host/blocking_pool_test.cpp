#include "agents/host/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>

#include "testing/eventually.h"

namespace qv::host {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Jobs that wait (20 s at most) until the test opens the latch.
struct Latch {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> inside{0}, done{0};

  void post_job(BlockingPool& pool) {
    boost::asio::post(pool.executor(), [this, claim = pool.claim()] {
      ++inside;
      std::unique_lock lock(mutex);
      opened.wait_for(lock, 20s, [&] { return open; });
      ++done;
    });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
};

TEST(BlockingPool, GrowsForWaitingJobsUpToItsBoundAndShrinksWhenQuiet) {
  BlockingPool pool({.kept = 1, .most = 4, .idle = 20ms, .thread_name = "pool-test"});
  EXPECT_EQ(pool.threads(), 1u);
  Latch latch;
  for (int i = 0; i < 6; ++i) latch.post_job(pool);
  ASSERT_TRUE(eventually([&] { return latch.inside == 4; }));  // every job that can run at once does
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(latch.inside, 4);
  EXPECT_EQ(pool.threads(), 4u);
  latch.release();
  EXPECT_TRUE(eventually([&] { return latch.done == 6; }));
  EXPECT_TRUE(eventually([&] { return pool.threads() == 1; }));  // the extra threads left
}

TEST(BlockingPool, JoinLetsRunningJobsFinishAndDropsTheRest) {
  Latch latch;
  BlockingPool pool({.kept = 1, .most = 1, .idle = 20ms, .thread_name = "pool-test"});
  latch.post_job(pool);
  latch.post_job(pool);  // waits for the one thread
  ASSERT_TRUE(eventually([&] { return latch.inside == 1; }));
  std::thread opener([&] {
    EXPECT_TRUE(eventually([&] { return pool.stopping(); }));
    latch.release();
  });
  pool.join();  // the running job finishes once released, the queued one never runs
  opener.join();
  EXPECT_EQ(latch.inside, 1);
  EXPECT_EQ(latch.done, 1);
}

}  // namespace
}  // namespace qv::host
