// The run driver end to end on temporary files: dispatch and collection, stop requests, short
// input, refusals, failed constructions and the dispatch order by CPU time.
#include "engine/driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "platform/thread_clock.h"
#include "stats/tail_functions.h"
#include "tests/engine/recording_view.h"
#include "tests/test_directory.h"

namespace zorvalin {
namespace {

namespace fs = std::filesystem;

// Fake tests run in slots that the parameter checks leave alone. Each appends one pair per sequence, records the order in which tests started,
// and burns the CPU time its slot asks for, so the dispatch order can be observed.
std::mutex order_mutex;
std::vector<int> start_order;
std::array<double, kSlotCount> burn_seconds{};
std::atomic<int> concurrent{0};
std::atomic<int> max_seen_concurrent{0};

class FakeTest : public TESTthd {
 public:
  explicit FakeTest(const TestEnvironment& env) : TESTthd(env) {}
  void RunTest() override {
    const int now = ++concurrent;
    int seen = max_seen_concurrent.load();
    while (now > seen && !max_seen_concurrent.compare_exchange_weak(seen, now)) {}
    {
      std::lock_guard lock(order_mutex);
      start_order.push_back(slot);
    }
    const double until = platform::ThreadCpuClock::current_thread_seconds() + burn_seconds[slot];
    volatile double sink = 0;
    while (platform::ThreadCpuClock::current_thread_seconds() < until) sink = sink + 1;
    results().add("Fake " + std::to_string(slot), sequence().words()[0] / 4294967296.0);
    --concurrent;
  }
};

// Spends a quarter of a second of wall time on the first sequence only.
class SlowFirstSequenceTest : public TESTthd {
 public:
  explicit SlowFirstSequenceTest(const TestEnvironment& env) : TESTthd(env) {}
  void RunTest() override {
    if (sequences_++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    results().add("Slow first", 0.5);
  }

 private:
  int sequences_ = 0;
};

// Appends "Fake a", "Fake b" and, in the sequences listed, a planted extra "Fake x" between them.
class ExtraLabelTest : public TESTthd {
 public:
  explicit ExtraLabelTest(const TestEnvironment& env) : TESTthd(env) {}
  void RunTest() override {
    results().add("Fake a", 0.25);
    if (sequence().number() == 2 || sequence().number() == 4) results().add("Fake x", 0.125);
    results().add("Fake b", 0.75);
  }
};

class BrokenTest : public TESTthd {
 public:
  explicit BrokenTest(const TestEnvironment& env) : TESTthd(env) { status = 1; }
  void RunTest() override { FAIL() << "a test that failed construction must never run"; }
};

template <typename T>
std::unique_ptr<TESTthd> make(const TestEnvironment& env) {
  return std::make_unique<T>(env);
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zorvalin::testing::fresh_test_directory("driver");
    battery_ = battery_table();
    for (auto& entry : battery_) entry.factory = nullptr;
    start_order.clear();
    burn_seconds = {};
    max_seen_concurrent = 0;
    request_.battery = &battery_;
    request_.program_dir = dir_;
    request_.config.pvalue_digits = 4;
    request_.config.max_concurrent = 30;
    for (int slot = 0; slot < kSlotCount; ++slot) request_.display_order[slot] = slot;
  }

  // A file of `bytes` pseudo-random bytes.
  std::string write_file(const std::string& name, std::size_t bytes, uint32_t seed = 1) {
    std::mt19937 random(seed);
    std::ofstream out(dir_ / name, std::ios::binary);
    for (std::size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(random() & 0xFF));
    return (dir_ / name).string();
  }

  void use_fake(int slot, TestFactory factory = make<FakeTest>) {
    battery_[slot].factory = factory;
    request_.enabled[slot] = true;
  }

  int run_now() { return run(request_, view_, state_); }

  fs::path dir_;
  std::array<TestDescriptor, kSlotCount> battery_{};
  RunRequest request_;
  RunState state_;
  testing::RecordingView view_{state_};
};

TEST_F(DriverTest, CompletedRunCollectsEverySequenceAndLogsTheClosingLines) {
  request_.config.input_path = write_file("data.bin", 4 * 1024);
  request_.config.seq_length = 8 * 1024;
  request_.config.seq_count = 4;
  use_fake(27);
  use_fake(28);
  request_.display_order[27] = 28;   // slot 28 is shown first
  request_.display_order[28] = 27;

  ASSERT_EQ(run_now(), 0);
  ASSERT_EQ(view_.labels.size(), 4u);
  for (const auto& labels : view_.labels) EXPECT_EQ(labels, (std::vector<std::string>{"Fake 28", "Fake 27"}));
  EXPECT_EQ(view_.status[2], "DONE.");
  EXPECT_EQ(state_.get(), RunState::idle);
  EXPECT_NE(view_.log.find("File: " + request_.config.input_path + "\n"), std::string::npos);
  EXPECT_NE(view_.log.find("n= 8192 bits (8.000 Kb)     Started: "), std::string::npos);
  EXPECT_NE(view_.log.find(" = CPU time taken by each test [h:m:s.d, %] =\n"), std::string::npos);
  EXPECT_NE(view_.log.find("Testing phase duration: "), std::string::npos);
  EXPECT_EQ(view_.log.find("WARNING"), std::string::npos);
  EXPECT_TRUE(view_.boxes.empty());
  // Each sequence is a different slice of the file.
  EXPECT_NE(view_.pvalues[0][0], view_.pvalues[1][0]);
}

TEST_F(DriverTest, ASequenceWithOtherLabelsIsMarkedShortNeverShifted) {
  request_.config.input_path = write_file("data.bin", 4 * 1024);
  request_.config.seq_length = 8 * 1024;
  request_.config.seq_count = 4;
  use_fake(27, make<ExtraLabelTest>);
  use_fake(28);
  ASSERT_EQ(run_now(), 0);
  ASSERT_EQ(view_.labels.size(), 4u);
  const std::vector<std::string> run_labels = {"Fake a", "Fake b", "Fake 28"};
  for (std::size_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s + 1);
    EXPECT_EQ(view_.labels[s], run_labels);
    const bool planted = s == 1 || s == 3;
    EXPECT_EQ(view_.pvalues[s][0], planted ? kShortMarker : 0.25);
    EXPECT_EQ(view_.pvalues[s][1], planted ? kShortMarker : 0.75);
    // The other test's value is its own, in its place.
    EXPECT_GE(view_.pvalues[s][2], 0.0);
  }
  EXPECT_NE(view_.log.find("gave 3 sub-tests in sequence 2 where the run has 2: sub-test 2 is "
                           "\"Fake x\" instead of \"Fake b\". Its p-values of this sequence are "
                           "marked short."),
            std::string::npos)
      << view_.log;
  EXPECT_NE(view_.log.find("in sequence 4 where"), std::string::npos);
  EXPECT_EQ(view_.log.find("in sequence 3 where"), std::string::npos);
}

TEST_F(DriverTest, StopRequestEndsTheRunAfterTheCurrentSequence) {
  request_.config.input_path = write_file("data.bin", 50 * 128);
  request_.config.seq_length = 1024;
  request_.config.seq_count = 50;
  use_fake(27);
  view_.stop_during_sequence = 7;

  ASSERT_EQ(run_now(), 0);
  EXPECT_EQ(view_.sequences_seen, 7);
  EXPECT_EQ(request_.config.seq_count, 7);
  EXPECT_NE(view_.log.find("\n\t!! WARNING !!   Only 7 sequence(s) have been tested.\n\n"),
            std::string::npos);
}

TEST_F(DriverTest, SeriesHoldingFourAndAHalfSequencesEndsAfterFour) {
  write_file("part1.bin", 1000);
  write_file("part2.bin", 1250);
  request_.config.input_path = (dir_ / "part*.bin").string();
  request_.config.seq_length = 500 * 8;
  request_.config.seq_count = 10;
  use_fake(27);

  ASSERT_EQ(run_now(), 0);
  EXPECT_EQ(view_.sequences_seen, 4);
  EXPECT_NE(view_.log.find("Files: " + request_.config.input_path + " (2 files)\n"), std::string::npos);
  EXPECT_NE(view_.log.find("\n\n\t!! LOADING ERROR !!\nFile \"" + (dir_ / "").string() + "part2.bin\"\n"),
            std::string::npos);
  EXPECT_NE(view_.log.find("Only 2000 bits have been read instead of 4000\n\n"), std::string::npos);
  EXPECT_NE(view_.log.find("Only 4 sequence(s) have been tested."), std::string::npos);
}

TEST_F(DriverTest, SequenceLengthZeroIsDerivedFromTheFiles) {
  write_file("a.bin", 1000);
  write_file("b.bin", 3000);
  request_.config.input_path = (dir_ / "*.bin").string();
  request_.config.seq_length = 0;
  request_.config.seq_count = 4;
  use_fake(27);
  ASSERT_EQ(run_now(), 0);
  EXPECT_EQ(request_.config.seq_length, 8000u);
  EXPECT_EQ(view_.sequences_seen, 4);
  EXPECT_EQ(view_.log.find("LOADING ERROR"), std::string::npos);
}

TEST_F(DriverTest, RefusalsShowTheirMessageAndReturnOne) {
  struct Case {
    const char* what;
    bool make_file;
    bool enable;
    const char* message;
  };
  std::filesystem::create_directories(dir_ / "a-directory");
  const std::string directory = (dir_ / "a-directory").string();
  const Case cases[] = {
      {"no matching file", false, true, "\n\t!! ERROR !!\n\nNo matching file for:\n"},
      {"no test enabled", true, false, "\n\t!! ERROR !!\n\n\tNo test enabled."},
      {"a directory", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunState state;
    testing::RecordingView view(state);
    RunRequest request = request_;
    const bool is_directory = std::string(c.what) == "a directory";
    request.config.input_path = c.make_file    ? write_file("x.bin", 100)
                                : is_directory ? directory
                                               : (dir_ / "missing*.bin").string();
    const std::string message =
        is_directory ? "\n\t!! ERROR !!\n\n\"" + directory + "\" is a directory.\n" : c.message;
    request.config.seq_length = 800;
    request.config.seq_count = 1;
    if (c.enable) {
      battery_[27].factory = make<FakeTest>;
      request.enabled[27] = true;
    }
    EXPECT_EQ(run(request, view, state), 1);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].caption, "Zorvalin_MT");
    EXPECT_EQ(view.boxes[0].text.rfind(message, 0), 0u) << view.boxes[0].text;
    EXPECT_EQ(state.get(), RunState::idle);
  }
}

TEST_F(DriverTest, FailedConstructionDropsOnlyThatTest) {
  request_.config.input_path = write_file("data.bin", 300);
  request_.config.seq_length = 800;
  request_.config.seq_count = 3;
  use_fake(28, make<BrokenTest>);
  use_fake(29);
  ASSERT_EQ(run_now(), 0);
  EXPECT_FALSE(request_.enabled[28]);
  ASSERT_EQ(view_.labels.size(), 3u);
  EXPECT_EQ(view_.labels[0], (std::vector<std::string>{"Fake 29"}));
}

TEST_F(DriverTest, OneThreadAtATimeStartsTheSlowestTestFirstFromSequenceTwo) {
  request_.config.input_path = write_file("data.bin", 300);
  request_.config.seq_length = 800;
  request_.config.seq_count = 2;
  request_.config.max_concurrent = 1;
  use_fake(6);
  use_fake(8);
  use_fake(22);
  burn_seconds[22] = 0.05;
  burn_seconds[8] = 0.02;

  ASSERT_EQ(run_now(), 0);
  EXPECT_EQ(max_seen_concurrent.load(), 1);
  EXPECT_EQ(start_order, (std::vector<int>{6, 8, 22, 22, 8, 6}));
}

TEST_F(DriverTest, AllTestsRunConcurrentlyWhenAllowed) {
  request_.config.input_path = write_file("data.bin", 300);
  request_.config.seq_length = 800;
  request_.config.seq_count = 1;
  for (int slot : {6, 8, 22}) {
    use_fake(slot);
    burn_seconds[slot] = 0.05;
  }
  ASSERT_EQ(run_now(), 0);
  EXPECT_EQ(view_.labels[0], (std::vector<std::string>{"Fake 6", "Fake 8", "Fake 22"}));
  if (platform::hardware_threads() > 1) {
    EXPECT_GE(max_seen_concurrent.load(), 2);
  }
}

TEST_F(DriverTest, ProgressIsShownOnlyForMoreThanTwoSequences) {
  for (int count : {2, 3}) {
    SCOPED_TRACE(count);
    RunState state;
    testing::RecordingView view(state);
    RunRequest request = request_;
    request.config.input_path = write_file("data.bin", 300);
    request.config.seq_length = 800;
    request.config.seq_count = count;
    battery_[27].factory = make<FakeTest>;
    request.enabled[27] = true;
    ASSERT_EQ(run(request, view, state), 0);
    EXPECT_EQ(view.status[3].rfind("Date end: ", 0) == 0, count == 3);
  }
}

// The testing phase runs from the loop's start, so it includes the first sequence even when
// the progress estimate (N > 2) takes its own reference after it.
TEST_F(DriverTest, TestingPhaseDurationIncludesTheFirstSequence) {
  request_.config.input_path = write_file("data.bin", 300);
  request_.config.seq_length = 800;
  request_.config.seq_count = 3;
  use_fake(27, make<SlowFirstSequenceTest>);
  ASSERT_EQ(run_now(), 0);
  const std::size_t at = view_.log.find("Testing phase duration: ");
  ASSERT_NE(at, std::string::npos);
  int h = 0, m = 0;
  double s = 0;
  ASSERT_EQ(std::sscanf(view_.log.c_str() + at, "Testing phase duration: %d:%d:%lf", &h, &m, &s), 3);
  EXPECT_GE(h * 3600 + m * 60 + s, 0.25);
}

}  // namespace
}  // namespace zorvalin
