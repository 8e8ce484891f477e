#include "AudioPathKernel.h"
#include "PatternMixer.h"

#include <cstdint>
#include <cstring>
#include <limits>

// How the ramps run eight samples at a time and stay exact
// --------------------------------------------------------
// A linear SmoothedValue adds one fixed float step to its value per sample. While the value
// stays within one binade (one exponent), every sum is rounded onto the same grid of floats,
// so, unless the step falls exactly half-way between two grid points (a tie, rounded to even
// and so alternating), each addition moves the value's bit pattern by the same integer
// `delta`. The next eight values are then bits + delta, bits + 2 delta, ...: integer adds,
// with no chain of dependent float additions.
//
// The kernel does not predict where that holds; it checks it. For a run of eight it forms
// the candidates p[j] = bits + j delta and q[j] = p[j] + delta, adds the step to every p[j]
// in one vector addition, and takes q as the eight values only if every sum has exactly the
// bits of q[j] (bits, not ==, so that -0 and +0 differ). Then each q[j] is fl (q[j-1] + step)
// with q[-1] the current value: what eight calls of getNextValue give. Where the check fails
// (a binade or zero is crossed, denormals, a tie) those eight samples take the scalar steps
// of getNextValue, which also learn the delta of the new binade. The run that holds a ramp's
// last step is always scalar, since getNextValue lands on the target there rather than
// adding the step.
//
// The code below is plain C++ on GCC vector types. It is built twice, once for baseline
// x86-64 (each eight-wide operation becomes two SSE2 ones) and once inside an AVX2 function;
// the file is built with -ffp-contract=off, and AVX2 alone brings no FMA, so both builds
// round every operation alike.

namespace
{
    constexpr int width = 8;

    using Floats = float __attribute__ ((vector_size (width * sizeof (float))));
    using Bits = uint32_t __attribute__ ((vector_size (width * sizeof (float))));
    using Floats4 = float __attribute__ ((vector_size (4 * sizeof (float))));

#define KERNEL_INLINE [[gnu::always_inline]] inline

    KERNEL_INLINE Floats load (const float* p) noexcept
    {
        Floats v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    KERNEL_INLINE Floats4 load4 (const float* p) noexcept
    {
        Floats4 v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    KERNEL_INLINE void store (float* p, Floats v) noexcept
    {
        std::memcpy (p, &v, sizeof (v));
    }

    KERNEL_INLINE Floats broadcast (float x) noexcept
    {
        Floats v;

        for (int j = 0; j < width; ++j)
            v[j] = x;

        return v;
    }

    KERNEL_INLINE uint32_t bitsOf (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    KERNEL_INLINE Floats abs (Floats v) noexcept
    {
        return (Floats) ((Bits) v & 0x7fffffffu);
    }

    KERNEL_INLINE bool allEqual (Bits x, Bits y) noexcept
    {
        const Bits difference = x ^ y;
        uint64_t words[width / 2];
        std::memcpy (words, &difference, sizeof (words));

        uint64_t any = 0;

        for (auto word : words)
            any |= word;

        return any == 0;
    }

    //==============================================================================
    /** One smoother's ramp while the kernel runs it. */
    struct RampRunner
    {
        RampedValue::Ramp ramp;
        Bits candidates {}; // bits of the current value and of the width - 1 values that would follow it
        uint32_t delta = 0;

        KERNEL_INLINE explicit RampRunner (const RampedValue::Ramp& start) noexcept
            : ramp (start)
        {
            if (isSmoothing())
                learnDelta();
        }

        KERNEL_INLINE bool isSmoothing() const noexcept { return ramp.stepsLeft > 0; }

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
            if (ramp.stepsLeft <= 0)
                return broadcast (ramp.target);

            if (ramp.stepsLeft > width)
            {
                const Bits next = candidates + delta;
                const Bits sums = (Bits) ((Floats) candidates + ramp.step);

                if (allEqual (sums, next))
                {
                    candidates += (uint32_t) width * delta;
                    ramp.value = ((Floats) candidates)[0];
                    ramp.stepsLeft -= width;
                    return (Floats) next;
                }
            }

            float values[width];

            for (auto& value : values)
                value = nextValue();

            if (isSmoothing())
                learnDelta();

            return load (values);
        }

        KERNEL_INLINE void learnDelta() noexcept
        {
            const Bits lanes = { 0, 1, 2, 3, 4, 5, 6, 7 };
            const uint32_t bits = bitsOf (ramp.value);
            delta = bitsOf (ramp.value + ramp.step) - bits;
            candidates = bits + lanes * delta;
        }
    };

    //==============================================================================
    /** The running minimum and maximum of one input in the lanes and the order of
        FloatVectorOperations::findMinAndMax: lane j takes samples j, j + 4, j + 8, ... in turn
        with the comparisons of SSE's minps and maxps, then the lanes and the last n % 4
        samples are joined as it joins them. */
    struct RangeScan
    {
        static constexpr float infinity = std::numeric_limits<float>::infinity();
        Floats4 lowest = { infinity, infinity, infinity, infinity };
        Floats4 highest = -lowest;

        KERNEL_INLINE void add (Floats4 v) noexcept
        {
            lowest = lowest < v ? lowest : v;
            highest = highest > v ? highest : v;
        }

        KERNEL_INLINE void add (Floats v) noexcept
        {
            add (__builtin_shufflevector (v, v, 0, 1, 2, 3));
            add (__builtin_shufflevector (v, v, 4, 5, 6, 7));
        }

        KERNEL_INLINE juce::Range<float> finish (const float* tail, int numTail) const noexcept
        {
            juce::Range<float> range (juce::jmin (lowest[0], lowest[1], lowest[2], lowest[3]),
                                      juce::jmax (highest[0], highest[1], highest[2], highest[3]));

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
        RangeScan frontScan, backScan;

        KERNEL_INLINE void run (int i, Floats direction, Floats omniWeight, Floats gain) noexcept
        {
            const Floats a = load (block.front + i);
            const Floats b = load (block.back + i);

            if constexpr (scanned)
            {
                frontScan.add (a);
                backScan.add (b);
            }

            Floats out = omniWeight * (a + b) + direction * (a - b);

            if constexpr (withGain)
                out = out * gain;

            store (block.out + i, out);

            if (block.copy != nullptr)
                store (block.copy + i, out);
        }

        KERNEL_INLINE void runBlock() noexcept
        {
            const int n = block.numSamples;
            RampRunner direction (block.direction->getRamp());
            RampRunner gain (withGain ? block.gain->getRamp() : RampedValue::Ramp { 1.0f, 0.0f, 1.0f, 0 });
            int i = 0;

            for (; i + width <= n && (direction.isSmoothing() || gain.isSmoothing()); i += width)
            {
                const Floats d = direction.nextValues();
                run (i, d, 1.0f - abs (d), gain.nextValues());
            }

            if (i + width <= n)
            {
                const Floats d = broadcast (direction.ramp.target);
                const Floats w = 1.0f - abs (d);
                const Floats g = broadcast (gain.ramp.target);

                for (; i + width <= n; i += width)
                    run (i, d, w, g);
            }

            if constexpr (scanned)
            {
                // The scan always has at least one run of eight here (shorter blocks are
                // scanned apart); it ends before the tail is mixed, which may overwrite it.
                int tail = i;

                if (n - i >= 4)
                {
                    frontScan.add (load4 (block.front + i));
                    backScan.add (load4 (block.back + i));
                    tail += 4;
                }

                if (block.frontRange != nullptr)
                    *block.frontRange = frontScan.finish (block.front + tail, n - tail);

                if (block.backRange != nullptr)
                    *block.backRange = backScan.finish (block.back + tail, n - tail);
            }

            for (; i < n; ++i)
            {
                float out = PatternMath::mixSample (block.front[i], block.back[i], direction.nextValue());

                if constexpr (withGain)
                    out *= gain.nextValue();

                block.out[i] = out;

                if (block.copy != nullptr)
                    block.copy[i] = out;
            }

            block.direction->setRamp (direction.ramp);

            if constexpr (withGain)
                block.gain->setRamp (gain.ramp);
        }
    };

    template <bool withGain, bool scanned>
    KERNEL_INLINE void runBlock (const AudioPathKernel::Block& block) noexcept
    {
        Pass<withGain, scanned> { block, {}, {} }.runBlock();
    }

    KERNEL_INLINE void runAnyBlock (const AudioPathKernel::Block& block, bool scans) noexcept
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

#undef KERNEL_INLINE

    void runBaseline (const AudioPathKernel::Block& block, bool scans) noexcept
    {
        runAnyBlock (block, scans);
    }

    __attribute__ ((target ("avx2"))) void runAvx2 (const AudioPathKernel::Block& block, bool scans) noexcept
    {
        runAnyBlock (block, scans);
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
