#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "battery/entropy_tests.h"
#include "battery/pair_split.h"
#include "battery/parameter_checks.h"
#include "core/sweep_range.h"
#include "stats/tail_functions.h"

namespace zorvalin {

const std::array<AMLS::Moments, 20> AMLS::kMoments = {{
    {884.719564, 60.4156},     {1820.68385, 98.7412},     {3725.93029, 160.152},
    {7590.69212, 257.942},     {15408.1471, 414.444},     {31185.9015, 669.282},
    {62972.5529, 1074.7},      {126920.675, 1728.55},     {255422.943, 2787.18},
    {513409.181, 4553.51},     {1030968.14, 7387.99},     {2068656.44, 11824.6},
    {4148193, 18596.1},        {8313990.84, 30850.6},     {16656481.1, 48738.8},
    {33359066, 81787.8},       {66792761.8, 130832},      {133706252, 211032},
    {267607860, 356404},       {535531827, 576283},
}};

namespace {

constexpr uint64_t kBlockUnit = 1024;

// log2 of c when c is one of the tabulated lengths 2^0 .. 2^19, else -1.
int length_index(int64_t c) {
  if (c < 1 || c > (int64_t{1} << 19) || !std::has_single_bit(static_cast<uint64_t>(c))) return -1;
  return std::countr_zero(static_cast<uint64_t>(c));
}

inline bool get_bit(const std::vector<uint64_t>& v, uint64_t i) {
  return (v[i >> 6] >> (i & 63)) & 1u;
}
inline void put_bit(std::vector<uint64_t>& v, uint64_t i, uint64_t b) {
  v[i >> 6] = (v[i >> 6] & ~(uint64_t{1} << (i & 63))) | (b << (i & 63));
}

}  // namespace

AMLS::AMLS(const TestEnvironment& env) : TESTthd(env) {
  // Size everything for the longest block of the sweep that fits the sequence at least once.
  const AmlsParams& prm = config().amls;
  const uint64_t n = config().seq_length;
  uint64_t largest = 0;
  sweep_range(prm.lmin, prm.lmax, prm.lstp, [&](int64_t c) {
    if (length_index(c) >= 0 && n / (kBlockUnit * static_cast<uint64_t>(c)) >= 1)
      largest = std::max(largest, kBlockUnit * static_cast<uint64_t>(c));
  });
  if (largest == 0) return;
  occupied_.resize(largest / 64);
  stored_.resize(largest / 64);
  block_.resize(largest / 64);
  // A node of level d receives at most L / 2^d bits; the streams of level d + 1 hold half that.
  for (uint64_t level_bits = largest; level_bits > 0; level_bits /= 2) {
    xor_streams_.emplace_back(level_bits / 64 + 2);
    common_streams_.emplace_back(level_bits / 64 + 2);
  }
}

void AMLS::RunTest() {
  const AmlsParams& prm = config().amls;
  const uint64_t n = sequence().bits();
  const uint64_t block_limit = prm.blkmax == 0 ? UINT64_MAX : prm.blkmax;
  sweep_range(prm.lmin, prm.lmax, prm.lstp, [&](int64_t c) {
    const int index = length_index(c);
    if (index < 0) return;
    const uint64_t length = kBlockUnit * static_cast<uint64_t>(c);
    const uint64_t blocks = std::min(block_limit, n / length);
    if (blocks == 0 || length / 64 > occupied_.size()) return;
    const Moments& e = kMoments[static_cast<std::size_t>(index)];
    double x = 0;
    for (uint64_t a = 0; a < blocks; ++a) {
      const double d = static_cast<double>(extracted_bits(a * length, length)) - e.mean;
      x += d * d / e.variance;
    }
    char label[24];
    std::snprintf(label, sizeof label, "AMLS %d", static_cast<int>(c));
    const double term_variance = block_term_variance(c);
    results().add(label, gamma_q(static_cast<double>(blocks) / term_variance, x / term_variance));
  });
}

uint64_t AMLS::extracted_bits(uint64_t start, uint64_t length) {
  tree_size_ = length;
  std::fill(occupied_.begin(), occupied_.begin() + static_cast<std::ptrdiff_t>(length / 64), 0u);
  std::memcpy(block_.data(), sequence().words() + start / 32, length / 8);

  // Every pair but the last, level by level; node 1 is empty again after each pair.
  uint64_t y = count_stream(1, 0, block_.data(), length - 2);
  const uint64_t last = block_[length / 64 - 1] >> 62;
  const uint64_t t = insert_pair(static_cast<uint32_t>(last & 1), static_cast<uint32_t>(last >> 1));
  return y + (t > 0 ? t : search_past_block(start + length));
}

// Counts the extractions of `node` and its subtree for the stream bits[0 .. length), leaving each
// node's occupancy and stored bit as the node-by-node procedure would.
uint64_t AMLS::count_stream(uint64_t node, int level, const uint64_t* bits, uint64_t length) {
  if (node >= tree_size_ || length == 0) return 0;
  if (length & 1) {
    put_bit(occupied_, node, 1);
    put_bit(stored_, node, (bits[(length - 1) >> 6] >> ((length - 1) & 63)) & 1u);
  }
  if (length < 2) return 0;

  if (length <= 64) return count_word(node, bits[0], static_cast<unsigned>(length));

  uint64_t* xors = xor_streams_[static_cast<std::size_t>(level) + 1].data();
  uint64_t* commons = common_streams_[static_cast<std::size_t>(level) + 1].data();
  const uint64_t pairs = length / 2;
  const PairSplit split = split_pairs(bits, pairs, xors, commons);
  uint64_t extracted = split.extracted;
  extracted += count_stream(2 * node, level + 1, xors, pairs);
  extracted += count_stream(2 * node + 1, level + 1, commons, split.common_length);
  return extracted;
}

// count_stream for a stream of at most 64 bits, held in a register from here down: the common
// bits' subtree by recursion, the XORs' down the loop.
uint64_t AMLS::count_word(uint64_t node, uint64_t bits, unsigned length) {
  uint64_t extracted = 0;
  while (node < tree_size_ && length != 0) {
    if (length & 1) {
      put_bit(occupied_, node, 1);
      put_bit(stored_, node, (bits >> (length - 1)) & 1u);
    }
    if (length < 2) break;
    const unsigned pairs = length / 2;
    const WordSplit split = split_word(bits, pairs);
    extracted += split.extracted + count_word(2 * node + 1, split.commons, split.common_length);
    node *= 2;
    bits = split.xors;
    length = pairs;
  }
  return extracted;
}

// Inserts one bit at `node` node by node; returns the bits extracted on the way.
uint64_t AMLS::insert(uint64_t node, uint32_t bit) {
  uint64_t extracted = 0;
  while (node < tree_size_) {
    const bool was_occupied = get_bit(occupied_, node);
    put_bit(occupied_, node, was_occupied ? 0 : 1);
    if (!was_occupied) {
      put_bit(stored_, node, bit);
      return extracted;
    }
    if (get_bit(stored_, node) == bit) {
      extracted += insert(2 * node + 1, bit);
      bit = 0;
    } else {
      ++extracted;
      bit = 1;
    }
    node *= 2;
  }
  return extracted;
}

// A pair at node 1, which is always empty between pairs.
uint64_t AMLS::insert_pair(uint32_t first, uint32_t second) {
  if (first != second) return 1 + insert(2, 1);
  return insert(3, first) + insert(2, 0);
}

// Pairs from `position` on until one extracts; 0 when the sequence ends first.
uint64_t AMLS::search_past_block(uint64_t position) {
  const BitSpan seq(sequence());
  const uint64_t n = seq.size();
  uint64_t constant_pairs = 0;
  uint32_t constant_bit = 2;
  while (position + 2 <= n) {
    const uint32_t b0 = seq.bit(position), b1 = seq.bit(position + 1);
    position += 2;
    const uint64_t t = insert_pair(b0, b1);
    if (t > 0) return t;
    // Only equal pairs get here.
    constant_pairs = b0 == constant_bit ? constant_pairs + 1 : 1;
    constant_bit = b0;
    if (constant_pairs >= tree_size_) {
      // Every node has received a bit since the run began and holds the bit it receives: the
      // rest of the run cannot extract. Node 3 receives the run's bit, node 2 zeros.
      const uint64_t end = first_other_bit(position, constant_bit);
      if (end >= n) return 0;
      const uint64_t skipped = (end - position) / 2;
      skip_constant(3, skipped, constant_bit);
      skip_constant(2, skipped, 0);
      position += 2 * skipped;
      constant_pairs = 0;
    }
  }
  return 0;
}

// `arrivals` bits equal to the one `node` holds reach it: its occupancy flips that many times and
// each pairing (equal) passes the bit on to node 2a + 1 and a zero to node 2a.
void AMLS::skip_constant(uint64_t node, uint64_t arrivals, uint32_t bit) {
  while (node < tree_size_ && arrivals > 0) {
    const uint64_t occupied = get_bit(occupied_, node);
    const uint64_t pairings = (occupied + arrivals) / 2;
    put_bit(occupied_, node, (occupied + arrivals) & 1);
    put_bit(stored_, node, bit);
    skip_constant(2 * node + 1, pairings, bit);
    node *= 2;
    arrivals = pairings;
    bit = 0;
  }
}

// The first position at or after `position` whose bit differs from `bit`; n if none.
uint64_t AMLS::first_other_bit(uint64_t position, uint32_t bit) const {
  const BitSpan seq(sequence());
  const uint64_t n = seq.size();
  const uint64_t flip = bit ? ~uint64_t{0} : 0;
  for (; position < n; position += 64) {
    const uint64_t differ = seq.lsb_window64(position) ^ flip;
    if (differ != 0) return std::min(n, position + static_cast<uint64_t>(std::countr_zero(differ)));
  }
  return n;
}


namespace {

// ---- Checks of the parameters ----

// Block lengths L (kbits) qualify while n / (L * 1024) >= 5; lmax becomes the last that does.
int check_amls(ValidationContext& c) {
  AmlsParams& a = c.config.amls;
  int64_t largest = 0;
  if (a.lmin <= a.lmax) {
    for (int64_t l = a.lmin; l <= a.lmax; l = sweep_next(l, a.lstp)) {
      const uint64_t block_bits = static_cast<uint64_t>(l) * 1024u;
      if (l <= 0 || n_of(c) / block_bits < 5) break;
      largest = l;
    }
  }
  if (largest == 0)
    return reject(c, slot::amls, strprintf("Sequence length too short; you need at least %u bits.\n",
                                           static_cast<uint32_t>(a.lmin) * 5120u));
  a.lmax = static_cast<int>(largest);
  if (a.blkmax == 0) a.blkmax = 2147483647u;
  return 0;
}

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

namespace {

using K = ControlKind;

constexpr ControlSpec kAmlsTestControls[] = {
    {"Lmin", "lmin", K::exponent, 0, 19, 0,
     {field<&RunConfig::amls, &AmlsParams::lmin>(), Conversion::power_of_two, "lmin_kbits"},
     "Block length [kbits]."},
    {"Lmax", "lmax", K::exponent, 0, 19, 19,
     {field<&RunConfig::amls, &AmlsParams::lmax>(), Conversion::power_of_two, "lmax_kbits"},
     "Block length [kbits]."},
    {"Lstep", "lstp", K::spin, -999, -1, -1,
     {field<&RunConfig::amls, &AmlsParams::lstp>(), Conversion::as_is}},
    {"Max blks", "blkmax", K::text, 0, 999999999, 0,
     {field<&RunConfig::amls, &AmlsParams::blkmax>(), Conversion::decimal_text},
     "Max number of blocks (to reduce the running time).\n0= no limit.",
     "0"},
};

}  // namespace

constinit const TestDescriptor kAmlsTest = {
    .slot = slot::amls,
    .name = "AMLS",
    .class_name = "AMLS",
    .enable_key = "AMLS",
    .section = "AMLS",
    .factory = make_test<AMLS>,
    .label_stems = "AMLS",
    .detects =
        "bias and dependence that change how many bits an iterated von Neumann extractor gets",
    .panel_label = "AMLS",
    .panel_tooltip = "Advanced Multi-Level Strategy",
    .controls = kAmlsTestControls,
    .panel_layout = "lmin lmax lstp | blkmax",
    .check_parameters = check_amls,
};

}  // namespace zorvalin
