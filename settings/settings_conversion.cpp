#include "settings/settings_conversion.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

namespace zorvalin {
namespace {

constexpr uint32_t kSaturated = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kLastScalable = 4194303;   // the largest count that survives a x1024

uint32_t scaled(const TestSettings& t, const char* section, const char* key, const char* unit_key) {
  return scale_by_unit(static_cast<uint32_t>(t.value(section, key)), t.value(section, unit_key));
}

// Mbits to bits, saturating like a unit choice.
uint32_t mbits(const TestSettings& t, const char* section, const char* key) {
  return scale_by_unit(static_cast<uint32_t>(t.value(section, key)), 2);
}

// The AMLS "Max blks" text read as an unsigned decimal: leading digits only, like strtoul.
uint32_t parse_unsigned_prefix(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  uint64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > kSaturated) return kSaturated;
  }
  return static_cast<uint32_t>(value);
}

int two_to_the(int exponent) { return exponent >= 0 && exponent < 31 ? 1 << exponent : 0; }

RangeParams range(const TestSettings& t, const char* section) {
  return {t.value(section, "smin"), t.value(section, "smax"), t.value(section, "sstp")};
}

}  // namespace

uint32_t scale_by_unit(uint32_t count, int unit) {
  for (int step = 0; step < unit; ++step) {
    if (count > kLastScalable) return kSaturated;
    count *= 1024u;
  }
  return count;
}

RunConfig make_run_config(const TestSettings& t, const RunSettings& run) {
  RunConfig c;
  c.seq_length = scale_by_unit(static_cast<uint32_t>(run.length), run.length_unit);
  c.seq_count = run.count;
  c.pvalue_digits = run.pvalue_digits;
  c.low_priority = run.low_priority;
  c.max_concurrent = run.max_concurrent;
  c.input_path = run.input_path;
  c.msb_first = run.msb_first;
  c.selection = run.selection;

  c.dft = {scaled(t, "DFT", "rmin", "rminUM"), scaled(t, "DFT", "rmax", "rmaxUM"),
           t.value("DFT", "rstp"),             t.value("DFT", "m0"),
           t.value("DFT", "m1"),               mbits(t, "DFT", "Nmax"),
           mbits(t, "DFT", "Nopt")};
  const TestSettings::Panel* amls = t.panel_for_slot(slot::amls);
  c.amls = {two_to_the(t.value("AMLS", "lmin")), two_to_the(t.value("AMLS", "lmax")),
            t.value("AMLS", "lstp"), amls ? parse_unsigned_prefix(amls->text) : 0u};
  c.serial = range(t, "Serial");
  c.collision = range(t, "Collision");
  c.notm = {t.value("NOTM", "smin"), t.value("NOTM", "smax"), t.value("NOTM", "sstp"),
            t.value("NOTM", "templ")};
  c.partition = {t.value("Partition", "smin"), t.value("Partition", "smax"),
                 t.value("Partition", "sstp"), t.value("Partition", "knum")};
  c.runs = {t.value("Runs", "lmin"), t.value("Runs", "lmax"), t.value("Runs", "lstp"),
            t.value("Runs", "smin"), t.value("Runs", "smax"), t.value("Runs", "sstp")};
  c.shortblk = {scaled(t, "ShortBlk", "dmin", "dminUM"), scaled(t, "ShortBlk", "dmax", "dmaxUM"),
                t.value("ShortBlk", "dstp"), t.value("ShortBlk", "smin"),
                t.value("ShortBlk", "smax"), t.value("ShortBlk", "sstp")};
  c.autow = {scaled(t, "AutoW", "dmin", "dminUM"), scaled(t, "AutoW", "dmax", "dmaxUM"),
             t.value("AutoW", "dstp"), t.value("AutoW", "smin"), t.value("AutoW", "smax"),
             t.value("AutoW", "sstp"), t.value("AutoW", "max_pv")};
  c.permutation = {t.value("Permutation", "gmin"), t.value("Permutation", "gmax"),
                   t.value("Permutation", "gstp"), t.value("Permutation", "smin"),
                   t.value("Permutation", "smax"), t.value("Permutation", "sstp")};
  c.coupon = range(t, "Coupon");
  c.maurer = range(t, "Maurer");
  c.longblk = {scaled(t, "LongBlk", "smin", "sminUM"), scaled(t, "LongBlk", "smax", "smaxUM"),
               t.value("LongBlk", "sstp")};
  c.peak = {scaled(t, "Peak", "dist", "distUM"), mbits(t, "Peak", "Nmax"), mbits(t, "Peak", "Nopt")};
  c.rank = {t.value("Rank", "rmin"), t.value("Rank", "rmax"), t.value("Rank", "rstp"),
            t.value("Rank", "cmin"), t.value("Rank", "cmax"), t.value("Rank", "cstp"),
            t.value("Rank", "m")};
  c.lico = {t.value("LiCo", "len"), 2 * t.value("LiCo", "k"), t.value("LiCo", "optlen")};
  c.blkgapdst = range(t, "BlkGapDst");
  c.weight = {t.value("Weight", "smin"), t.value("Weight", "smax"), t.value("Weight", "sstp"),
              t.value("Weight", "prob")};
  c.oet = range(t, "OET");
  c.rndwlk = {t.value("RndWlk", "lmin"), t.value("RndWlk", "lmax"), t.value("RndWlk", "lstp"),
              t.value("RndWlk", "Sk")};
  c.rw2d = {t.value("RW2D", "lmin"), t.value("RW2D", "lmax"), t.value("RW2D", "lstp")};
  c.aql = {t.value("AQL", "smin"), t.value("AQL", "smax"), t.value("AQL", "sstp"),
           t.value("AQL", "mmin"), t.value("AQL", "mmax"), t.value("AQL", "mstp")};
  return c;
}

DisplayList default_display_list() {
  DisplayList list;
  for (int s = 0; s < kListedSlotCount; ++s) list.push_back({s, false});
  const auto& battery = battery_table();
  auto lower = [](const char* s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  std::stable_sort(list.begin(), list.end(), [&](const DisplayListRow& a, const DisplayListRow& b) {
    return lower(battery[a.slot].name) < lower(battery[b.slot].name);
  });
  return list;
}

SlotFlags enabled_slots(const TestSettings& tests, const DisplayList& list) {
  SlotFlags enabled{};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const TestSettings::Panel* panel = tests.panel_for_slot(slot);
    if (!panel || !panel->enabled) continue;
    const auto row = std::find_if(list.begin(), list.end(),
                                  [&](const DisplayListRow& r) { return r.slot == slot; });
    enabled[slot] = row != list.end() && !row->ticked;
  }
  return enabled;
}

SlotOrder make_display_order(const SlotFlags& enabled, const std::vector<int>& walk) {
  SlotOrder order{};
  auto next = walk.begin();
  for (int i = 0; i < kSlotCount; ++i) {
    order[i] = i;
    if (!enabled[i]) continue;
    while (next != walk.end() && !enabled[*next]) ++next;
    if (next != walk.end()) order[i] = *next++;
  }
  return order;
}

}  // namespace zorvalin
