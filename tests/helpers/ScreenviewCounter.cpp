/*
 * Adds a destination to JUCE's analytics that increments one process-wide atomic for each matching
 * event.
 */
#include "ScreenviewCounter.h"

#include <juce_analytics/juce_analytics.h>

namespace TestHelpers
{
    namespace
    {
        struct ScreenviewDestination : public juce::AnalyticsDestination
        {
            void logEvent (const AnalyticsEvent& event) override
            {
                if (event.name == "screenview")
                    ++ScreenviewCounter::count();
            }
        };
    }

    std::atomic<int>& ScreenviewCounter::count()
    {
        static std::atomic<int> screenviews { 0 };
        return screenviews;
    }

    void ScreenviewCounter::install()
    {
        // A static's initialiser runs once even when threads race to it, so repeated calls cannot
        // add a second destination and count events twice.
        static const bool installed = [] {
            juce::Analytics::getInstance()->addDestination (new ScreenviewDestination());
            return true;
        }();
        juce::ignoreUnused (installed);
    }
}
