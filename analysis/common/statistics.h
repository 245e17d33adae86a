// The statistics the analyses share: normal, chi-square and Poisson tails,
// and p-values corrected for the number of tests.
#ifndef LANEMIX_ANALYSIS_COMMON_STATISTICS_H
#define LANEMIX_ANALYSIS_COMMON_STATISTICS_H

#include <cstdint>

namespace lanemix::analysis {

// P(N(0,1) > z).
double normal_tail(double z);

// P(|N(0,1)| > z).
double normal_two_sided_tail(double z);

// The p-value of the least of `tests` independent p-values, one of them p:
// 1 - (1 - p)^tests, without cancellation for tiny p.
double corrected_for_tests(double p, double tests);

// The p-value of the worst of `tests` cells: the corrected two-sided
// normal tail of z = (count - N/2) / sqrt(N/4), N = samples.
double corrected_p(std::uint64_t count, std::uint64_t samples, int tests);

// The bias that the worst of `tests` cells of `samples` samples reaches
// when its corrected p-value is `p`: with p = 0.5 the typical worst bias of
// pure noise, with a pass level the largest bias that still passes.
double noise_bias(std::uint64_t samples, double p, int tests);

// P(X > x) for X chi-square with m degrees of freedom (m >= 1).
double chi_square_tail(int m, double x);

// The x with P(chi-square_m > x) = q.
double chi_square_quantile(int m, double q);

// P(Poisson(mean) >= t).
double poisson_tail(double mean, double t);

// The smallest count t with classes * P(Poisson(noise) >= t) <= alarm: a
// count that `classes` candidates of pure noise reach with fewer than
// `alarm` false alarms.
double poisson_threshold(double noise, double classes, double alarm);

} // namespace lanemix::analysis

#endif
