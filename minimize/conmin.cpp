#include "minimize/conmin.h"

#include <cmath>
#include <cstdint>

#include "core/format.h"
#include "parallel/checked_sum.h"
#include "core/run_files.h"
#include "core/stop_request.h"
#include "parallel/rank_sum.h"
#include "parallel/ranks.h"

namespace covmd {
namespace {

// Constants of the line search and the restart test that are single-precision
// literals widened to double.
constexpr double sufficient_decrease = 9.999999747378752e-5;  // 0.0001
constexpr double curvature_bound = 0.8999999761581421;        // 0.9
constexpr double step_raise = 1.0099999904632568;             // 1.01
constexpr double step_lower = 0.9900000095367432;             // 0.99
constexpr double powell_threshold = 0.20000000298023224;      // 0.2

void write_progress(std::FILE* out, int iteration_count, int call_count, double f_min, double g_squared) {
  if (out == nullptr) return;
  Line line;
  line.text("  ITER").i(iteration_count, 5);
  line.text("  FNCTN CALLS").i(call_count, 6);
  line.text("  F =").e(f_min, 15, 8);
  line.text("  G-SQUARED =").e(g_squared, 15, 8);
  line.text("\n\n");
  const std::string_view text = line.view();
  std::fwrite(text.data(), 1, text.size(), out);
}

// A dot product over the variables of every rank.
double over_ranks(DotSum& sum) {
  sum_over_ranks(sum);
  return sum.value();
}

}  // namespace

void conmin(ConminFunction calcfg, int n, double* x, double& f, double* g, int& call_count, int& iteration_count,
            double eps, int& nflag, int max_calls, double* work, int print_interval, [[maybe_unused]] int work_length,
            std::FILE* print_destination, double smallest_step, int shared) {
  double* const s = work;
  double* const x0 = work + n;
  double* const g0 = work + 2 * n;
  double* const yr = work + 3 * n;
  double* const dr = work + 4 * n;
  double& yr_yr = work[5 * n];
  double& dr_yr = work[5 * n + 1];
  // Once a line search is over, x0 holds the new direction t and g0 the
  // intermediate vector v of the two-pair update.
  double* const t = x0;
  double* const v = g0;

  // On several ranks each holds the variables of its own atoms: the sums
  // below are over every rank's, and the restart length is the count of all.
  // The last `shared` variables are held alike by every rank: their terms
  // enter the sums on rank 0 alone, so once.
  const int counted = ranks::self() == 0 ? n : n - shared;
  std::int64_t all_variables = counted;
  ranks::sum(&all_variables, 1);
  const int total_n = static_cast<int>(all_variables);
  print_line(FreeLine().text("N IN CONMIN= ").integer(total_n).view());

  iteration_count = 0;
  call_count = 0;
  int output_counter = 1;
  nflag = conmin_converged;

  // alpha and dg have no previous value at the first iteration; the gradient
  // direction rule replaces alpha before it is used.
  double alpha = 0.0;
  double dg = 0.0;

  for (;;) {
    // Restart from x along the gradient direction.
    calcfg(n, x, f, g);
    ++call_count;
    int restart_counter = total_n;
    bool gradient_direction = true;

    DotSum x_squared_sum;
    DotSum g_squared_sum;
    for (int i = 0; i < n; ++i) {
      s[i] = -g[i];
      if (i < counted) x_squared_sum.add(x[i] * x[i]);
      if (i < counted) g_squared_sum.add(g[i] * g[i]);
    }
    double x_squared = over_ranks(x_squared_sum);
    double g_squared = over_ranks(g_squared_sum);
    double dg1 = -g_squared;
    if (g_squared <= eps * eps * std::fmax(1.0, x_squared)) return;

    bool restart = false;
    while (!restart) {
      const double f_min = f;
      const int calls_at_start = call_count;

      if (print_interval != 0) {
        if (output_counter == 0) write_progress(print_destination, iteration_count, call_count, f_min, g_squared);
        ++output_counter;
        if (output_counter == print_interval) output_counter = 0;
      }

      alpha = alpha * dg / dg1;
      if (restart_counter == 1) alpha = 1.0;
      if (gradient_direction) alpha = 1.0 / std::sqrt(g_squared);

      // (a_p, f_p, d_p): step, value and slope of the previous trial point.
      double a_p = 0.0;
      double f_p = f_min;
      double d_p = dg1;
      dg = dg1;
      ++iteration_count;

      DotSum step_squared;
      for (int i = 0; i < n; ++i) {
        x0[i] = x[i];
        g0[i] = g[i];
        if (i < counted) step_squared.add(s[i] * s[i]);
      }
      const double step = std::sqrt(over_ranks(step_squared));

      // Line search along s from x0.
      for (;;) {
        if (alpha * step <= smallest_step) {
          if (gradient_direction) {
            nflag = conmin_step_too_small;
            return;
          }
          restart = true;
          break;
        }

        for (int i = 0; i < n; ++i) x[i] = x0[i] + alpha * s[i];
        calcfg(n, x, f, g);
        ++call_count;
        if (call_count > max_calls) {
          nflag = conmin_too_many_calls;
          return;
        }

        DotSum slope;
        for (int i = 0; i < counted; ++i) slope.add(g[i] * s[i]);
        const double d_a = over_ranks(slope);

        // Uphill with a downhill slope: the step passed a relative maximum.
        if (f > f_min && d_a < 0.0) {
          alpha = alpha / 3.0;
          a_p = 0.0;
          f_p = f_min;
          d_p = dg;
          continue;
        }

        const double slope_ratio = std::fabs(d_a / dg);
        if (f <= f_min + sufficient_decrease * alpha * dg && slope_ratio <= curvature_bound &&
            (call_count != calls_at_start + 1 || slope_ratio <= eps))
          break;

        // Minimum of the cubic through both trial points.
        const double u1 = d_p + d_a - 3.0 * (f_p - f) / (a_p - alpha);
        double u2 = u1 * u1 - d_p * d_a;
        if (u2 < 0.0) u2 = 0.0;
        u2 = std::sqrt(u2);
        double a_t = alpha - (alpha - a_p) * (d_a + u2 - u1) / (d_a - d_p + 2.0 * u2);

        const double a_low = std::fmin(a_p, alpha);
        const double a_high = std::fmax(a_p, alpha);
        if (d_a / d_p > 0.0) {
          // Not bracketed: accept only an extrapolation in the right direction.
          const bool shorter = d_a > 0.0 && a_t > 0.0 && a_t < step_lower * a_low;
          const bool longer = d_a <= 0.0 && a_t > step_raise * a_high;
          if (!shorter && !longer) a_t = d_a <= 0.0 ? 2.0 * a_high : a_low / 2.0;
        } else if (a_t < step_raise * a_low || a_t > step_lower * a_high) {
          a_t = (alpha + a_p) / 2.0;
        }

        a_p = alpha;
        f_p = f;
        d_p = d_a;
        alpha = a_t;
      }
      if (restart) break;
      if (ranks::any(stop_requested())) {
        nflag = conmin_stopped;
        return;
      }

      // Convergence test at the accepted point.
      DotSum g_squared_at;
      DotSum x_squared_at;
      for (int i = 0; i < n; ++i) {
        if (i < counted) g_squared_at.add(g[i] * g[i]);
        if (i < counted) x_squared_at.add(x[i] * x[i]);
      }
      g_squared = over_ranks(g_squared_at);
      x_squared = over_ranks(x_squared_at);
      if (g_squared <= eps * eps * std::fmax(1.0, x_squared)) return;

      DotSum g_dot_g0;
      for (int i = 0; i < n; ++i) {
        s[i] = alpha * s[i];
        if (i < counted) g_dot_g0.add(g[i] * g0[i]);
      }
      if (std::fabs(over_ranks(g_dot_g0) / g_squared) > powell_threshold) restart_counter = total_n;

      if (restart_counter == total_n) {
        DotSum yr_yr_sum;
        DotSum dr_yr_sum;
        for (int i = 0; i < n; ++i) {
          yr[i] = g[i] - g0[i];
          dr[i] = s[i];
          if (i < counted) yr_yr_sum.add(yr[i] * yr[i]);
          if (i < counted) dr_yr_sum.add(dr[i] * yr[i]);
        }
        yr_yr = over_ranks(yr_yr_sum);
        dr_yr = over_ranks(dr_yr_sum);
      }

      // Memoryless quasi-Newton direction from the restart pair. The sums
      // take each term divided as it stands.
      DotSum u1_sum;
      DotSum u2_sum;
      for (int i = 0; i < n; ++i) {
        if (i < counted) u1_sum.add(-(dr[i] * g[i] / yr_yr));
        if (i < counted) u2_sum.add(2.0 * dr[i] * g[i] / dr_yr - yr[i] * g[i] / yr_yr);
      }
      double u1 = over_ranks(u1_sum);
      double u2 = over_ranks(u2_sum);
      const double scale = dr_yr / yr_yr;
      for (int i = 0; i < n; ++i) t[i] = -scale * g[i] - u1 * yr[i] - u2 * dr[i];

      if (restart_counter != total_n) {
        // Second update with the step just taken, s, and y = g - g0.
        DotSum u1_next;
        DotSum u2_next;
        DotSum u3_sum;
        for (int i = 0; i < n; ++i) {
          const double y = g[i] - g0[i];
          if (i < counted) u1_next.add(-(y * dr[i] / yr_yr));
          if (i < counted) u2_next.add(2.0 * dr[i] * y / dr_yr - y * yr[i] / yr_yr);
          if (i < counted) u3_sum.add(s[i] * y);
        }
        u1 = over_ranks(u1_next);
        u2 = over_ranks(u2_next);
        const double u3 = over_ranks(u3_sum);
        DotSum u4_sum;
        for (int i = 0; i < n; ++i) {
          const double y = g[i] - g0[i];
          v[i] = scale * y + u1 * yr[i] + u2 * dr[i];  // overwrites g0[i] after its last use
          if (i < counted) u4_sum.add(v[i] * y);
        }
        const double u4 = over_ranks(u4_sum);
        DotSum w1_sum;
        DotSum w2_sum;
        for (int i = 0; i < n; ++i) {
          if (i < counted) w1_sum.add(-(s[i] * g[i] / u3));
          if (i < counted) w2_sum.add((1.0 + u4 / u3) * s[i] * g[i] / u3 - v[i] * g[i] / u3);
        }
        const double w1 = over_ranks(w1_sum);
        const double w2 = over_ranks(w2_sum);
        for (int i = 0; i < n; ++i) t[i] = t[i] - w1 * v[i] - w2 * s[i];
      }

      DotSum dg1_sum;
      for (int i = 0; i < n; ++i) {
        s[i] = t[i];
        if (i < counted) dg1_sum.add(s[i] * g[i]);
      }
      dg1 = over_ranks(dg1_sum);
      if (dg1 > 0.0) {
        nflag = conmin_not_downhill;
        return;
      }

      if (restart_counter == total_n) restart_counter = 0;
      ++restart_counter;
      gradient_direction = false;
    }
  }
}

}  // namespace covmd
