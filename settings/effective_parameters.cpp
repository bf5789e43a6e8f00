/*
 * Turns a test's slot number into the list of its parameters, read from the part of the RunConfig
 * that belongs to that test. The values are copied as they stand, with no conversion here: a
 * suffix such as _bits or _kbits only tells the reader the unit. The names are literals separate
 * from the field names, so renaming a field does not change what a summary shows.
 */
#include "settings/effective_parameters.h"

namespace zorvalin {
namespace {

// Shared by the six slots whose parameters are no more than one RangeParams.
NamedParameters range(const RangeParams& r) {
  return {{"smin", r.smin}, {"smax", r.smax}, {"sstp", r.sstp}};
}

}  // namespace

NamedParameters effective_parameters(const RunConfig& c, int slot) {
  // Slots 6, 8, 10, 22 and 24 have no case and reach the default, as does a number outside the
  // table. A caller therefore cannot tell an unknown slot from a test without parameters.
  switch (slot) {
    case 0:
      // The limits carry a unit in their names but the step rstp does not: rmin = 5 is listed as
      // rmin_bits 5.
      return {{"rmin_bits", c.dft.rmin}, {"rmax_bits", c.dft.rmax}, {"rstp", c.dft.rstp},
              {"m0", c.dft.m0},          {"m1", c.dft.m1},          {"Nmax_bits", c.dft.Nmax},
              {"Nopt_bits", c.dft.Nopt}};
    case 1:
      return {{"lmin_kbits", c.amls.lmin}, {"lmax_kbits", c.amls.lmax}, {"lstp", c.amls.lstp},
              {"blkmax", c.amls.blkmax}};
    case 2: return range(c.serial);
    case 3: return range(c.collision);
    case 4:
      return {{"smin", c.notm.smin}, {"smax", c.notm.smax}, {"sstp", c.notm.sstp}, {"templ", c.notm.templ}};
    case 5:
      return {{"smin", c.partition.smin}, {"smax", c.partition.smax}, {"sstp", c.partition.sstp},
              {"knum", c.partition.knum}};
    case 7:
      // Two ranges share one list, so their l and s prefixes are needed to keep the names apart.
      return {{"lmin", c.runs.lmin}, {"lmax", c.runs.lmax}, {"lstp", c.runs.lstp},
              {"smin", c.runs.smin}, {"smax", c.runs.smax}, {"sstp", c.runs.sstp}};
    case 9:
      return {{"dmin_bits", c.shortblk.dmin}, {"dmax_bits", c.shortblk.dmax}, {"dstp", c.shortblk.dstp},
              {"smin", c.shortblk.smin},      {"smax", c.shortblk.smax},      {"sstp", c.shortblk.sstp}};
    case 11:
      return {{"dmin_bits", c.autow.dmin}, {"dmax_bits", c.autow.dmax}, {"dstp", c.autow.dstp},
              {"smin", c.autow.smin},      {"smax", c.autow.smax},      {"sstp", c.autow.sstp},
              {"max_pv", c.autow.max_pv}};
    case 12:
      return {{"gmin", c.permutation.gmin}, {"gmax", c.permutation.gmax}, {"gstp", c.permutation.gstp},
              {"smin", c.permutation.smin}, {"smax", c.permutation.smax}, {"sstp", c.permutation.sstp}};
    case 13: return range(c.coupon);
    case 14: return range(c.maurer);
    case 15:
      return {{"smin_bits", c.longblk.smin}, {"smax_bits", c.longblk.smax}, {"sstp", c.longblk.sstp}};
    case 16:
      return {{"dist_bits", c.peak.dist}, {"Nmax_bits", c.peak.Nmax}, {"Nopt_bits", c.peak.Nopt}};
    case 17:
      return {{"rmin", c.rank.rmin}, {"rmax", c.rank.rmax}, {"rstp", c.rank.rstp}, {"cmin", c.rank.cmin},
              {"cmax", c.rank.cmax}, {"cstp", c.rank.cstp}, {"m", c.rank.m}};
    // The listed name is the capital K although the field is k.
    case 18: return {{"len", c.lico.len}, {"K", c.lico.k}, {"optlen", c.lico.optlen}};
    case 19: return range(c.blkgapdst);
    case 20:
      return {{"smin", c.weight.smin}, {"smax", c.weight.smax}, {"sstp", c.weight.sstp},
              {"prob", c.weight.prob}};
    case 21: return range(c.oet);
    case 23:
      return {{"lmin", c.rndwlk.lmin}, {"lmax", c.rndwlk.lmax}, {"lstp", c.rndwlk.lstp}, {"Sk", c.rndwlk.Sk}};
    case 25: return {{"lmin", c.rw2d.lmin}, {"lmax", c.rw2d.lmax}, {"lstp", c.rw2d.lstp}};
    case 26:
      return {{"smin", c.aql.smin}, {"smax", c.aql.smax}, {"sstp", c.aql.sstp},
              {"mmin", c.aql.mmin}, {"mmax", c.aql.mmax}, {"mstp", c.aql.mstp}};
    default:
      return {};   // Blocks'n'gaps, Cumulative sum, OTM, Serial two-bit, RW distance, BDAY, GCD, SOB
  }
}

}  // namespace zorvalin
