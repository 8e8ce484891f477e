#include "AudioPathKernel.h"
#include "PatternMixer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// How the ramps run a vector of samples at a time and stay exact
// --------------------------------------------------------------
// A linear SmoothedValue adds one fixed float step s to its value per sample. Within one
// binade [2^e, 2^(e+1)) (one exponent) the floats lie on a grid of one unit u = 2^(e-23), and
// the value v is on it, so the exact sum v + s = (v/u + s/u) u is rounded to v + D u with the
// same D for every v of the binade, unless s/u lies exactly half-way between two integers (a
// tie: rounding to even then depends on v). Since the bit patterns of consecutive floats are
// consecutive integers, each step then moves the value's bits by the same integer `delta`,
// and the next values are bits + delta, bits + 2 delta, ...: integer adds, with no chain of
// dependent float additions.
//
// learnDelta takes delta from one real addition and works out how many further steps
// certainly follow it: none for a tie, for denormals (which a host may flush to zero), for
// NaNs and infinities, or for a step across zero; otherwise as many as keep the value a whole
// unit inside its binade, so that every exact sum lies on the binade's grid whatever the
// rounding mode (a sum on the boundary itself is a float of both grids). Those runs of
// `width` samples (4 with SSE2, 8 with AVX2) take the candidates as they are.
//
// Elsewhere a run is checked: the kernel forms the candidates p[j] = bits + j delta and
// q[j] = p[j] + delta, adds the step to every p[j] in one vector addition, and takes q as the
// values only if every sum has exactly the bits of q[j] (bits, not ==, so that -0 and +0
// differ). Then each q[j] is fl (q[j-1] + step) with q[-1] the current value: what width
// calls of getNextValue give. Where the check fails (a binade or zero is crossed, a tie's
// first step) the run takes the scalar steps of getNextValue and learns the new binade. The
// run that holds a ramp's last step is always scalar, since getNextValue lands on the target
// there rather than adding the step.
//
// The code below is plain C++ on GCC vector types, built twice: four lanes for baseline
// x86-64 (SSE2) and eight inside an AVX2 function. The file is built with -ffp-contract=off,
// and AVX2 alone brings no FMA, so both builds round every operation alike.

namespace
{
#define KERNEL_INLINE [[gnu::always_inline]] inline

    typedef float Floats4 __attribute__ ((vector_size (4 * sizeof (float))));
    typedef float Floats8 __attribute__ ((vector_size (8 * sizeof (float))));
    typedef uint32_t Bits4 __attribute__ ((vector_size (4 * sizeof (uint32_t))));
    typedef uint32_t Bits8 __attribute__ ((vector_size (8 * sizeof (uint32_t))));

    template <int width>
    struct Vectors;

    template <>
    struct Vectors<4>
    {
        using Floats = Floats4;
        using Bits = Bits4;
    };

    template <>
    struct Vectors<8>
    {
        using Floats = Floats8;
        using Bits = Bits8;
    };

    /** The kernel for vectors of width floats: 8 for AVX2, 4 for SSE2 (whose 16 registers
        would not hold the state of eight-wide ramps). */
    template <int width>
    struct Kernel
    {
        using Floats = typename Vectors<width>::Floats;
        using Bits = typename Vectors<width>::Bits;

        KERNEL_INLINE static Floats load (const float* p) noexcept
        {
            Floats v;
            std::memcpy (&v, p, sizeof (v));
            return v;
        }

        KERNEL_INLINE static Floats4 load4 (const float* p) noexcept
        {
            Floats4 v;
            std::memcpy (&v, p, sizeof (v));
            return v;
        }

        KERNEL_INLINE static void store (float* p, Floats v) noexcept
        {
            std::memcpy (p, &v, sizeof (v));
        }

        KERNEL_INLINE static uint32_t bitsOf (float x) noexcept
        {
            uint32_t bits;
            std::memcpy (&bits, &x, sizeof (bits));
            return bits;
        }

        KERNEL_INLINE static Floats broadcast (float x) noexcept
        {
            // Through the bits, which keeps -0 and NaNs as they are and becomes one
            // broadcast instruction.
            return (Floats) (Bits {} + bitsOf (x));
        }

        KERNEL_INLINE static Floats abs (Floats v) noexcept
        {
            return (Floats) ((Bits) v & 0x7fffffffu);
        }

        KERNEL_INLINE static bool allZero (Bits x) noexcept
        {
            // The lanes folded onto one 64-bit word: a few register operations and one test.
            Bits4 four;

            if constexpr (width == 8)
                four = __builtin_shufflevector (x, x, 0, 1, 2, 3) | __builtin_shufflevector (x, x, 4, 5, 6, 7);
            else
                four = x;

            const Bits4 two = four | __builtin_shufflevector (four, four, 2, 3, 2, 3);
            uint64_t word;
            std::memcpy (&word, &two, sizeof (word));
            return word == 0;
        }

        /** How many samples p lies past a whole vector's boundary. */
        KERNEL_INLINE static int misalignment (const float* p) noexcept
        {
            return (int) ((reinterpret_cast<uintptr_t> (p) / sizeof (float)) % width);
        }

        //==============================================================================
        /** One smoother's ramp while the kernel runs it. */
        struct RampRunner
        {
            RampedValue::Ramp ramp;
            Bits candidates {}; // bits of the current value and of the width - 1 values that would follow it
            Bits delta {};      // the bit step of the current binade, in every lane
            Bits stride {};     // width times that
            int knownSteps = 0; // how many of the next values are certainly the candidates

            KERNEL_INLINE explicit RampRunner (const RampedValue::Ramp& start) noexcept
                : ramp (start)
            {
                if (isSmoothing())
                    learnDelta();
            }

            KERNEL_INLINE bool isSmoothing() const noexcept { return ramp.stepsLeft > 0; }

            /** How many of the next values need no check: all of them while the value is
                steady. */
            KERNEL_INLINE int stepsKnown() const noexcept { return isSmoothing() ? knownSteps : std::numeric_limits<int>::max(); }

            /** The bits of the next width values, and what takes them width values on. */
            KERNEL_INLINE Bits upcoming() const noexcept { return isSmoothing() ? candidates + delta : (Bits) broadcast (ramp.target); }
            KERNEL_INLINE Bits upcomingStride() const noexcept { return isSmoothing() ? stride : Bits {}; }

            /** Moves on by count values taken from upcoming: a multiple of width, at most
                stepsKnown, or width values that passed the check. */
            KERNEL_INLINE void skip (int count) noexcept
            {
                if (! isSmoothing())
                    return;

                candidates += (uint32_t) (count / width) * stride;
                ramp.value = ((Floats) candidates)[0];
                ramp.stepsLeft -= count;
                knownSteps = juce::jmax (0, knownSteps - count);
            }

            /** One step of juce::SmoothedValue::getNextValue. */
            KERNEL_INLINE float nextValue() noexcept
            {
                if (ramp.stepsLeft <= 0)
                    return ramp.target;

                if (--ramp.stepsLeft > 0)
                    ramp.value += ramp.step;
                else
                    ramp.value = ramp.target;

                return ramp.value;
            }

            /** The next width values: width calls of nextValue. */
            KERNEL_INLINE Floats nextValues() noexcept
            {
                const Floats values = (Floats) upcoming();

                // Known, or checked unless the landing on the target is among them.
                if (stepsKnown() >= width || (ramp.stepsLeft > width && allZero ((Bits) ((Floats) candidates + ramp.step) ^ (Bits) values)))
                {
                    skip (width);
                    return values;
                }

                float oneByOne[(size_t) width];

                for (auto& value : oneByOne)
                    value = nextValue();

                if (isSmoothing())
                    learnDelta();

                return load (oneByOne);
            }

            KERNEL_INLINE void learnDelta() noexcept
            {
                Bits lanes;

                for (int j = 0; j < width; ++j)
                    lanes[j] = (uint32_t) j;

                const uint32_t bits = bitsOf (ramp.value);
                const uint32_t next = bitsOf (ramp.value + ramp.step);
                const uint32_t step = next - bits;
                candidates = bits + lanes * step;
                delta = Bits {} + step;
                stride = Bits {} + (uint32_t) width * step;
                knownSteps = juce::jmin (stepsInBinade (bits, next, ramp.step), ramp.stepsLeft - 1);
            }

            /** How many additions of step, from the value with these bits, certainly each move
                the bits by next - bits, where next are the bits after the first one; 0 where
                that is not certain. */
            static int stepsInBinade (uint32_t bits, uint32_t next, float step) noexcept
            {
                const auto exponent = (int) ((bits >> 23) & 0xff);

                if (exponent == 0 || exponent == 0xff || ((bits ^ next) & 0x80000000u) != 0 || isTie (exponent, step))
                    return 0;

                const auto magnitude = (int64_t) (bits & 0x7fffffffu);
                const auto unitsPerStep = (int64_t) (int32_t) (next - bits);

                if (unitsPerStep == 0)
                    return std::numeric_limits<int>::max();

                // Away from zero up to a unit below the next binade; towards zero down to a
                // unit above this one's lowest float.
                const int64_t room = unitsPerStep > 0 ? (((int64_t) exponent + 1) << 23) - 1 - magnitude
                                                      : magnitude - (((int64_t) exponent << 23) + 1);
                return (int) juce::jlimit ((int64_t) 0, (int64_t) std::numeric_limits<int>::max(), room / std::abs (unitsPerStep));
            }

            /** Whether step is a whole number of units of the binade with this exponent plus
                exactly a half: whether its lowest bit is worth half a unit, 2^(exponent - 151). */
            static bool isTie (int exponent, float step) noexcept
            {
                const uint32_t stepBits = bitsOf (step) & 0x7fffffffu;

                if (stepBits == 0)
                    return false;

                // step = mantissa 2^(stepExponent - 150), where denormals count as exponent 1.
                const auto stepExponent = (int) (stepBits >> 23);
                const uint32_t mantissa = stepExponent == 0 ? stepBits : (stepBits & 0x7fffffu) | 0x800000u;
                return __builtin_ctz (mantissa) + juce::jmax (stepExponent, 1) - 150 == exponent - 151;
            }
        };

        //==============================================================================
        /** The running minimum and maximum of both inputs in the lanes and the order of
            FloatVectorOperations::findMinAndMax: for each input, lane j takes samples j, j + 4,
            j + 8, ... in turn with the comparisons of SSE's minps and maxps, then the lanes and
            the last n % 4 samples are joined as it joins them. The four lanes of one input
            form one chain that cannot be reordered (ties of signed zeros and NaNs depend on
            the order), so with eight-wide vectors the chains of the two inputs share a vector,
            front in the lower half and back in the upper: two comparisons per eight samples of
            both, in place of four. */
        struct RangeScan
        {
            using Chains = std::conditional_t<width == 8, Floats8, Floats4[2]>;
            static constexpr float infinity = std::numeric_limits<float>::infinity();
            Chains lowest, highest;

            KERNEL_INLINE RangeScan() noexcept
            {
                if constexpr (width == 8)
                {
                    lowest = broadcast (infinity);
                    highest = -lowest;
                }
                else
                {
                    for (int input = 0; input < 2; ++input)
                    {
                        lowest[input] = broadcast (infinity);
                        highest[input] = -lowest[input];
                    }
                }
            }

            template <typename Vector>
            KERNEL_INLINE static void addTo (Vector& lowestSoFar, Vector& highestSoFar, Vector v) noexcept
            {
                lowestSoFar = lowestSoFar < v ? lowestSoFar : v;
                highestSoFar = highestSoFar > v ? highestSoFar : v;
            }

            /** Four samples of each input. */
            KERNEL_INLINE void addFour (Floats4 front, Floats4 back) noexcept
            {
                if constexpr (width == 8)
                {
                    addTo (lowest, highest, __builtin_shufflevector (front, back, 0, 1, 2, 3, 4, 5, 6, 7));
                }
                else
                {
                    addTo (lowest[0], highest[0], front);
                    addTo (lowest[1], highest[1], back);
                }
            }

            /** width samples of each input. */
            KERNEL_INLINE void add (Floats front, Floats back) noexcept
            {
                if constexpr (width == 8)
                {
                    addTo (lowest, highest, __builtin_shufflevector (front, back, 0, 1, 2, 3, 8, 9, 10, 11));
                    addTo (lowest, highest, __builtin_shufflevector (front, back, 4, 5, 6, 7, 12, 13, 14, 15));
                }
                else
                {
                    addFour (front, back);
                }
            }

            /** The range of one input (0 front, 1 back), given the samples after the last
                run of four. */
            KERNEL_INLINE juce::Range<float> finish (int input, const float* tail, int numTail) const noexcept
            {
                Floats4 low, high;

                if constexpr (width == 8)
                {
                    low = input == 0 ? __builtin_shufflevector (lowest, lowest, 0, 1, 2, 3) : __builtin_shufflevector (lowest, lowest, 4, 5, 6, 7);
                    high = input == 0 ? __builtin_shufflevector (highest, highest, 0, 1, 2, 3) : __builtin_shufflevector (highest, highest, 4, 5, 6, 7);
                }
                else
                {
                    low = lowest[input];
                    high = highest[input];
                }

                juce::Range<float> range (juce::jmin (low[0], low[1], low[2], low[3]), juce::jmax (high[0], high[1], high[2], high[3]));

                for (int i = 0; i < numTail; ++i)
                    range = range.getUnionWith (tail[i]);

                return range;
            }
        };

        //==============================================================================
        template <bool withGain, bool scanned>
        struct Pass
        {
            const AudioPathKernel::Block& block;
            const float* const front = block.front;
            const float* const back = block.back;
            float* const out = block.out;
            float* const copy = block.copy;
            RangeScan scan {};

            KERNEL_INLINE void runOne (int i, RampRunner& direction, RampRunner& gain) const noexcept
            {
                float mixed = PatternMath::mixSample (front[i], back[i], direction.nextValue());

                if constexpr (withGain)
                    mixed *= gain.nextValue();

                out[i] = mixed;

                if (copy != nullptr)
                    copy[i] = mixed;
            }

            KERNEL_INLINE Floats mix (int i, Floats direction, Floats omniWeight, Floats gain) const noexcept
            {
                const Floats a = load (front + i);
                const Floats b = load (back + i);
                const Floats mixed = omniWeight * (a + b) + direction * (a - b);
                return withGain ? mixed * gain : mixed;
            }

            KERNEL_INLINE void storeMixed (int i, Floats mixed) const noexcept
            {
                store (out + i, mixed);

                if (copy != nullptr)
                    store (copy + i, mixed);
            }

            /** One run of width samples, scanned when the pass scans. */
            KERNEL_INLINE void run (int i, Floats direction, Floats omniWeight, Floats gain) noexcept
            {
                if constexpr (scanned)
                    scan.add (load (front + i), load (back + i));

                storeMixed (i, mix (i, direction, omniWeight, gain));
            }

            /** Samples from to end (at least width of them) with both values steady, so that
                a sample mixed twice comes out the same. The stores in the loop fall on whole
                vectors of the output (a store across two cache lines costs about two); the
                first and the last width samples, on either side of them, are mixed before the
                loop and stored after it, so that in place nothing is read after it was
                written. */
            KERNEL_INLINE void runSteady (int from, int end, Floats direction, Floats omniWeight, Floats gain) const noexcept
            {
                const Floats first = mix (from, direction, omniWeight, gain);
                const Floats last = mix (end - width, direction, omniWeight, gain);

                for (int i = from + (width - misalignment (out + from)) % width; i + width <= end; i += width)
                    storeMixed (i, mix (i, direction, omniWeight, gain));

                storeMixed (from, first);
                storeMixed (end - width, last);
            }

            KERNEL_INLINE void runBlock() noexcept
            {
                const int n = block.numSamples;

                // Most blocks: both values steady from the start, nothing scanned.
                if constexpr (! scanned)
                {
                    if (n >= width && ! block.direction->isSmoothing() && (! withGain || ! block.gain->isSmoothing()))
                    {
                        const Floats d = broadcast (block.direction->getTargetValue());
                        runSteady (0, n, d, 1.0f - abs (d), withGain ? broadcast (block.gain->getTargetValue()) : Floats {});
                        return;
                    }
                }

                RampRunner direction (block.direction->getRamp());
                RampRunner gain (withGain ? block.gain->getRamp() : RampedValue::Ramp { 1.0f, 0.0f, 1.0f, 0 });
                int i = 0;

                // Runs that need no check while both ramps stay inside their binades, else one
                // run with each ramp's values known, checked or stepped one by one.
                while (i + width <= n && (direction.isSmoothing() || gain.isSmoothing()))
                {
                    if (const int known = juce::jmin (n - i, direction.stepsKnown(), gain.stepsKnown()) / width * width; known > 0)
                    {
                        Bits d = direction.upcoming(), g = gain.upcoming();
                        const Bits dStride = direction.upcomingStride(), gStride = gain.upcomingStride();

                        for (const int end = i + known; i < end; i += width)
                        {
                            run (i, (Floats) d, 1.0f - abs ((Floats) d), (Floats) g);
                            d += dStride;
                            g += gStride;
                        }

                        direction.skip (known);
                        gain.skip (known);
                    }
                    else
                    {
                        const Floats d = direction.nextValues();
                        const Floats g = gain.nextValues();
                        run (i, d, 1.0f - abs (d), g);
                        i += width;
                    }
                }

                if (i + width <= n)
                {
                    const Floats d = broadcast (direction.ramp.target);
                    const Floats w = 1.0f - abs (d);
                    const Floats g = broadcast (gain.ramp.target);

                    if constexpr (scanned)
                    {
                        for (; i + width <= n; i += width)
                            run (i, d, w, g);
                    }
                    else
                    {
                        runSteady (i, n, d, w, g);
                        i = n;
                    }
                }

                if constexpr (scanned)
                {
                    // The scan always has at least one run of eight here (shorter blocks are
                    // scanned apart); it ends before the tail is mixed, which may overwrite it.
                    int tail = i;

                    if (n - i >= 4)
                    {
                        scan.addFour (load4 (front + i), load4 (back + i));
                        tail += 4;
                    }

                    if (block.frontRange != nullptr)
                        *block.frontRange = scan.finish (0, front + tail, n - tail);

                    if (block.backRange != nullptr)
                        *block.backRange = scan.finish (1, back + tail, n - tail);
                }

                for (; i < n; ++i)
                    runOne (i, direction, gain);

                block.direction->setRamp (direction.ramp);

                if constexpr (withGain)
                    block.gain->setRamp (gain.ramp);
            }
        };

        template <bool withGain, bool scanned>
        KERNEL_INLINE static void runBlock (const AudioPathKernel::Block& block) noexcept
        {
            Pass<withGain, scanned> { block }.runBlock();
        }

        KERNEL_INLINE static void runAnyBlock (const AudioPathKernel::Block& block, bool scans) noexcept
        {
            if (block.gain != nullptr)
            {
                if (scans)
                    runBlock<true, true> (block);
                else
                    runBlock<true, false> (block);
            }
            else
            {
                if (scans)
                    runBlock<false, true> (block);
                else
                    runBlock<false, false> (block);
            }
        }
    };

#undef KERNEL_INLINE

    void runBaseline (const AudioPathKernel::Block& block, bool scans) noexcept
    {
        Kernel<4>::runAnyBlock (block, scans);
    }

    __attribute__ ((target ("avx2"))) void runAvx2 (const AudioPathKernel::Block& block, bool scans) noexcept
    {
        Kernel<8>::runAnyBlock (block, scans);
    }

    bool detectAvx2() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2");
    }

    // Zero (false) until the static initialisers have run: the baseline build until then.
    const bool hasAvx2 = detectAvx2();
}

bool AudioPathKernel::canRun (InstructionSet set) noexcept
{
    return set == InstructionSet::baseline || hasAvx2;
}

AudioPathKernel::InstructionSet AudioPathKernel::fastest() noexcept
{
    return hasAvx2 ? InstructionSet::avx2 : InstructionSet::baseline;
}

void AudioPathKernel::process (const Block& block, InstructionSet set) noexcept
{
    const int n = block.numSamples;
    bool scans = block.frontRange != nullptr || block.backRange != nullptr;

    // Below two runs of four samples findMinAndMax compares one sample at a time; so does
    // this, before the mix can overwrite an input.
    if (scans && n < 8)
    {
        if (block.frontRange != nullptr)
            *block.frontRange = juce::Range<float>::findMinAndMax (block.front, n);

        if (block.backRange != nullptr)
            *block.backRange = juce::Range<float>::findMinAndMax (block.back, n);

        scans = false;
    }

    if (n <= 0)
        return;

    if (set == InstructionSet::avx2 && hasAvx2)
        runAvx2 (block, scans);
    else
        runBaseline (block, scans);
}
