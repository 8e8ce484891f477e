#pragma once

#include <juce_core/juce_core.h>

namespace TestHelpers
{
    /** Gives the process a home folder of its own for its lifetime, so that nothing it does
        (the analytics files, the LV2 folder) touches the real user's, and sends no loopback
        request through a proxy. Create it first thing in main(), before JUCE starts. */
    class ScopedTestHome
    {
    public:
        /** The folder is the temporary folder's "<prefix><process id>", emptied first. */
        explicit ScopedTestHome (const juce::String& prefix);
        ~ScopedTestHome();

        const juce::File& getFolder() const { return home; }

    private:
        juce::File home;

        JUCE_DECLARE_NON_COPYABLE (ScopedTestHome)
    };
}
