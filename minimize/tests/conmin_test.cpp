// conmin on plain functions with known minima: convergence, result codes,
// the progress-line schedule and layout, and the bounds of the work vector.
#include "minimize/conmin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/stop_request.h"

namespace covmd {
namespace {

// Every evaluation made, in order: f and the squared gradient norm.
int evaluations = 0;
std::vector<double> seen_f;
std::vector<double> seen_g2;

void record(int n, double f, const double* g) {
  ++evaluations;
  double g2 = 0.0;
  for (int i = 0; i < n; ++i) g2 += g[i] * g[i];
  seen_f.push_back(f);
  seen_g2.push_back(g2);
}

void bowl(int n, const double* x, double& f, double* g) {
  f = 0.0;
  for (int i = 0; i < n; ++i) {
    f += x[i] * x[i];
    g[i] = 2.0 * x[i];
  }
  record(n, f, g);
}

void rosenbrock(int n, const double* x, double& f, double* g) {
  const double a = x[1] - x[0] * x[0];
  const double b = 1.0 - x[0];
  f = 100.0 * a * a + b * b;
  g[0] = -400.0 * x[0] * a - 2.0 * b;
  g[1] = 200.0 * a;
  record(n, f, g);
}

// Diagonal quadratic with curvatures 10^(decades i / (n - 1)), so its
// condition number is 10^decades. Centred on 1 so that a converged point is not
// the start value 0.
template <int decades>
void quadratic(int n, const double* x, double& f, double* g) {
  f = 0.0;
  for (int i = 0; i < n; ++i) {
    const double k = std::pow(10.0, static_cast<double>(decades) * i / (n - 1));
    const double d = x[i] - 1.0;
    f += 0.5 * k * d * d;
    g[i] = k * d;
  }
  record(n, f, g);
}

// Flat everywhere: the start point already has a zero gradient.
void flat(int n, const double*, double& f, double* g) {
  f = 3.0;
  for (int i = 0; i < n; ++i) g[i] = 0.0;
  record(n, f, g);
}

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scaled(const Vec3& a, double k) { return {k * a[0], k * a[1], k * a[2]}; }
Vec3 times(const Mat3& m, const Vec3& v) { return {dot(m[0], v), dot(m[1], v), dot(m[2], v)}; }
bool parallel(const Vec3& a, const Vec3& b) {
  const Vec3 cross = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  return norm(cross) <= 1e-9 * norm(a) * norm(b);
}

// BFGS update of an inverse-Hessian estimate h with step s and gradient change
// y: (I - rho s y^T) h (I - rho y s^T) + rho s s^T, rho = 1 / (s.y).
Mat3 bfgs(const Mat3& h, const Vec3& s, const Vec3& y) {
  const double rho = 1.0 / dot(s, y);
  Mat3 left{};  // I - rho s y^T
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) left[i][j] = (i == j ? 1.0 : 0.0) - rho * s[i] * y[j];
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = rho * s[i] * s[j];
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) sum += left[i][k] * h[k][l] * left[j][l];
      out[i][j] = sum;
    }
  return out;
}

struct Result {
  std::vector<double> x;
  double f = 0.0;
  std::vector<double> g;
  int calls = 0;
  int iterations = 0;
  int nflag = -1;
  std::string output;  // standard output with the progress lines, in order
  bool work_tail_intact = false;
};

constexpr double sentinel = -12345.678;

Result run(ConminFunction fn, std::vector<double> x, int max_calls, int print_interval, double eps = 1e-7,
           double smallest_step = 1e-20) {
  const int n = static_cast<int>(x.size());
  const int work_length = 5 * n + 2;
  std::vector<double> work(work_length + 8, sentinel);
  Result r;
  r.g.assign(n, 0.0);
  evaluations = 0;
  seen_f.clear();
  seen_g2.clear();
  testing::internal::CaptureStdout();
  conmin(fn, n, x.data(), r.f, r.g.data(), r.calls, r.iterations, eps, r.nflag, max_calls, work.data(),
         print_interval, work_length, stdout, smallest_step);
  std::fflush(stdout);
  r.output = testing::internal::GetCapturedStdout();
  r.x = x;
  r.work_tail_intact = true;
  for (int i = work_length; i < work_length + 8; ++i) r.work_tail_intact &= work[i] == sentinel;
  EXPECT_EQ(r.calls, evaluations) << "call count must match the evaluations made";
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// On return x, f and g must belong to one point.
void expect_consistent(ConminFunction fn, const Result& r) {
  const int n = static_cast<int>(r.x.size());
  double f = 0.0;
  std::vector<double> g(n);
  fn(n, r.x.data(), f, g.data());  // appends to the record; runs after the run is checked
  EXPECT_EQ(f, r.f);
  for (int i = 0; i < n; ++i) EXPECT_EQ(g[i], r.g[i]) << "component " << i;
}

struct ConvergenceCase {
  const char* name;
  ConminFunction fn;
  std::vector<double> start;
  std::vector<double> minimum;
  double tolerance;
  int max_iterations;  // 0: bounded only by the call limit
};

TEST(Conmin, ConvergesToKnownMinima) {
  const std::vector<double> zeros(10, 0.0);
  const std::vector<double> ones(10, 1.0);
  // Line searches are exact on a quadratic, so a sound direction update ends
  // near n iterations while conjugacy lasts; with condition 1e6 rounding makes
  // Powell's test restart often, and only the call limit bounds the work. A
  // steepest-descent fallback would need of the order of 1e6 iterations there.
  const ConvergenceCase cases[] = {
      {"bowl from (1, 1)", bowl, {1.0, 1.0}, {0.0, 0.0}, 1e-7, 2},
      {"rosenbrock valley", rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, 1e-5, 60},
      {"quadratic with condition 100", quadratic<2>, zeros, ones, 1e-6, 12},
      {"quadratic with condition 1e6", quadratic<6>, zeros, ones, 1e-5, 0},
  };
  for (const ConvergenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(c.fn, c.start, 1500, 0);
    EXPECT_EQ(r.nflag, conmin_converged);
    if (c.max_iterations > 0) {
      EXPECT_LE(r.iterations, c.max_iterations);
    }
    for (std::size_t i = 0; i < c.start.size(); ++i) EXPECT_NEAR(r.x[i], c.minimum[i], c.tolerance) << i;
    EXPECT_TRUE(r.work_tail_intact);
    expect_consistent(c.fn, r);
  }
}

TEST(Conmin, BowlNeedsOnlyAFewEvaluations) {
  const Result r = run(bowl, {1.0, 1.0}, 1500, 0);
  EXPECT_EQ(r.nflag, conmin_converged);
  // The gradient step of length 1/|g| lands on the centre of the bowl; a second
  // trial is the most the acceptance test asks for.
  EXPECT_LE(r.calls, 4);
  EXPECT_GE(r.calls, 2);
}

struct ResultCodeCase {
  const char* name;
  ConminFunction fn;
  std::vector<double> start;
  int max_calls;
  double smallest_step;
  int nflag;
  int calls;
  int iterations;
};

TEST(Conmin, ResultCodes) {
  const ResultCodeCase cases[] = {
      {"zero gradient at start", flat, {0.5, -2.0, 7.0}, 1500, 1e-20, conmin_converged, 1, 0},
      {"first trial exceeds max calls 1", rosenbrock, {-1.2, 1.0}, 1, 1e-20, conmin_too_many_calls, 2, 1},
      {"step along the gradient below the smallest step", rosenbrock, {-1.2, 1.0}, 1500, 1e10,
       conmin_step_too_small, 1, 1},
  };
  for (const ResultCodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(c.fn, c.start, c.max_calls, 20, 1e-7, c.smallest_step);
    EXPECT_EQ(r.nflag, c.nflag);
    EXPECT_EQ(r.calls, c.calls);
    EXPECT_EQ(r.iterations, c.iterations);
    EXPECT_EQ(r.output, " N IN CONMIN=  " + std::to_string(c.start.size()) + "\n");
    expect_consistent(c.fn, r);
  }
}

// A smooth non-quadratic bowl in three variables: line searches are inexact,
// so every term of the direction update matters.
struct Evaluation {
  Vec3 x;
  Vec3 g;
};
std::vector<Evaluation> trace;

void warped_bowl(int, const double* x, double& f, double* g) {
  f = x[0] * x[0] + 2.0 * x[1] * x[1] + 4.0 * x[2] * x[2] + 0.5 * x[0] * x[0] * x[1] * x[1] +
      0.2 * x[2] * x[2] * x[2] * x[2] + 0.3 * x[0] * x[2];
  g[0] = 2.0 * x[0] + x[0] * x[1] * x[1] + 0.3 * x[2];
  g[1] = 4.0 * x[1] + x[0] * x[0] * x[1];
  g[2] = 8.0 * x[2] + 0.8 * x[2] * x[2] * x[2] + 0.3 * x[0];
  trace.push_back({{x[0], x[1], x[2]}, {g[0], g[1], g[2]}});
  record(3, f, g);
}

// Inverse-Hessian estimate of the restart pair: the identity scaled by
// (d.y)/(y.y), updated once by BFGS with (d, y).
Mat3 restart_matrix(const Vec3& d, const Vec3& y) {
  Mat3 scaled{};
  for (int i = 0; i < 3; ++i) scaled[i][i] = dot(d, y) / dot(y, y);
  return bfgs(scaled, d, y);
}

// Replays the iterations from the evaluated points alone: each iteration's
// first trial must be x0 + alpha s with the direction s of the restart-pair
// update (and the second update with the last step between restarts, Powell's
// restart test included) and the first step alpha of the step rule.
TEST(Conmin, DirectionsAndFirstStepsFollowTheUpdate) {
  trace.clear();
  const Result r = run(warped_bowl, {1.5, -1.0, 0.7}, 1500, 0);
  ASSERT_EQ(r.nflag, conmin_converged);
  ASSERT_EQ(static_cast<int>(trace.size()), r.calls);

  const int n = 3;
  Vec3 x0 = trace[0].x;
  Vec3 g0 = trace[0].g;
  Vec3 s = scaled(g0, -1.0);
  int restart_counter = n;
  bool gradient_direction = true;
  double alpha = 0.0;
  double dg = 0.0;
  Vec3 yr{};
  Vec3 dr{};
  int iterations_checked = 0;
  int updates_with_last_step = 0;
  int powell_restarts = 0;
  std::size_t next = 1;
  while (next < trace.size()) {
    SCOPED_TRACE("iteration " + std::to_string(iterations_checked + 1));
    const double dg1 = dot(s, g0);
    if (gradient_direction)
      alpha = 1.0 / std::sqrt(dot(g0, g0));
    else if (restart_counter == 1)
      alpha = 1.0;
    else
      alpha = alpha * dg / dg1;
    dg = dg1;
    const Vec3 step = minus(trace[next].x, x0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(step[c], alpha * s[c], 1e-9 * norm(step)) << "component " << c;

    // The trials of this line search stay on the line x0 + a s.
    std::size_t last = next;
    while (last + 1 < trace.size() && parallel(minus(trace[last + 1].x, x0), s)) ++last;
    const Evaluation& accepted = trace[last];
    next = last + 1;
    ++iterations_checked;
    if (next >= trace.size()) break;

    const Vec3 taken = minus(accepted.x, x0);
    alpha = dot(taken, s) / dot(s, s);
    const Vec3& g = accepted.g;
    const Vec3 y = minus(g, g0);
    if (std::fabs(dot(g, g0) / dot(g, g)) > 0.2) {
      if (restart_counter != n) ++powell_restarts;
      restart_counter = n;
    }
    if (restart_counter == n) {
      yr = y;
      dr = taken;
    }
    Mat3 h = restart_matrix(dr, yr);
    if (restart_counter != n) {
      h = bfgs(h, taken, y);
      ++updates_with_last_step;
    }
    s = scaled(times(h, g), -1.0);
    if (restart_counter == n) restart_counter = 0;
    ++restart_counter;
    gradient_direction = false;
    x0 = accepted.x;
    g0 = g;
  }
  EXPECT_EQ(iterations_checked, r.iterations);
  // The case must exercise both kinds of direction and a restart by the test.
  EXPECT_GT(updates_with_last_step, 0);
  EXPECT_GT(powell_restarts, 0);
}

// A gentle downhill slope towards a narrow hump at 0.8, with a far confining
// wall: from 0 the unit first step lands on the hump's far side, higher than
// the start but still going down.
std::vector<double> hump_points;

void slope_with_hump(int, const double* x, double& f, double* g) {
  const double u = (x[0] - 0.8) / 0.2;
  const double bump = std::exp(-u * u);
  const double w = x[0] / 5.0;
  f = -0.1 * x[0] + bump + w * w * w * w;
  g[0] = -0.1 - 2.0 * u / 0.2 * bump + 4.0 * w * w * w / 5.0;
  hump_points.push_back(x[0]);
  record(1, f, g);
}

TEST(Conmin, StepPastARelativeMaximumIsCutToAThird) {
  hump_points.clear();
  const Result r = run(slope_with_hump, {0.0}, 2, 0);
  EXPECT_EQ(r.nflag, conmin_too_many_calls);
  ASSERT_EQ(hump_points.size(), 3u);
  ASSERT_GT(seen_f[1], seen_f[0]);
  EXPECT_DOUBLE_EQ(hump_points[1], 1.0);
  EXPECT_DOUBLE_EQ(hump_points[2], 1.0 / 3.0);
}

TEST(Conmin, TooManyCallsLeavesTheTrialPoint) {
  const Result r = run(rosenbrock, {-1.2, 1.0}, 1, 0);
  ASSERT_EQ(r.nflag, conmin_too_many_calls);
  // The first trial is x0 - g/|g|: one unit along the downhill gradient.
  const double g0[2] = {-215.6, -88.0};
  const double norm = std::sqrt(g0[0] * g0[0] + g0[1] * g0[1]);
  EXPECT_NEAR(r.x[0], -1.2 - g0[0] / norm, 1e-12);
  EXPECT_NEAR(r.x[1], 1.0 - g0[1] / norm, 1e-12);
}

// A stop request ends the minimisation at the first accepted point, which is
// lower than the start and is what x, f and g hold.
TEST(Conmin, AStopRequestEndsAtTheAcceptedPoint) {
  stop_signal = 15;
  const Result r = run(rosenbrock, {-1.2, 1.0}, 1500, 0);
  stop_signal = 0;
  EXPECT_EQ(r.nflag, conmin_stopped);
  EXPECT_EQ(r.iterations, 1);
  EXPECT_LT(r.f, 24.2);  // f(-1.2, 1)
  EXPECT_EQ(r.f, *std::min_element(seen_f.begin(), seen_f.end()));
  double f = 0.0;
  double g[2];
  rosenbrock(2, r.x.data(), f, g);
  EXPECT_EQ(f, r.f);
}

TEST(Conmin, ProgressLineScheduleAndLayout) {
  struct Case {
    int print_interval;
    int first_iteration;  // iteration count shown on the first line; -1: no line
  };
  // The k-th line is written at iteration pass k * interval, before that
  // pass's iteration is counted.
  const Case cases[] = {{20, 19}, {2, 1}, {1, -1}, {0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("print interval " + std::to_string(c.print_interval));
    const Result r = run(rosenbrock, {-1.2, 1.0}, 1500, c.print_interval);
    ASSERT_EQ(r.nflag, conmin_converged);
    ASSERT_GT(r.iterations, 20) << "the case must run long enough to print at interval 20";
    const std::vector<std::string> lines = lines_of(r.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], " N IN CONMIN=  2");
    if (c.first_iteration < 0) {
      EXPECT_EQ(lines.size(), 1u);
      continue;
    }
    // A progress line, then an empty line, once per print interval passes.
    const int printed = r.iterations / c.print_interval;
    ASSERT_EQ(lines.size(), 1u + 2u * printed);
    int previous_calls = 0;
    for (int k = 0; k < printed; ++k) {
      // Fixed columns: "  ITER" I5 "  FNCTN CALLS" I6 "  F =" E15.8 "  G-SQUARED =" E15.8.
      const std::string& line = lines[1 + 2 * k];
      ASSERT_EQ(line.size(), 78u) << line;
      EXPECT_EQ(line.substr(0, 6), "  ITER");
      EXPECT_EQ(line.substr(11, 13), "  FNCTN CALLS");
      EXPECT_EQ(line.substr(30, 5), "  F =");
      EXPECT_EQ(line.substr(50, 13), "  G-SQUARED =");
      EXPECT_EQ(lines[2 + 2 * k], "");
      const int iteration = std::stoi(line.substr(6, 5));
      const int calls = std::stoi(line.substr(24, 6));
      EXPECT_EQ(line.substr(6, 5), format_i(iteration, 5));
      EXPECT_EQ(line.substr(24, 6), format_i(calls, 6));
      EXPECT_EQ(iteration, c.first_iteration + k * c.print_interval);
      // f and g^2 shown are those of the last evaluation before the line.
      ASSERT_GT(calls, previous_calls);
      ASSERT_LE(calls, r.calls);
      previous_calls = calls;
      EXPECT_EQ(line.substr(35, 15), format_e(seen_f[calls - 1], 15, 8));
      EXPECT_EQ(line.substr(63, 15), format_e(seen_g2[calls - 1], 15, 8));
    }
  }
}

}  // namespace
}  // namespace covmd
