/*
 * Runs numbered tasks on a small pool and checks that results are delivered in the order of their
 * numbers, with limits on overlap and a way to stop early. Each run is described by callbacks:
 * `prepare` makes the task a worker executes, `deliver` takes its result. The last test needs no
 * threads and checks the estimate of the remaining time and its wording.
 */
#include "jobs/time_left.h"
#include "jobs/worker_pool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace cadmira::jobs;

TEST(RunInOrder, ResultsComeBackInOrderWhateverTheTasksTake) {
    WorkerPool pool(4, QStringLiteral("Test"));
    // A fixed seed gives the same delays of 0 to 2 ms in each run, mixed enough for later tasks to
    // finish before earlier ones.
    std::mt19937 random(3);
    std::vector<int> delays(200);
    for (int& delay : delays)
        delay = static_cast<int>(random() % 3);
    std::vector<int> delivered;
    std::atomic<int> running{0}, mostRunning{0};
    OrderedRun<int> run;
    run.count = static_cast<int>(delays.size());
    // Wider than the pool's four threads, so the limit of 4 checked at the end is set by the
    // threads and not by the window.
    run.window = 6;
    run.prepare = [&](int i) {
        // `i` is copied because the task runs after `prepare` has returned.
        return std::function<int()>([&, i] {
            const int now = ++running;
            mostRunning = std::max(mostRunning.load(), now);
            std::this_thread::sleep_for(std::chrono::milliseconds(delays[i]));
            // Lowered before the throw, or task 17 would leave the count one too high for the rest
            // of the run.
            --running;
            if (i == 17)
                throw std::runtime_error("a task that breaks off");
            return i * i;
        });
    };
    run.deliver = [&](int i, std::optional<int> result) {
        // The exception reaches `deliver` as an empty result in its proper place, and the run goes
        // on.
        EXPECT_EQ(result.has_value(), i != 17);
        if (result) {
            EXPECT_EQ(*result, i * i);
        }
        delivered.push_back(i);
    };
    EXPECT_EQ(RunInOrder(pool, run), run.count);
    ASSERT_EQ(delivered.size(), delays.size());
    for (std::size_t i = 0; i < delivered.size(); ++i)
        EXPECT_EQ(delivered[i], static_cast<int>(i));
    EXPECT_GT(mostRunning.load(), 1); // side by side
    EXPECT_LE(mostRunning.load(), 4);
}

TEST(RunInOrder, TasksOfOneKeyNeverOverlapAndAStopDeliversOnlyWhatStarted) {
    WorkerPool pool(3, QStringLiteral("Test"));
    std::atomic<int> sameFile{0};
    std::atomic<bool> overlapped{false}, stop{false};
    std::vector<int> delivered;
    OrderedRun<int> run;
    run.count = 60;
    run.window = 9;
    // Items 2 and 4 share the key "0", while 3 has "3" to itself, so odd items may run beside the
    // even ones.
    run.key = [](int i) { return QString::number(i % 2 == 0 ? 0 : i); }; // even: one file
    run.stop = [&] { return stop.load(); };
    run.prepare = [&](int i) {
        return std::function<int()>([&, i] {
            // The counter is raised for even items only; a value above 1 means two of them are
            // inside at once.
            if (i % 2 == 0 && ++sameFile > 1)
                overlapped = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (i % 2 == 0)
                --sameFile;
            if (i == 30)
                stop = true;
            return i;
        });
    };
    run.deliver = [&](int i, std::optional<int>) { delivered.push_back(i); };
    const int count = RunInOrder(pool, run);
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(count, static_cast<int>(delivered.size()));
    EXPECT_LT(count, 60);
    // Item 30 sets the stop while running, so 0 to 30 are expected back, which makes 31. Items
    // already started beyond it may follow.
    EXPECT_GE(count, 31);
    EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
}

TEST(TimeLeft, WaitsForAFewFilesThenExtrapolatesThePace) {
    JobProgress progress;
    progress.total = 100;
    progress.done = 2;
    progress.phaseSeconds = 10.0;
    EXPECT_FALSE(SecondsLeft(progress)); // too few files to tell
    progress.done = 10;
    progress.phaseSeconds = 0.5;
    EXPECT_FALSE(SecondsLeft(progress)); // too soon to tell
    progress.phaseSeconds = 20.0;
    ASSERT_TRUE(SecondsLeft(progress));
    // 10 files in 20 s is 2 s a file, and 90 files are left: 180 s.
    EXPECT_DOUBLE_EQ(*SecondsLeft(progress), 180.0);

    // Times are rounded up: 61 s becomes 2 min, and 3700 s is 61.7 min, so 62 min or 1 h 2 min.
    const std::pair<double, const char*> texts[] = {
        {0.2, "1 s left"},    {59.0, "59 s left"},        {60.0, "1 min left"},
        {61.0, "2 min left"}, {3600.0, "1 h 0 min left"}, {3700.0, "1 h 2 min left"}};
    for (const auto& [seconds, text] : texts)
        EXPECT_EQ(TimeLeftText(seconds), QString::fromLatin1(text)) << seconds;
}
