#include "settings/settings.h"

#include "battery/slots.h"

namespace zorvalin {
namespace {

using K = ControlKind;

constexpr const char* kBlockBits = "Block size [bits].";
constexpr const char* kWalkLength = "Walk length.";

constexpr ControlSpec kAmls[] = {
    {"Lmin", "lmin", K::exponent, 0, 19, 0, "Block length [kbits]."},
    {"Lmax", "lmax", K::exponent, 0, 19, 19, "Block length [kbits]."},
    {"Lstep", "lstp", K::spin, -999, -1, -1},
    {"Max blks", "blkmax", K::text, 0, 999999999, 0,
     "Max number of blocks (to reduce the running time).\n0= no limit.", "0"},
};
constexpr ControlSpec kAql[] = {
    {"Smin", "smin", K::spin, 1, 31, 9},         {"Smax", "smax", K::spin, 1, 31, 9},
    {"Sstep", "sstp", K::spin, -32, 32, 1},      {"Mmin", "mmin", K::spin, 1, 999999999, 1},
    {"Mmax", "mmax", K::spin, 1, 999999999, 100}, {"Mstep", "mstp", K::spin, -999999, 999999, 5},
};
constexpr ControlSpec kAutoW[] = {
    {"Dmin", "dmin", K::spin, 1, 999999999, 1, "Bit distance [blocks]."},
    {"", "dminUM", K::unit, 0, 2, 0},
    {"Dmax", "dmax", K::spin, 1, 999999999, 1024, "Bit distance [blocks]."},
    {"", "dmaxUM", K::unit, 0, 2, 2},
    {"Dstep", "dstp", K::spin, -999999, 999999, -1},
    {"Smin", "smin", K::spin, 1, 999999999, 1, "Block size [bits].\nS= 1 is the autocorrelation test."},
    {"Smax", "smax", K::spin, 1, 999999999, 1024, "Block size [bits].\nS= 1 is the autocorrelation test."},
    {"Sstep", "sstp", K::spin, -999999, 999999, -1},
    {"Max p-vals", "max_pv", K::spin, 0, 999999, 0, "Max number of p-values for each block size.\n0= no limit."},
};
constexpr ControlSpec kBlkGapDst[] = {
    {"Smin", "smin", K::spin, 1, 12, 1, kBlockBits},
    {"Smax", "smax", K::spin, 1, 12, 12, kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, -1},
};
constexpr ControlSpec kCollision[] = {
    {"Smin", "smin", K::spin, 1, 31, 1, kBlockBits},
    {"Smax", "smax", K::spin, 1, 31, 31, kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, -1},
};
constexpr ControlSpec kCoupon[] = {
    {"Smin", "smin", K::spin, 2, 16, 2, kBlockBits},
    {"Smax", "smax", K::spin, 2, 16, 16, kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, 1},
};
constexpr const char* kModeTip0 =
    "Suppose R= 2 and \"Seq. len.\"= 8 bits.\nThe sequence: b_0, b_1, b_2, ..., b_7\nis tested as:\n"
    "b_0   b_1   b_2   b_3\nb_4   b_5   b_6   b_7";
constexpr const char* kModeTip1 =
    "Suppose R= 2 and \"Seq. len.\"= 8 bits.\nThe sequence: b_0, b_1, b_2, ..., b_7\nis tested as:\n"
    "b_0   b_2   b_4   b_6\nb_1   b_3   b_5   b_7";
constexpr ControlSpec kDft[] = {
    {"Rmin", "rmin", K::spin, 1, 999999999, 1, "Number of rows.\nR= 1 is the 1-D DFT test."},
    {"", "rminUM", K::unit, 0, 2, 0},
    {"Rmax", "rmax", K::spin, 1, 999999999, 1024, "Number of rows.\nR= 1 is the 1-D DFT test."},
    {"", "rmaxUM", K::unit, 0, 2, 2},
    {"Rstep", "rstp", K::spin, -999999, 999999999, -2},
    {"Mode 0", "m0", K::check, 0, 1, 1, kModeTip0},
    {"Mode 1", "m1", K::check, 0, 1, 1, kModeTip1},
    {"Seq. len. max", "Nmax", K::spin, 0, 1023, 32,
     "Maximum sequence length (Mbits) used by the DFT test (to save time and memory).\n0= no limit."},
    {"Seq. len. opt", "Nopt", K::spin, 0, 1023, 2,
     "When the sequence length is greater than this value (Mbits), the DFT test optimizes the "
     "length to reduce the running time."},
};
constexpr const char* kLiCoKTip =
    "Reduce the number of sequences to save the running time.\n0= no limit.";
constexpr ControlSpec kLiCo[] = {
    {"Len", "len", K::spin, 20, 99999999, 1000, "Sequence length [bits].\nWARNING! very slow test."},
    {"k", "k", K::twice, 0, 14, 0, kLiCoKTip},
    {"Optimize length", "optlen", K::check, 0, 1, 1,
     "Zorvalin optimizes \"Len\" to discard the smallest possible number of bits."},
};
constexpr ControlSpec kLongBlk[] = {
    {"Smin", "smin", K::spin, 8, 999999999, 8, kBlockBits},
    {"", "sminUM", K::unit, 0, 2, 0},
    {"Smax", "smax", K::spin, 1, 999999999, 1024, kBlockBits},
    {"", "smaxUM", K::unit, 0, 2, 2},
    {"Sstep", "sstp", K::spin, -999999, 999999999, -2},
};
constexpr ControlSpec kMaurer[] = {
    {"Lmin", "smin", K::spin, 2, 16, 2, kBlockBits},
    {"Lmax", "smax", K::spin, 2, 16, 16, kBlockBits},
    {"Lstep", "sstp", K::spin, -16, 16, -1},
};
// The window shows "1" and "32", outside the range; the control's value is the clamped 2 and 31.
constexpr ControlSpec kNotm[] = {
    {"Smin", "smin", K::spin, 2, 31, 2, "Template length [bits].", "1"},
    {"Smax", "smax", K::spin, 2, 31, 31, "Template length [bits].", "32"},
    {"Sstep", "sstp", K::spin, -32, 32, -1},
    {"Number of templates", "templ", K::spin, 1, 999999999, 4, "0= no limit."},
};
constexpr ControlSpec kOet[] = {
    {"Smin", "smin", K::spin, 2, 19, 2, kBlockBits},
    {"Smax", "smax", K::spin, 2, 19, 14, kBlockBits},
    {"Sstep", "sstp", K::spin, -99, 99, -1},
};
constexpr ControlSpec kPartition[] = {
    {"Smin", "smin", K::spin, 2, 13, 2, kBlockBits},
    {"Smax", "smax", K::spin, 2, 13, 8, kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, 2},
    {"Number of p-vals", "knum", K::spin, 0, 999999, 20,
     "Max number of p-values for each block size.\n0= no limit."},
};
constexpr ControlSpec kPeak[] = {
    {"Bit distance", "dist", K::spin, 1, 999999999, 1,
     "When \"Bit distance\" > 1, the test also uses this distance (distance = 1 is always used)."},
    {"", "distUM", K::unit, 0, 2, 0},
    {"Seq. len. max", "Nmax", K::spin, 0, 9999, 64,
     "Maximum sequence length (Mbits) used by the PEAK test (to save time and memory).\n0= no limit."},
    {"Seq. len. opt", "Nopt", K::spin, 0, 9999, 4,
     "When the sequence length is greater than this value (Mbits), the PEAK test optimizes the "
     "length to reduce the running time."},
};
constexpr ControlSpec kPermutation[] = {
    {"Gmin", "gmin", K::spin, 2, 12, 2, "Group size [S-bit numbers]."},
    {"Gmax", "gmax", K::spin, 2, 12, 12, "Group size [S-bit numbers]."},
    {"Gstep", "gstp", K::spin, -20, 20, 1},
    {"Smin", "smin", K::spin, 2, 32, 2, kBlockBits},
    {"Smax", "smax", K::spin, 2, 32, 32, kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, -1},
};
constexpr ControlSpec kRank[] = {
    {"Rmin", "rmin", K::spin, 2, 999999999, 16, "Number of rows."},
    {"Rmax", "rmax", K::spin, 2, 999999999, 1024, "Number of rows."},
    {"Rstep", "rstp", K::spin, -999999, 999999999, -1},
    {"Cmin", "cmin", K::spin, -32, 32, -2, "Number of columns."},
    {"Cmax", "cmax", K::spin, -32, 32, 2, "Number of columns."},
    {"Cstep", "cstp", K::spin, -999999, 999999, 1},
    {"Mode", "m", K::choice, 0, 2, 1},
};
constexpr ControlSpec kRndWlk[] = {
    {"Lmin", "lmin", K::spin, 2, 999999999, 2, kWalkLength},
    {"Lmax", "lmax", K::spin, 2, 999999999, 256, kWalkLength},
    {"Lstep", "lstp", K::spin, -99, 99, -1},
    {"Sk", "Sk", K::spin, 1, 999999999, 1},
};
constexpr ControlSpec kRw2d[] = {
    {"Lmin", "lmin", K::spin, 1, 6, 1, kWalkLength},
    {"Lmax", "lmax", K::spin, 1, 6, 6, kWalkLength},
    {"Lstep", "lstp", K::spin, -99, 99, 1},
};
constexpr const char* kRunLength = "Run length [S-bit numbers].";
constexpr ControlSpec kRuns[] = {
    {"Lmin", "lmin", K::spin, 2, 10, 2, kRunLength},   {"Lmax", "lmax", K::spin, 2, 10, 10, kRunLength},
    {"Lstep", "lstp", K::spin, -99, 99, 2},            {"Smin", "smin", K::spin, 2, 32, 2, kBlockBits},
    {"Smax", "smax", K::spin, 2, 32, 32, kBlockBits},  {"Sstep", "sstp", K::spin, -32, 99, 2},
};
constexpr ControlSpec kSerial[] = {
    {"Smin", "smin", K::spin, 2, 999999999, 2, kBlockBits},
    {"Smax", "smax", K::spin, 2, 999999999, 16, kBlockBits},
    {"Sstep", "sstp", K::spin, -999999, 999999999, -1},
};
constexpr ControlSpec kShortBlk[] = {
    {"Dmin", "dmin", K::spin, 1, 999999999, 1, "Bit distance [bits]."},
    {"", "dminUM", K::unit, 0, 2, 1},
    {"Dmax", "dmax", K::spin, 1, 999999999, 1024, "Bit distance [bits]."},
    {"", "dmaxUM", K::unit, 0, 2, 2},
    {"Dstep", "dstp", K::spin, -999999, 999999999, -1},
    {"Smin", "smin", K::spin, 1, 31, 1, kBlockBits},
    {"Smax", "smax", K::spin, 1, 31, 31, kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, -1},
};
constexpr ControlSpec kWeight[] = {
    {"Smin", "smin", K::spin, 1, 32, 1, kBlockBits},
    {"Smax", "smax", K::spin, 1, 32, 32, kBlockBits},
    {"Sstep", "sstp", K::spin, -32, 32, -1},
    {"Number of prob's", "prob", K::spin, 1, 10, 4, "Number of probabilities."},
};

constexpr PanelSpec kPanels[] = {
    {"AMLS", "Advanced Multi-Level Strategy", slot::amls, "AMLS", "AMLS", kAmls},
    {"AQL", "AQL", slot::aql, "AQL", "AQL", kAql},
    {"AutoWnd", "Windowed autocorrelation", slot::autow, "AutoW", "AutoW", kAutoW},
    {"BlkGapDst", "Blocks and gaps distance", slot::blkgapdst, "BlkGapDst", "BlkGapDst", kBlkGapDst},
    {"BlkGap", "Blocks and gaps", slot::blkgap, "BlkGap", nullptr, {}},
    {"Collision", nullptr, slot::collision, "Collision", "Collision", kCollision},
    {"Coupon c.", "Coupon collector", slot::coupon, "Coupon", "Coupon", kCoupon},
    {"Cusum", "Cumulative sum", slot::cusum, "Cusum", nullptr, {}},
    {"DFT", "1-D and 2-D spectral test", slot::dft, "DFT", "DFT", kDft},
    {"Lin Cplx", "Linear complexity", slot::lico, "LiCo", "LiCo", kLiCo},
    {"LongBlk", "Long blocks", slot::longblk, "LongBlk", "LongBlk", kLongBlk},
    {"Maurer", "Maurer's universal test", slot::maurer, "Maurer", "Maurer", kMaurer},
    {"NOTM", "Non overlapping templates matchings", slot::notm, "NOTM", "NOTM", kNotm},
    {"OET", "Overlapping Entropy Test", slot::oet, "OET", "OET", kOet},
    {"OTM", "Overlapping templates matchings", slot::otm, "OTM", nullptr, {}},
    {"Partition", nullptr, slot::partition, "Partition", "Partition", kPartition},
    {"Peak", nullptr, slot::peak, "Peak", "Peak", kPeak},
    {"Permutat.", "Permutation", slot::permutation, "Permutation", "Permutation", kPermutation},
    {"Rank", nullptr, slot::rank, "Rank", "Rank", kRank},
    {"RW 1-D", "Random walk 1-D", slot::rw1d, "RndWlk", "RndWlk", kRndWlk},
    {"RW 2-D", "Random walk 2-D", slot::rw2d, "RW2D", "RW2D", kRw2d},
    {"RW dst", "Random walk distance", slot::rwdst, "RWdst", nullptr, {}},
    {"Runs", nullptr, slot::runs, "Runs", "Runs", kRuns},
    {"Serial", nullptr, slot::serial, "Serial", "Serial", kSerial},
    {"ShortBlk", "Short blocks", slot::shortblk, "ShortBlk", "ShortBlk", kShortBlk},
    {"Two bit", nullptr, slot::twobit, "TwoBit", nullptr, {}},
    {"Weight", nullptr, slot::weight, "Weight", "Weight", kWeight},
};

template <typename Pred>
const PanelSpec* find_panel(Pred pred) {
  for (const PanelSpec& panel : kPanels)
    if (pred(panel)) return &panel;
  return nullptr;
}

std::ptrdiff_t panel_index(const PanelSpec* panel) { return panel ? panel - kPanels : -1; }

}  // namespace

std::span<const PanelSpec> panel_table() { return kPanels; }

const PanelSpec* find_panel_by_section(std::string_view section) {
  return find_panel([&](const PanelSpec& p) { return p.section && section == p.section; });
}
const PanelSpec* find_panel_by_enable_key(std::string_view key) {
  return find_panel([&](const PanelSpec& p) { return key == p.enable_key; });
}
const PanelSpec* find_panel_by_slot(int slot) {
  return find_panel([&](const PanelSpec& p) { return p.slot == slot; });
}

TestSettings TestSettings::initial() {
  TestSettings settings;
  for (const PanelSpec& spec : kPanels) {
    Panel panel;
    for (const ControlSpec& control : spec.controls) {
      panel.values.push_back(control.initial);
      if (control.kind == ControlKind::text) panel.text = control.initial_text;
    }
    settings.panels.push_back(std::move(panel));
  }
  return settings;
}

const int* TestSettings::find(std::string_view section, std::string_view key) const {
  const std::ptrdiff_t index = panel_index(find_panel_by_section(section));
  if (index < 0) return nullptr;
  const auto& controls = kPanels[index].controls;
  for (std::size_t c = 0; c < controls.size(); ++c)
    if (key == controls[c].key) return &panels[index].values[c];
  return nullptr;
}

int* TestSettings::find(std::string_view section, std::string_view key) {
  return const_cast<int*>(static_cast<const TestSettings*>(this)->find(section, key));
}

int TestSettings::value(std::string_view section, std::string_view key) const {
  const int* v = find(section, key);
  return v ? *v : 0;
}

const TestSettings::Panel* TestSettings::panel_for_slot(int slot) const {
  const std::ptrdiff_t index = panel_index(find_panel_by_slot(slot));
  return index < 0 ? nullptr : &panels[index];
}

TestSettings::Panel* TestSettings::panel_for_slot(int slot) {
  return const_cast<Panel*>(static_cast<const TestSettings*>(this)->panel_for_slot(slot));
}

}  // namespace zorvalin
