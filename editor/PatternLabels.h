#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The row of nine buttons under the polar slider: the five pattern icons at the even
    places, a dot at each place between them. Button i sets the direction to pattern
    position i (-1 + i / 4) as one gesture. The buttons show no state of their own.
    Message thread only. */
class PatternLabels : public juce::Component,
                      private juce::Button::Listener
{
public:
    explicit PatternLabels (juce::AudioProcessorValueTreeState& parameterTree);
    ~PatternLabels() override;

    //==============================================================================
    /** Places the buttons in the slots of the last resized() and draws nothing. */
    void paint (juce::Graphics& g) override;

    /** Computes the slots only; the buttons move there at the next paint. */
    void resized() override;

private:
    void buttonClicked (juce::Button* button) override;

    juce::AudioProcessorValueTreeState& parameters;
    std::unique_ptr<juce::ParameterAttachment> directionAttachment;
    juce::OwnedArray<juce::DrawableButton> buttons;
    juce::Array<juce::Rectangle<int>> buttonBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternLabels)
};
