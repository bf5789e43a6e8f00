#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "battery/bit_access.h"
#include "battery/data_files.h"
#include "battery/parameter_checks.h"
#include "battery/random_walk_tests.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin {

namespace {

// C(n, k) as exp(ln n! - ln k! - ln (n - k)!); 0 outside 0 <= k <= n.
double binomial(const LogFactorials& lf, int n, int k) {
  if (n < 0 || k < 0 || k > n) return 0.0;
  return std::exp(lf[n] - lf[k] - lf[n - k]);
}

template <typename T>
bool read_value(std::istream& in, T& value) {
  unsigned char bytes[sizeof(T)];
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
  std::memcpy(&value, bytes, sizeof bytes);   // the table is little-endian, as the hosts are
  return true;
}

// The data-file line of the parameter checks, for a table that passed its CRC but cannot serve.
void log_table_unusable(MessageSink& log) {
  log.append("\n\t!! ERROR !!\nRandom walk 2-D: file 'DAT_RndWlk.bin' not found or corrupted.\n");
}

}  // namespace

double walk2d_end_prob(const LogFactorials& lf, int s, int x, int y) {
  const int a = std::abs(x), b = std::abs(y);
  if ((a + b + s) % 2 != 0 || a + b > s) return 0.0;
  // j walks to the left, a + j to the right, the other s - a - 2j steps split between up and down.
  double sum = 0.0;
  for (int j = 0; j <= (s - a - b) / 2; ++j)
    sum += binomial(lf, s - a - j, j) * binomial(lf, s, a + j) *
           binomial(lf, s - a - 2 * j, (s - a - 2 * j - b) / 2);
  return std::ldexp(sum, -2 * s);
}

int RW2D::EndTable::widest() const {
  int widest = 0;
  for (int32_t v : m) widest = std::max(widest, static_cast<int>(v));
  return widest;
}

bool RW2D::read_tables(const std::filesystem::path& file, const std::vector<int>& wanted,
                       std::vector<EndTable>& tables) {
  tables.clear();
  if (!is_regular_file_to_read(file)) return false;
  std::ifstream in(file, std::ios::binary);
  return in && read_tables(in, wanted, tables);
}

bool RW2D::read_tables(std::istream& in, const std::vector<int>& wanted, std::vector<EndTable>& tables) {
  tables.clear();
  if (!in.seekg(4)) return false;
  for (int k : wanted) {
    for (;;) {
      uint8_t record_k = 0;
      int32_t x_max = 0;
      if (!read_value(in, record_k) || !read_value(in, x_max)) return false;
      // A column count beyond the largest reachable point marks a damaged record.
      const int64_t reach = int64_t{1} << (2 * std::min<int>(record_k, 15));
      if (x_max < 0 || x_max >= reach) return false;
      EndTable t;
      t.K = record_k;
      for (int32_t a = 0; a <= x_max; ++a) {
        int32_t m = 0;
        if (!read_value(in, m) || m < 0 || m > reach) return false;
        if (m == 0) break;   // the record ends here
        t.m.push_back(m);
        t.offset.push_back(t.p.size());
        // Read in pieces: a damaged count costs what the file holds, not the 8 GB it may claim.
        constexpr std::size_t kPiece = std::size_t{1} << 16;
        for (std::size_t left = static_cast<std::size_t>(m); left > 0;) {
          const std::size_t piece = std::min(left, kPiece), at = t.p.size();
          t.p.resize(at + piece);
          if (!in.read(reinterpret_cast<char*>(t.p.data() + at), static_cast<std::streamsize>(piece) * 8))
            return false;
          left -= piece;
        }
      }
      t.X = static_cast<int>(t.m.size()) - 1;
      if (record_k == k) {
        tables.push_back(std::move(t));
        break;
      }
    }
  }
  return true;
}

int RW2D::fixed_length(uint32_t n) {
  // walk2d_end_prob(2, 2, 0) = 1/16: with floor(n / 4) / 16 > 5 the short walks are informative.
  if (!(n / 4 / 16.0 > 5.0)) return 2;
  const uint64_t steps = n / 2;
  for (int c = 4;; c += 2)
    if (std::ldexp(static_cast<double>(steps / static_cast<uint64_t>(c)), -2 * c) <= 5.0) return c;
}

void RW2D::end_point(const BitSpan& span, uint64_t pos, uint64_t s, int& x, int& y) {
  uint64_t u_up = 0, v_up = 0;   // steps that raise u = x + y and v = x - y
  const uint64_t end = pos + 2 * s;
  for (uint64_t q = pos; q < end; q += 64) {
    uint64_t w = span.lsb_window64(q);
    if (end - q < 64) w &= (uint64_t{1} << (end - q)) - 1;
    u_up += popcount64((w ^ (w >> 1)) & kEvenBits);
    v_up += popcount64(w & ~kEvenBits);
  }
  rotated_to_xy(u_up, v_up, s, x, y);
}

RW2D::RW2D(const TestEnvironment& env) : TESTthd(env) {
  const LenRangeParams& r = config().rw2d;
  const uint64_t n = config().seq_length;
  fixed_ = fixed_length(config().seq_length);

  // First cap: the longest walks of K must fit the sequence.
  int64_t lmax = r.lmin;
  for (int64_t k = r.lmin; k <= r.lmax; k = sweep_next(k, r.lstp)) {
    if (k < 0 || k > 16 || (uint64_t{1} << (2 * k)) + 2 * k - 1 > n) break;
    lmax = k;
  }
  std::vector<int> wanted;
  for (int64_t k = r.lmin; k <= lmax; k = sweep_next(k, r.lstp)) wanted.push_back(static_cast<int>(k));
  if (!read_tables(program_dir() / kTableName, wanted, tables_)) {
    log_table_unusable(log());
    status = 1;
    return;
  }
  // Second cap, by the sequence length.
  const int h = n >= 500000 ? 6 : n >= 60000 ? 5 : n >= 16000 ? 4 : n >= 4000 ? 3 : n >= 1000 ? 2 : 0;
  if (r.lmin <= h) {
    int64_t last = r.lmin;
    for (int64_t k = r.lmin; k <= h && k <= lmax; k = sweep_next(k, r.lstp)) last = k;
    lmax = last;
  }
  std::size_t cells = 0;
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    if (tables_[i].K > lmax) {
      tables_.resize(i);
      break;
    }
    ks_.push_back(tables_[i].K);
    const EndTable& t = tables_[i];
    cells = std::max(cells, static_cast<std::size_t>(2 * t.X + 1) * (2 * t.widest() + 1));
  }
  histogram_.assign(cells, 0u);

  // RW2D_fix: the reachable points of an L_fix-step walk, row by row.
  const int L = fixed_;
  const double walks = static_cast<double>(n / 2 / static_cast<uint64_t>(L));
  for (int x = -L; x <= L; ++x)
    for (int y = -L + (x & 1); y <= L; y += 2)
      fixed_expected_.push_back(walks * walk2d_end_prob(log_factorials(), L, x, y));
  fixed_histogram_.assign(static_cast<std::size_t>(2 * L + 1) * (2 * L + 1), 0u);
}

void RW2D::RunTest() {
  run_fixed();
  for (const EndTable& t : tables_) run_random(t);
}

void RW2D::run_fixed() {
  const int L = fixed_;
  const uint64_t n = sequence().bits();
  const uint64_t W = n / 2 / static_cast<uint64_t>(L);
  const int side = 2 * L + 1;
  std::fill(fixed_histogram_.begin(), fixed_histogram_.end(), 0u);
  const BitSpan span(sequence());
  for (uint64_t w = 0; w < W; ++w) {
    int x = 0, y = 0;
    if (L <= 32)
      end_point_of(span.lsb_window64(2 * L * w), static_cast<uint64_t>(L), x, y);
    else
      end_point(span, 2 * L * w, static_cast<uint64_t>(L), x, y);
    ++fixed_histogram_[static_cast<std::size_t>(x + L) * side + (y + L)];
  }
  PooledChiSquare pooled;
  std::size_t cell = 0;
  for (int x = -L; x <= L; ++x)
    for (int y = -L + (x & 1); y <= L; y += 2)
      pooled.add(fixed_expected_[cell++],
                 fixed_histogram_[static_cast<std::size_t>(x + L) * side + (y + L)]);
  char label[24];
  std::snprintf(label, sizeof label, "RW2D_fix %d", L);
  results().add(label, pooled.multinomial_pvalue_or_short());
}

void RW2D::run_random(const EndTable& t) {
  const int K = t.K;
  const int X = t.X, Y = t.widest();
  const auto side = static_cast<std::size_t>(2 * Y + 1);
  std::fill(histogram_.begin(), histogram_.begin() + (2 * X + 1) * side, 0u);
  const uint64_t walks = for_each_random_walk(sequence(), K, [&](int x, int y) {
    if (std::abs(x) <= X && std::abs(y) <= Y)   // points beyond the table are in no cell
      ++histogram_[static_cast<std::size_t>(x + X) * side + static_cast<std::size_t>(y + Y)];
  });
  const double w = static_cast<double>(walks);
  PooledChiSquare pooled;
  for (int x = -X; x <= X; ++x) {
    const int a = std::abs(x);
    const int m = t.m[a];
    const double* row = t.p.data() + t.offset[a];
    const uint32_t* counts = histogram_.data() + static_cast<std::size_t>(x + X) * side;
    for (int y = -(m - 1); y <= m - 1; ++y)
      pooled.add(w * row[std::abs(y)], counts[y + Y]);
  }
  char label[24];
  std::snprintf(label, sizeof label, "RW2D_rnd %d", K);
  results().add(label, pooled.pvalue_or_short());
}


namespace {

// ---- Checks of the parameters ----

int check_rw2d(ValidationContext& c) {
  const LenRangeParams& r = c.config.rw2d;
  return !is_sweep(r.lmin, r.lmax, r.lstp) ? reject(c, slot::rw2d, "min <= max and step != 0") : 0;
}

// The range and the table are both checked; the factorials only when both pass.
int check_rw2d_parameters(ValidationContext& c) {
  const int range_errors = check_rw2d(c);
  const int table_errors = check_binary_table(c, slot::rw2d, "DAT_RndWlk.bin");
  if (range_errors != 0 || table_errors != 0) return range_errors + table_errors;
  return ensure_factorials(c, slot::rw2d, 1000);
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kRandomWalk2dTestControls[] = {
    {"Lmin", "lmin", K::spin, 1, 6, 1,
     {field<&RunConfig::rw2d, &LenRangeParams::lmin>(), Conversion::as_is},
     kWalkLength},
    {"Lmax", "lmax", K::spin, 1, 6, 6,
     {field<&RunConfig::rw2d, &LenRangeParams::lmax>(), Conversion::as_is},
     kWalkLength},
    {"Lstep", "lstp", K::spin, -99, 99, 1,
     {field<&RunConfig::rw2d, &LenRangeParams::lstp>(), Conversion::as_is}},
};

}  // namespace

constinit const TestDescriptor kRandomWalk2dTest = {
    .slot = slot::rw2d,
    .name = "Random walk 2-D",
    .class_name = "RW2D",
    .enable_key = "RW2D",
    .section = "RW2D",
    .factory = make_test<RW2D>,
    .label_stems = "RW2D_fix|RW2D_rnd",
    .detects =
        "plane walks (a step per pair of bits) whose end points cluster or spread",
    .panel_label = "RW 2-D",
    .panel_tooltip = "Random walk 2-D",
    .controls = kRandomWalk2dTestControls,
    .check_parameters = check_rw2d_parameters,
};

}  // namespace zorvalin
