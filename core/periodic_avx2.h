// The branch-free minimum image of core/periodic.h on four separations at
// once, for the AVX2 kernels (callers are compiled for AVX2 themselves).
#pragma once

#include <immintrin.h>

namespace covmd {

// wrap_once on four lanes: d less the box length with the sign of d where |d|
// reaches `wrap`, the same bits as d - L n; d itself for an infinite wrap.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d wrap_once(__m256d d, __m256d box_length, __m256d wrap) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d size = _mm256_andnot_pd(sign, d);
  const __m256d shift = _mm256_or_pd(_mm256_and_pd(d, sign), box_length);
  return _mm256_sub_pd(d, _mm256_and_pd(_mm256_cmp_pd(size, wrap, _CMP_GE_OQ), shift));
}

}  // namespace covmd
