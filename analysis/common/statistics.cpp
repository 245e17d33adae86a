/*
 * Computes tail probabilities from erfc or finite sums, and inverts them by bisection or by
 * stepping through counts. corrected_p goes from a count to a p-value and noise_bias from a
 * p-value back to a bias, through the same two-sided tail and correction. No state is kept between
 * calls.
 */
#include "analysis/common/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace lanemix::analysis {

double normal_tail(double z)
{
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

double normal_two_sided_tail(double z)
{
    return std::erfc(z / std::sqrt(2.0));
}

double corrected_for_tests(double p, double tests)
{
    // 1 - (1 - p)^tests as -expm1(tests * log1p(-p)): exact for tiny p.
    return -std::expm1(tests * std::log1p(-p));
}

double corrected_p(std::uint64_t count, std::uint64_t samples, int tests)
{
    const double n = static_cast<double>(samples);
    // Both parts of the fraction are doubled: 5100 of 10000 gives 200 / 100 = 2.
    const double z = std::fabs(2.0 * static_cast<double>(count) - n) / std::sqrt(n);
    return corrected_for_tests(normal_two_sided_tail(z), static_cast<double>(tests));
}

double noise_bias(std::uint64_t samples, double p, int tests)
{
    // The corrected p-value falls as z grows; bisect on z.
    double low = 0;
    // At z = 40 the tail underflows to 0, so a positive p below 1 is bracketed.
    double high = 40;
    for (int step = 0; step < 200; ++step) {
        const double z = (low + high) / 2;
        const double p_z = corrected_for_tests(normal_two_sided_tail(z), static_cast<double>(tests));
        (p_z > p ? low : high) = z;
    }
    // No bias exceeds 1/2, whatever the normal approximation says of tiny N.
    return std::min(0.5, (low + high) / 2 * 0.5 / std::sqrt(static_cast<double>(samples)));
}

double chi_square_tail(int m, double x)
{
    const double h = x / 2;
    if (h <= 0) {
        return 1;
    }
    // Even m is a finite sum: m = 4, x = 4 gives h = 2 and e^-2 (1 + 2), about 0.406.
    if (m % 2 == 0) {
        double sum = 0;
        double term = std::exp(-h);
        for (int j = 0; j < m / 2; ++j) {
            sum += term;
            term *= h / (j + 1);
        }
        return sum;
    }
    // Odd m starts from the tail for m = 1 and adds one term for each further two degrees.
    double sum = std::erfc(std::sqrt(h));
    double term = std::exp(-h) * std::sqrt(h) * 2 / std::sqrt(std::numbers::pi);
    for (int j = 0; j < (m - 1) / 2; ++j) {
        sum += term;
        term *= h / (j + 1.5);
    }
    return sum;
}

double chi_square_quantile(int m, double q)
{
    double low = 0;
    double high = 64.0 * (m + 64);
    for (int i = 0; i < 200; ++i) {
        const double mid = (low + high) / 2;
        (chi_square_tail(m, mid) > q ? low : high) = mid;
    }
    return high;
}

double poisson_tail(double mean, double t)
{
    if (t <= 0) {
        return 1;
    }
    double term = std::exp(-mean);
    double below = 0;
    // A fractional t rounds up: 2.5 subtracts P(0), P(1) and P(2), leaving P(X >= 3).
    for (int i = 0; i < t && i < 1000000; ++i) {
        below += term;
        term *= mean / (i + 1);
    }
    return std::max(0.0, 1 - below);
}

double poisson_threshold(double noise, double classes, double alarm)
{
    double term = std::exp(-noise); // P(X = 0)
    double tail = 1;                // P(X >= t)
    for (int t = 0; t < 1000000; ++t) {
        // With noise 1, 100 classes and alarm 1, the tail must fall to 0.01: t = 4 leaves 0.019, t
        // = 5 leaves 0.0037, so 5 is returned.
        if (classes * tail <= alarm) {
            return t;
        }
        tail -= term;
        term *= noise / (t + 1);
        // The subtraction has used up the tail, which now stands for t + 1.
        if (tail <= 0) {
            return t + 1;
        }
    }
    return 1e300;
}

} // namespace lanemix::analysis
