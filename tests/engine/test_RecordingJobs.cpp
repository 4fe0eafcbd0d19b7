// A slot's recording jobs when the system gives no thread for them: the
// job fails and is told once, the program goes on, and a later job runs
// once a thread can be had again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>

#include "RecordingJobs.h"
#include "support/RecordingNotifier.h"

using namespace cx;
using namespace std::chrono_literals;

TEST(RecordingJobs, NoThreadFailsTheJobAndIsToldOnceUntilOneStarts)
{
    test::RecordingNotifier notifier;
    std::atomic<bool> refuse{true};
    RecordingJobs jobs(notifier, [&](std::function<void()> run) {
        if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(run));
    });
    std::atomic<int> ran{0};
    EXPECT_FALSE(jobs.post(0, [&] { ++ran; }));
    EXPECT_FALSE(jobs.post(0, [&] { ++ran; }));
    EXPECT_FALSE(jobs.post(3, [&] { ++ran; }));
    EXPECT_EQ(notifier.texts(), std::vector<std::string>{recordingThreadFailedText});
    EXPECT_TRUE(jobs.drain(std::chrono::steady_clock::now() + 1s)) << "nothing was queued";

    refuse = false;
    EXPECT_TRUE(jobs.post(0, [&] { ++ran; }));
    ASSERT_TRUE(jobs.drain(std::chrono::steady_clock::now() + 5s));
    EXPECT_EQ(ran.load(), 1) << "the refused jobs were dropped, not run later";
    // A thread started again: the next failure is told again.
    refuse = true;
    EXPECT_FALSE(jobs.post(5, [&] { ++ran; }));
    EXPECT_EQ(notifier.texts().size(), 2u);
    // A slot that has its thread needs no new one.
    EXPECT_TRUE(jobs.post(0, [&] { ++ran; }));
    ASSERT_TRUE(jobs.drain(std::chrono::steady_clock::now() + 5s));
    EXPECT_EQ(ran.load(), 2);
}
