// The views: before the stream as it comes and from the same bytes, views of the low bits of
// its 32-bit words, so that a generator whose low bits are weak fails although its words look
// fine (the low halves of xorshift128+ and xoroshiro128+, whose bit 0 is linear over GF(2);
// MT19937, each of whose bits has linear complexity 19,937).
//
// Each view is tested by a run of this program of its own, with the user's options and a --take
// of the view, before the stream itself, cheapest first; each writes its own report (and
// summary, p-value file, HTML page when the run writes them) named after the run's with the
// view's suffix. A view of 1/R of each word's bits tests N n / (R n_view) sequences of n_view
// bits (at least one), a generator's reading past the run's words if need be.
//   bit 0         --take 31:1, n_view = max(n, 1 Mbit): the quick battery.
//   low byte      --take 24:8, n_view = n: the quick battery.
//   bit 0 linear  --take 31:1, one sequence of 1 Mbit: Linear complexity over blocks of 140,000
//                 bits, which sees any linear recurrence of bit 0 up to complexity about 70,000
//                 (2^16). One sequence is enough for that, and each costs about 0.4 CPU s: more
//                 would cost a long run as much as its own Linear complexity.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "outputs/verdict.h"

namespace zorvalin::cli {

struct View {
  const char* name;      // "bit 0", "low byte", "bit 0 linear"
  const char* take;      // the --take of the view
  const char* suffix;    // of its output files: "_bit0"
  int fraction;          // the share of each word's bits it keeps: 1/32, 1/4
  bool linear_complexity;   // Linear complexity over long blocks, in one sequence, instead of the
                            // quick battery
};

// The views --views tests, in the order they run.
const std::vector<View>& default_views();

// The view's sequence length and count for a run of `count` sequences of `length` bits.
uint64_t view_length(const View& view, uint64_t length);
// `source_bits`, a file's size: the view takes no more sequences than the file holds (0: not
// one); a generator's view may read past the run's words.
int view_count(const View& view, uint64_t length, int count, std::optional<uint64_t> source_bits = std::nullopt);

// Why a run of `count` sequences of `length` bits split into `shards` shards cannot shard its
// views (a view other than the linear one with fewer sequences than shards); empty when it can.
std::string views_unsplittable(uint64_t length, int count, int shards, std::optional<uint64_t> source_bits);

// `path` with `suffix` before its extension ("r.txt", "_bit0" -> "r_bit0.txt").
std::filesystem::path suffixed_path(const std::filesystem::path& path, const std::string& suffix);

// The summary of a run of its own whose files carry `suffix` (a view's, the climb's): the run's
// `summary` with the suffix, or beside that run's report (".summary.json") when the run writes
// none.
std::filesystem::path suffixed_summary_path(const std::string& summary, const std::filesystem::path& suffixed_report,
                                            const std::string& suffix);

// `path` with the view's suffix before its extension ("r.txt" -> "r_bit0.txt").
std::filesystem::path view_path(const std::filesystem::path& path, const View& view);

// The arguments of the view's run: the run's own (without --views and --battery, nor
// --until-fail and --max-bits: under --until-fail a view is judged once, over the bytes of the
// first stage, so that a source whose views pass goes on to the stream at once; nor --shard for
// the linear view, whose one sequence shard 0 tests), then the view's --take, -n, -N, tests and
// output files, which win over the run's.
struct ViewOutputs {
  std::filesystem::path report, summary;
  std::string pvalues, html;   // empty: not written
  bool resume = false;         // the run's --resume goes to the view's run (its p-value file is there)
};
std::vector<std::string> view_arguments(const std::vector<std::string>& args, const View& view,
                                        uint64_t length, int count, const ViewOutputs& outputs);

// What a run's summary file records of its verdict and length, where it can be read.
struct SummaryFacts {
  std::optional<outputs::Grade> grade;    // "pass", "suspicious", "fail", "none"
  std::optional<int> sequences_tested;
};
SummaryFacts summary_facts(const std::filesystem::path& summary);

}  // namespace zorvalin::cli
