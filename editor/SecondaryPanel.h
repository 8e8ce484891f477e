#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessor;

/** The sidebar on the right of the window, shown while the sidebar parameter is on. */
class SecondaryPanel : public juce::Component
{
public:
    explicit SecondaryPanel (PluginProcessor& p);
    ~SecondaryPanel() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SecondaryPanel)
};
