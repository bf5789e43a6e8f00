// The null law of the DFT test's Kolmogorov-Smirnov statistic.
//
// The imaginary parts of one 0/1 sequence's spectrum are close to normal one by one, but their
// sum of squares is nearly fixed by the number of ones (Parseval), so their empirical
// distribution wanders less than that of independent values and Kolmogorov's law gives p-values
// that are too large (0.4 % below 0.01 on random bits). The law used instead was measured by
// simulation with the test's own transform and statistic (tools/make_dft_ks_law, table
// data/dft_ks_law.inc, method and checks in data/dft_ks_law.md); it does not depend on the
// number of rows or columns.
#pragma once

namespace zorvalin {

// P(Lambda >= lambda) for lambda = (sqrt(M) + 0.12 + 0.11/sqrt(M)) D, D the KS distance of the
// M scaled imaginary parts from N(0, 1): log-linear between the simulated grid points, 1 below
// the grid, and A exp(-2 lambda^2) beyond it (the Kolmogorov tail's shape, which the limit law
// shares since its largest variance, at the median, is the Brownian bridge's), with A matched
// to the grid's last point.
double dft_ks_pvalue(double lambda);

}  // namespace zorvalin
