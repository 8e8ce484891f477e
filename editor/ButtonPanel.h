#pragma once

#include "OrvixComboBox.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

/** The sidebar's group selector: a drop-down of the five groups, each item marked with its
    group's colour, bound to the group parameter in both directions. Transparent: it draws
    nothing of its own. Message thread only. */
class ButtonPanel : public juce::Component
{
public:
    explicit ButtonPanel (PluginProcessor& processor);
    ~ButtonPanel() override;

    //==============================================================================
    void resized() override;

private:
    // Declared first so that it outlives the box that uses it.
    OrvixComboBox lookAndFeel;
    juce::ComboBox groupBox;
    std::unique_ptr<juce::ComboBoxParameterAttachment> groupAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonPanel)
};
