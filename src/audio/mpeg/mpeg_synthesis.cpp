#include "audio/mpeg/mpeg_synthesis.h"

#include <immintrin.h>

#include <cstring>

#include "audio/mpeg/mpeg_tables.h"

namespace mpeg_detail {
namespace {

// Offsets of each stage's factors in kCosineFactors, by transform size.
constexpr int FactorOffset(int n) {
    return n == 32 ? 0 : n == 16 ? 16 : n == 8 ? 24 : n == 4 ? 28 : 30;
}

inline __m128 Reversed(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// X[m] = sum over k of x[k] cos(m (2k + 1) pi / 2N), m = 0..N-1, by the recursive split of the even and odd
// outputs: the even ones are the half-size transform of x[k] + x[N-1-k], the odd ones the sums of
// neighbouring outputs of the half-size transform of (x[k] - x[N-1-k]) / (2 cos((2k + 1) pi / 2N)). From
// 8 points up four lanes at a time, and then out must be 16-byte aligned. (A direct product for the last
// 8 points would be a little faster but loses about 3 bits of the sum's precision.)
template <int N> inline void CosineTransform(const float* x, float* out) {
    constexpr int kHalf = N / 2;
    if constexpr (N == 1) {
        out[0] = x[0];
    } else if constexpr (N < 8) {
        const float* factor = kCosineFactors.data() + FactorOffset(N);
        float sum[kHalf];
        float difference[kHalf];
        for (int k = 0; k < kHalf; ++k) {
            sum[k] = x[k] + x[N - 1 - k];
            difference[k] = (x[k] - x[N - 1 - k]) * factor[k];
        }
        float even[kHalf];
        float odd[kHalf];
        CosineTransform<kHalf>(sum, even);
        CosineTransform<kHalf>(difference, odd);
        for (int m = 0; m < kHalf - 1; ++m) {
            out[2 * m] = even[m];
            out[2 * m + 1] = odd[m] + odd[m + 1];
        }
        out[N - 2] = even[kHalf - 1];
        out[N - 1] = odd[kHalf - 1];
    } else {
        const float* factor = kCosineFactors.data() + FactorOffset(N);
        alignas(16) float sum[kHalf];
        alignas(16) float difference[kHalf];
        for (int k = 0; k < kHalf; k += 4) {
            const __m128 a = _mm_loadu_ps(x + k);
            const __m128 b = Reversed(_mm_loadu_ps(x + N - 4 - k));
            _mm_store_ps(sum + k, _mm_add_ps(a, b));
            _mm_store_ps(difference + k, _mm_mul_ps(_mm_sub_ps(a, b), _mm_load_ps(factor + k)));
        }
        alignas(16) float even[kHalf];
        // One element more than the transform fills: the odd output past the end counts as 0.
        alignas(16) float odd[kHalf + 4];
        CosineTransform<kHalf>(sum, even);
        CosineTransform<kHalf>(difference, odd);
        odd[kHalf] = 0.0f;
        for (int m = 0; m < kHalf; m += 4) {
            const __m128 e = _mm_load_ps(even + m);
            const __m128 o = _mm_add_ps(_mm_load_ps(odd + m), _mm_loadu_ps(odd + m + 1));
            _mm_store_ps(out + 2 * m, _mm_unpacklo_ps(e, o));
            _mm_store_ps(out + 2 * m + 4, _mm_unpackhi_ps(e, o));
        }
    }
}

} // namespace

void Synthesis::Reset() {
    std::memset(history_, 0, sizeof history_);
    newest_ = 0;
}

void Synthesis::Run(const float* subbands, int16_t* out) {
    // Matrixing: V[i] = sum over k of cos((16 + i)(2k + 1) pi / 64) S[k], i = 0..63, from the 32-point
    // transform X: V[0..15] = X[16..31], V[16] = 0, V[17..47] = -X[31..1], V[48] = -X[0],
    // V[49..63] = -X[1..15].
    alignas(16) float x[32];
    CosineTransform<32>(subbands, x);
    newest_ = (newest_ + 15) & 15;
    float* v = history_[newest_];
    for (int i = 0; i < 16; ++i) {
        v[i] = x[16 + i];
    }
    v[16] = 0.0f;
    for (int i = 17; i < 48; ++i) {
        v[i] = -x[48 - i];
    }
    v[48] = -x[0];
    for (int i = 49; i < 64; ++i) {
        v[i] = -x[i - 48];
    }

    // Windowing: sample j = sum over the 16 ages a of V(age a)[32 (a & 1) + j] D[32 a + j], the 32 sums in
    // eight lanes of four. Clipping before the conversion keeps it in range; the conversion rounds to
    // nearest, and the pack to 16 bits would saturate anyway.
    __m128 sum[8];
    for (__m128& lanes : sum) {
        lanes = _mm_setzero_ps();
    }
    for (int age = 0; age < 16; ++age) {
        const float* past = history_[(newest_ + age) & 15] + 32 * (age & 1);
        const float* window = kSynthesisWindow.data() + 32 * age;
        for (int lane = 0; lane < 8; ++lane) {
            sum[lane] = _mm_add_ps(sum[lane],
                                   _mm_mul_ps(_mm_load_ps(past + 4 * lane), _mm_load_ps(window + 4 * lane)));
        }
    }
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (int lane = 0; lane < 8; lane += 2) {
        const __m128i first = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(sum[lane], low), high));
        const __m128i second = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(sum[lane + 1], low), high));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * lane), _mm_packs_epi32(first, second));
    }
}

} // namespace mpeg_detail
