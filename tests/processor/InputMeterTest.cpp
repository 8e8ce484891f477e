/*
 * Drives InputMeter block by block and reads its public fields to pin down how levels rise, hold
 * and fall. Two clocks run at different rates: the peak's hold and fall advance by the prepared
 * block size on each call, while the maximum's hold and samplesSinceAudio go by the samples really
 * passed. MeterDriver prepares and enables a meter and feeds it constant levels; some tests also
 * write fields directly to reach a state that would take many blocks. Where a fall is compared
 * exactly, the expected value repeats the meter's own float arithmetic.
 */
#include <gtest/gtest.h>

#include "processor/InputMeter.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr auto int32Max = std::numeric_limits<int32_t>::max();
    constexpr auto int32Min = std::numeric_limits<int32_t>::min();

    /** An enabled meter fed with blocks of one constant level on channel 0. */
    struct MeterDriver
    {
        // Enabling is a separate step, since prepare() leaves the flag as it was and a disabled
        // meter ignores its blocks.
        MeterDriver (double sampleRate, int preparedBlockSize)
        {
            meter.prepare (sampleRate, preparedBlockSize);
            meter.enabled = true;
        }

        // One call is one process() call, and so one step of the peak's hold or fall however few
        // samples it has; numSamples may be 0 to test just that.
        void block (float level, int numSamples)
        {
            juce::AudioBuffer<float> buffer (1, numSamples);
            buffer.clear();

            if (numSamples > 0)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (0), level, numSamples);

            meter.process (buffer, 0);
        }

        InputMeter meter;
    };

    float decayFactorFor (double sampleRate, int preparedBlockSize)
    {
        // The exponent of -2 per second divides the level by 100, which is 40 dB. For 512 samples
        // at 48000 Hz it is -0.0213, a factor of about 0.952 per block. The float type and the
        // order of operations count, because the factor is multiplied up over many blocks and
        // compared exactly.
        return std::pow (10.0f, (float) preparedBlockSize / (float) sampleRate * -2.0f);
    }
}

//==============================================================================
TEST (InputMeter, PreparationSetsTheRateFieldsAndKeepsTheLevels)
{
    InputMeter meter;
    meter.peak = 0.7f;
    meter.maxPeak = 0.9f;
    meter.peakHoldCounter = 1234;
    meter.maxPeakHoldCounter = 5678;
    meter.samplesSinceAudio = -42;
    meter.enabled = true;
    meter.resetRequested = true;

    const auto before = juce::Time::getMillisecondCounter();
    meter.prepare (48000.0, 512);
    const auto after = juce::Time::getMillisecondCounter();

    EXPECT_NEAR (meter.peakDecayPerBlock.load(), 0.9521f, 0.0001f) << "40 dB per second at 512 samples, 48000 Hz";
    EXPECT_EQ (meter.maxPeakHoldSamples.load(), 48000);
    EXPECT_EQ (meter.sampleRate.load(), 48000.0);
    EXPECT_EQ (meter.blockSize.load(), 512);
    EXPECT_EQ (meter.decayDbPerSecond.load(), 40.0f);
    EXPECT_GE (meter.lastPaintTimeMs.load(), before);
    EXPECT_LE (meter.lastPaintTimeMs.load(), after);

    meter.prepare (44100.9, 64);

    EXPECT_EQ (meter.maxPeakHoldSamples.load(), 44100) << "one second is the sample rate truncated";
    EXPECT_EQ (meter.blockSize.load(), 64);
    EXPECT_EQ (meter.peak.load(), 0.7f) << "a preparation must keep the peak";
    EXPECT_EQ (meter.maxPeak.load(), 0.9f) << "a preparation must keep the maximum";
    EXPECT_EQ (meter.peakHoldCounter.load(), 1234);
    EXPECT_EQ (meter.maxPeakHoldCounter.load(), 5678);
    EXPECT_EQ (meter.samplesSinceAudio.load(), -42);
    EXPECT_TRUE (meter.enabled.load());
    EXPECT_TRUE (meter.resetRequested.load());
}

//==============================================================================
// The peak's hold and fall count blocks of the prepared size; the maximum's hold counts the
// samples really processed. Each case raises both with one block of 1 and follows them
// through quiet blocks.
struct HoldCase
{
    double sampleRate;
    int preparedBlockSize;
    int realBlockSize;
    int peakHoldBlocks;   // quiet blocks through which the peak stays
    int maxPeakDropBlock; // the quiet block in which the maximum first drops
};

class InputMeterHold : public ::testing::TestWithParam<HoldCase>
{
};

TEST_P (InputMeterHold, PeakHoldsThenFallsOncePerBlockAndMaximumHoldsOneSecond)
{
    const auto c = GetParam();
    MeterDriver driver (c.sampleRate, c.preparedBlockSize);
    auto& meter = driver.meter;
    const auto factor = decayFactorFor (c.sampleRate, c.preparedBlockSize);

    driver.block (1.0f, c.realBlockSize);
    ASSERT_EQ (meter.peak.load(), 1.0f);
    ASSERT_EQ (meter.maxPeak.load(), 1.0f);

    float expectedPeak = 1.0f;

    // The two holds end differently. At 48000 Hz with 512 the peak's count passes 7200 in quiet
    // block 15 (7680), and the fall begins in the next one. The maximum's count passes 48000 in
    // block 94 (48128), and the drop comes in that same block.
    for (int block = 1; block <= c.maxPeakDropBlock; ++block)
    {
        driver.block (0.0f, c.realBlockSize);

        // The floor matters for the case prepared with 1024: each fall is 0.853 dB, so after about
        // 118 of its 743 blocks past the hold the peak is 100 dB down and stays there.
        if (block > c.peakHoldBlocks && expectedPeak > 0.00001f)
            expectedPeak *= factor;

        ASSERT_EQ (meter.peak.load(), expectedPeak) << "peak after quiet block " << block;

        if (block < c.maxPeakDropBlock)
        {
            ASSERT_EQ (meter.maxPeak.load(), 1.0f) << "the maximum dropped early, in quiet block " << block;
        }
    }

    EXPECT_EQ (meter.maxPeak.load(), meter.peak.load()) << "the maximum drops to the held peak, which is above the block's 0";
    EXPECT_LT (meter.maxPeak.load(), 1.0f);
    EXPECT_EQ (meter.maxPeakHoldCounter.load(), 0) << "a new hold starts at the peak's level";
}

INSTANTIATE_TEST_SUITE_P (InputMeter,
                          InputMeterHold,
                          ::testing::Values (
                              // 15 blocks counted to 7680 > 7200; 94 × 512 first exceeds 48000
                              HoldCase { 48000.0, 512, 512, 15, 94 },
                              // short blocks: the peak counts 1024 per block of 64, the maximum 64
                              HoldCase { 48000.0, 1024, 64, 8, 751 },
                              // 15 × 441 is exactly 0.15 s and 100 × 441 exactly one second: neither ends a hold
                              HoldCase { 44100.0, 441, 441, 16, 101 },
                              HoldCase { 96000.0, 1, 1, 14401, 96001 }),
                          [] (const ::testing::TestParamInfo<HoldCase>& caseInfo) {
                              // Test names may hold letters, digits and underscores, so the rate
                              // is cast to int; to_string() of a double would add a decimal point.
                              const auto& c = caseInfo.param;
                              return std::to_string ((int) c.sampleRate) + "Hz_Prepared" + std::to_string (c.preparedBlockSize)
                                     + "_Blocks" + std::to_string (c.realBlockSize);
                          });

TEST (InputMeter, ShortBlocksFallSixteenTimesFasterThanTheirPreparedSize)
{
    MeterDriver driver (48000.0, 1024);
    auto& meter = driver.meter;

    driver.block (1.0f, 64);

    // The hold takes eight blocks here (8 * 1024 = 8192 is the first count above 7200), so the
    // ninth already falls and the 15 measured below are falls throughout.
    for (int i = 0; i < 9; ++i)
        driver.block (0.0f, 64);

    ASSERT_LT (meter.peak.load(), 1.0f) << "the hold should be over after nine short blocks";
    const auto before = meter.peak.load();

    // 15 blocks of 64 samples are 20 ms
    for (int i = 0; i < 15; ++i)
        driver.block (0.0f, 64);

    const auto fallDb = juce::Decibels::gainToDecibels (before) - juce::Decibels::gainToDecibels (meter.peak.load());
    // Each block falls by 40 * 1024 / 48000 = 0.853 dB, whatever its real length, and 15 of them
    // give 12.8 dB.
    EXPECT_NEAR (fallDb, 12.8f, 0.01f) << "64-sample blocks after a preparation with 1024 should fall 640 dB per second";
}

//==============================================================================
TEST (InputMeter, QuieterBlockAboveTheFallenPeakReplacesItAndRestartsTheHold)
{
    MeterDriver driver (48000.0, 512);
    auto& meter = driver.meter;

    driver.block (1.0f, 512);

    for (int i = 0; i < 10; ++i)
        driver.block (0.0f, 512);

    // Ten quiet blocks are within the hold, so the peak is still 1. The new level is compared with
    // what the peak would fall to, about 0.952, and 0.99 is above that, so the meter follows the
    // block downwards even during the hold.
    driver.block (0.99f, 512);
    EXPECT_EQ (meter.peak.load(), 0.99f) << "a block between peak × decay and peak must replace the peak";
    EXPECT_EQ (meter.peakHoldCounter.load(), 0);

    for (int i = 0; i < 15; ++i)
        driver.block (0.0f, 512);

    EXPECT_EQ (meter.peak.load(), 0.99f) << "the hold must have restarted with the lower peak";
    driver.block (0.0f, 512);
    EXPECT_LT (meter.peak.load(), 0.99f);
}

TEST (InputMeter, ExactlyEqualLevelsRaiseNoPeakButRestartTheMaximum)
{
    MeterDriver driver (48000.0, 512);
    auto& meter = driver.meter;

    driver.block (0.5f, 512);
    const auto decayed = meter.peak.load() * meter.peakDecayPerBlock.load();

    driver.block (decayed, 512);
    EXPECT_EQ (meter.peak.load(), 0.5f) << "a block equal to the decayed peak must not replace the peak";
    EXPECT_EQ (meter.peakHoldCounter.load(), 512) << "nor restart its hold";

    for (int i = 0; i < 48; ++i)
        driver.block (0.0f, 512);

    driver.block (0.5f, 512);
    EXPECT_EQ (meter.maxPeakHoldCounter.load(), 0) << "a block equal to the maximum must restart its hold";

    // Without the restart the count would already stand at 50 blocks, and the maximum would drop
    // in the 44th of these. With it, 93 * 512 = 47616 stays below 48000 and block 94 goes over.
    for (int i = 0; i < 93; ++i)
        driver.block (0.0f, 512);

    EXPECT_EQ (meter.maxPeak.load(), 0.5f) << "the restarted hold should last 93 more blocks";
    driver.block (0.0f, 512);
    EXPECT_LT (meter.maxPeak.load(), 0.5f);
}

TEST (InputMeter, MagnitudeIsTheLargestAbsoluteSample)
{
    MeterDriver driver (48000.0, 512);
    auto& meter = driver.meter;
    juce::AudioBuffer<float> buffer (2, 4);
    const float front[] = { 0.1f, -0.8f, 0.3f, 0.0f };
    const float back[] = { 0.6f, -0.2f, 0.0f, 0.6f };
    buffer.copyFrom (0, 0, front, 4);
    buffer.copyFrom (1, 0, back, 4);

    meter.process (buffer, 0);
    EXPECT_EQ (meter.peak.load(), 0.8f) << "a negative extreme counts by its magnitude";

    // A second meter is needed because the first still holds 0.8; its decayed peak of about 0.76
    // would keep 0.6 from showing.
    InputMeter second;
    second.prepare (48000.0, 512);
    second.enabled = true;
    second.process (buffer, 1);
    EXPECT_EQ (second.peak.load(), 0.6f) << "the meter must read the channel it is given";
}

TEST (InputMeter, ChannelMissingFromTheBlockReadsAsSilence)
{
    MeterDriver driver (48000.0, 512);
    auto& meter = driver.meter;
    juce::AudioBuffer<float> mono (1, 512);
    // Channel 0 carries 0.5, so a meter that fell back to it for the missing channel would show
    // that level instead of 0.
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 0.5f, 512);

    meter.process (mono, 1);

    EXPECT_EQ (meter.peak.load(), 0.0f);
    EXPECT_EQ (meter.samplesSinceAudio.load(), -512) << "the block still counts as processed";
}

//==============================================================================
TEST (InputMeter, ZeroSampleBlocksCountForThePeakButNotForTheSamples)
{
    MeterDriver driver (48000.0, 512);
    auto& meter = driver.meter;

    driver.block (1.0f, 512);
    meter.samplesSinceAudio = 100;

    // Each empty block still counts 512 toward the peak's 150 ms, so 15 of them take it to 7680,
    // past 7200.
    for (int i = 0; i < 15; ++i)
        driver.block (0.0f, 0);

    EXPECT_EQ (meter.peak.load(), 1.0f);
    EXPECT_EQ (meter.samplesSinceAudio.load(), 100) << "an empty block must subtract nothing";

    driver.block (0.0f, 0);
    EXPECT_LT (meter.peak.load(), 1.0f) << "the 16th empty block must start the fall";

    // Counted at the prepared size, the 216 empty blocks would come to 110592 samples, more than
    // twice the maximum's hold of 48000.
    for (int i = 0; i < 200; ++i)
        driver.block (0.0f, 0);

    EXPECT_EQ (meter.maxPeak.load(), 1.0f) << "empty blocks must not run down the one-second hold";

    meter.resetRequested = true;
    driver.block (0.0f, 0);
    EXPECT_FALSE (meter.resetRequested.load());
    EXPECT_EQ (meter.samplesSinceAudio.load(), 0) << "a pending reset applies on an empty block too";
}

TEST (InputMeter, ProcessedSamplesAreSubtractedAndAPendingResetRestartsTheCount)
{
    MeterDriver driver (48000.0, 512);
    auto& meter = driver.meter;

    meter.samplesSinceAudio = 1000;
    driver.block (0.1f, 300);
    EXPECT_EQ (meter.samplesSinceAudio.load(), 700);

    meter.resetRequested = true;
    // The reset sets the count to 0 in place of the subtraction; with both, it would read -300
    // here and -600 after the next block.
    driver.block (0.1f, 300);
    EXPECT_FALSE (meter.resetRequested.load()) << "the block must clear the request";
    EXPECT_EQ (meter.samplesSinceAudio.load(), 0) << "the resetting block's own samples are not subtracted";

    driver.block (0.1f, 300);
    EXPECT_EQ (meter.samplesSinceAudio.load(), -300);
}

TEST (InputMeter, CountersStopAtTheirThirtyTwoBitLimits)
{
    MeterDriver driver (48000.0, 512);
    auto& meter = driver.meter;

    meter.samplesSinceAudio = int32Min + 100;
    driver.block (0.0f, 512);
    EXPECT_EQ (meter.samplesSinceAudio.load(), int32Min) << "the audio side's subtraction must not wrap";

    struct AddCase
    {
        int32_t start;
        int64_t delta;
        int32_t expected;
    };

    // 2^40 has zeros in its low 32 bits, so a delta cut to 32 bits before the addition would leave
    // the start as it was; the sum has to be formed and limited in a wider type.
    const AddCase adds[] = {
        { 5, 10, 15 },
        { 5, -10, -5 },
        { int32Max - 10, 1000, int32Max },
        { 0, (int64_t) 1 << 40, int32Max },
        { int32Min + 10, -1000, int32Min },
        { int32Max, -((int64_t) 1 << 40), int32Min },
    };

    for (const auto& add : adds)
    {
        meter.samplesSinceAudio = add.start;
        meter.addSamplesSinceAudio (add.delta);
        EXPECT_EQ (meter.samplesSinceAudio.load(), add.expected) << add.start << " + " << add.delta;
    }

    // A maximum whose hold is over while the peak is not above the block stays past the hold;
    // its counter keeps growing with every block and must stop at the limit.
    meter.peak = 0.0f;
    meter.maxPeak = 0.5f;
    // One block adds 512 to a count just 100 short of the limit, so a plain int addition would
    // overflow, which is undefined for signed integers.
    meter.maxPeakHoldCounter = int32Max - 100;
    driver.block (0.0f, 512);
    EXPECT_EQ (meter.maxPeakHoldCounter.load(), int32Max);
    EXPECT_EQ (meter.maxPeak.load(), 0.0f);
}

TEST (InputMeter, DisabledMeterChangesNothingAndKeepsAPendingReset)
{
    MeterDriver driver (48000.0, 512);
    auto& meter = driver.meter;

    driver.block (0.25f, 512);
    meter.enabled = false;
    meter.resetRequested = true;
    meter.samplesSinceAudio = 777;

    const auto peak = meter.peak.load();
    const auto maxPeak = meter.maxPeak.load();
    const auto holdCounter = meter.peakHoldCounter.load();
    const auto maxHoldCounter = meter.maxPeakHoldCounter.load();

    // Loud and silent blocks alternate, so that both ways of changing the meter, rising to 1 and
    // running down the holds, would show.
    for (int i = 0; i < 200; ++i)
        driver.block (i % 2 == 0 ? 1.0f : 0.0f, 512);

    EXPECT_EQ (meter.peak.load(), peak);
    EXPECT_EQ (meter.maxPeak.load(), maxPeak);
    EXPECT_EQ (meter.peakHoldCounter.load(), holdCounter);
    EXPECT_EQ (meter.maxPeakHoldCounter.load(), maxHoldCounter);
    EXPECT_EQ (meter.samplesSinceAudio.load(), 777);
    EXPECT_TRUE (meter.resetRequested.load()) << "a pending reset must wait for an enabled block";

    meter.enabled = true;
    driver.block (1.0f, 512);
    EXPECT_FALSE (meter.resetRequested.load());
    EXPECT_EQ (meter.samplesSinceAudio.load(), 0);
    EXPECT_EQ (meter.peak.load(), 1.0f) << "the re-enabled meter goes on from its levels";
}

TEST (InputMeter, PeakAtOrBelowTheFloorIsNoLongerLowered)
{
    struct FloorCase
    {
        float start;
        bool lowered;
    };

    // The comparison with the floor is strict: 0.00001 itself stays, and the next float above it
    // is still multiplied by the decay once, which takes it below the floor.
    const FloorCase cases[] = {
        { 0.00001f, false },
        { 0.000005f, false },
        { 0.0f, false },
        { std::nextafter (0.00001f, 1.0f), true },
    };

    for (const auto& c : cases)
    {
        MeterDriver driver (48000.0, 512);
        auto& meter = driver.meter;
        meter.peak = c.start;
        // 8000 is above the 7200 samples that 150 ms make at 48000 Hz, so the very next block is
        // one that can fall.
        meter.peakHoldCounter = 8000; // past the 150 ms hold

        driver.block (0.0f, 512);

        const auto expected = c.lowered ? c.start * meter.peakDecayPerBlock.load() : c.start;
        EXPECT_EQ (meter.peak.load(), expected) << "a peak of " << c.start << (c.lowered ? " must still fall" : " must stay where it is");
    }
}
