#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TestHelpers
{
    /** Counts the repaints that reach a component: every repaint() of the component or of a
        child passes through its cached image before it goes to a parent or a window, and goes
        no further. Painting through it draws nothing, so a component that carries one is
        painted by calling its paint() directly or by taking a snapshot. */
    class RepaintCounter : public juce::CachedComponentImage
    {
    public:
        int count = 0;

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override;
        bool invalidate (const juce::Rectangle<int>&) override;
        void releaseResources() override {}
    };

    /** Gives the component a RepaintCounter, which the component owns, and returns it with
        the repaint that installing it causes already forgotten. */
    RepaintCounter& countRepaintsOf (juce::Component& component);
}
