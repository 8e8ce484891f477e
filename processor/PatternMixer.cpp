/*
 * Passes the direction from any thread through an atomic to the smoother, which the shared audio
 * kernel advances block by block.
 */
#include "PatternMixer.h"

PatternMixer::PatternMixer()
{
    direction.reset (441);
}

void PatternMixer::setDirection (float newDirection) noexcept
{
    pendingTarget.store (juce::jlimit (-1.0f, 1.0f, newDirection), std::memory_order_relaxed);
}

void PatternMixer::reset (double sampleRate, double rampSeconds) noexcept
{
    // Comes first because the reset jumps to the smoother's target, which would otherwise be
    // stale.
    applyPendingTarget();
    direction.reset (sampleRate, rampSeconds);
}

void PatternMixer::process (const float* a, const float* b, float* out, int numSamples) noexcept
{
    AudioPathKernel::Block block;
    block.front = a;
    block.back = b;
    block.out = out;
    block.numSamples = numSamples;
    block.direction = &directionForBlock();
    AudioPathKernel::process (block);
}
