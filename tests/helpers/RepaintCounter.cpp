/*
 * Counts invalidations through a cached image whose false return tells JUCE to pass the repaint no
 * further up.
 */
#include "RepaintCounter.h"

namespace TestHelpers
{
    bool RepaintCounter::invalidateAll()
    {
        ++count;
        return false;
    }

    bool RepaintCounter::invalidate (const juce::Rectangle<int>&)
    {
        ++count;
        return false;
    }

    RepaintCounter& countRepaintsOf (juce::Component& component)
    {
        auto* counter = new RepaintCounter();
        // The component now owns the counter, so the returned reference must not outlive it.
        component.setCachedComponentImage (counter);
        counter->count = 0;
        return *counter;
    }
}
