#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "battery/parameter_checks.h"
#include "battery/structure_tests.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

constexpr int kMaxBlockBits = 16;
constexpr uint32_t kUnseen = std::numeric_limits<uint32_t>::max();

// E_L, V_L (Maurer) and d_L, e_L (Coron and Naccache) for L = 1..16.
constexpr std::array<MAURER::Constants, kMaxBlockBits> kConstants = {{
    {0.7326495, 0.6897678, 0, 0},
    {1.5374383, 1.3377388, 0.2363135, 0.5594976},
    {2.4016068, 1.9013347, 0.2732725, 0.4890883},
    {3.3112247, 2.3577369, 0.3045101, 0.4435381},
    {4.2534266, 2.7045528, 0.3296587, 0.4137196},
    {5.2177052, 2.9540324, 0.3489769, 0.3941338},
    {6.1962507, 3.1253919, 0.3631815, 0.381321},
    {7.1836656, 3.2386622, 0.3732189, 0.3730195},
    {8.1764248, 3.3112009, 0.3800637, 0.3677118},
    {9.1723243, 3.3564569, 0.3845867, 0.3643695},
    {10.170032, 3.384087, 0.3874942, 0.3622979},
    {11.168765, 3.4006541, 0.3893189, 0.3610336},
    {12.16807, 3.410438, 0.3904405, 0.3602731},
    {13.167693, 3.4161418, 0.3911178, 0.3598216},
    {14.167488, 3.4194304, 0.3915202, 0.3595571},
    {15.167379, 3.4213083, 0.3917561, 0.359404},
}};

}  // namespace

const MAURER::Constants& MAURER::constants(int l) { return kConstants[static_cast<std::size_t>(l - 1)]; }

MAURER::MAURER(const TestEnvironment& env) : TESTthd(env) {
  const RangeParams& prm = config().maurer;
  const int64_t n = config().seq_length;
  smax_ = std::min(prm.smax, kMaxBlockBits);
  // The largest block size stops below the first L that leaves fewer than 10 2^L blocks for
  // the initialisation once 33 2^L are kept for the test.
  for (int64_t l = prm.smin; l <= smax_; l = sweep_next(l, prm.sstp)) {
    if (l < 1) continue;
    const int64_t values = int64_t{1} << l;
    if (n / l - 33 * values < 10 * values) {
      smax_ = static_cast<int>(l) - 1;
      break;
    }
  }
  if (smax_ >= 1) last_.reserve(std::size_t{1} << smax_);
}

void MAURER::RunTest() {
  const RangeParams& prm = config().maurer;
  msb_ = MsbFirstView(sequence());
  for (int64_t l = prm.smin; l <= smax_; l = sweep_next(l, prm.sstp)) {
    if (l < 1) continue;
    char label[32];
    std::snprintf(label, sizeof label, "Maurer %d", static_cast<int>(l));
    results().add(label, block_pvalue(static_cast<int>(l)));
  }
}

namespace {

// std::log of the distances below this, computed once per process by std::log itself, so that a
// distance's logarithm is the same double either way. Distances average 2^L: up to L = 12 nearly
// all are below 2^14, and the table (128 KB, 0.3 ms to make) replaces a call per block by a load.
constexpr uint64_t kTabledDistances = uint64_t{1} << 14;

const std::vector<double>& distance_logs() {
  static const std::vector<double> logs = [] {
    std::vector<double> t(kTabledDistances);
    for (uint64_t d = 1; d < kTabledDistances; ++d) t[d] = std::log(static_cast<double>(d));
    return t;
  }();
  return logs;
}

}  // namespace

double MAURER::block_pvalue(int l) {
  const uint64_t blocks = msb_.size() / static_cast<uint64_t>(l);
  const uint64_t values = uint64_t{1} << l;
  if (blocks == 0) return kShortMarker;
  last_.assign(values, kUnseen);
  uint32_t* last = last_.data();
  MsbNumberReader reader(msb_, static_cast<unsigned>(l));

  // Initialisation: until every value has been seen and at least 10 2^L blocks are read.
  uint64_t unseen = values;
  uint64_t i = 0;
  for (;; ++i) {
    const uint32_t v = reader.next();
    if (last[v] == kUnseen) --unseen;
    last[v] = static_cast<uint32_t>(i);
    if (i + 1 == blocks) return kShortMarker;
    if (unseen == 0 && i + 1 >= 10 * values) break;
  }
  const uint64_t first = i + 1;
  const uint64_t tested = blocks - first;
  if (tested < 33 * values) return kShortMarker;

  const double* logs = distance_logs().data();
  double sum = 0.0;
  for (uint64_t j = first; j < blocks; ++j) {
    const uint32_t v = reader.next();
    const uint64_t distance = j - last[v];
    sum += distance < kTabledDistances ? logs[distance] : std::log(static_cast<double>(distance));
    last[v] = static_cast<uint32_t>(j);
  }

  const Constants& c = constants(l);
  const double k = static_cast<double>(tested);
  const double f = sum / k / LN2;
  const double sigma = std::sqrt((c.d + c.e * static_cast<double>(values) / k) * c.variance / k);
  const double z = (f - c.expected) / sigma;
  return chi2_pvalue(z * z, 1);
}


namespace {

// ---- Checks of the parameters ----

int check_maurer(ValidationContext& c) {
  const RangeParams& r = c.config.maurer;
  return !is_sweep(r.smin, r.smax, r.sstp, 2, 16)
             ? reject(c, slot::maurer, "min > 1, max<17, min <= max and step != 0")
             : 0;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kMaurerTestControls[] = {
    {"Lmin", "smin", K::spin, 2, 16, 2,
     {field<&RunConfig::maurer, &RangeParams::smin>(), Conversion::as_is},
     kBlockBits},
    {"Lmax", "smax", K::spin, 2, 16, 16,
     {field<&RunConfig::maurer, &RangeParams::smax>(), Conversion::as_is},
     kBlockBits},
    {"Lstep", "sstp", K::spin, -16, 16, -1,
     {field<&RunConfig::maurer, &RangeParams::sstp>(), Conversion::as_is}},
};

}  // namespace

constinit const TestDescriptor kMaurerTest = {
    .slot = slot::maurer,
    .name = "Maurer",
    .class_name = "MAURER",
    .enable_key = "Maurer",
    .section = "Maurer",
    .factory = make_test<MAURER>,
    .label_stems = "Maurer",
    .detects =
        "compressibility: less information per bit than random bits carry",
    .panel_label = "Maurer",
    .panel_tooltip = "Maurer's universal test",
    .controls = kMaurerTestControls,
    .check_parameters = check_maurer,
};

}  // namespace zorvalin
