#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The horizontal control under the polar diagram. A handle on a track with nine ticks shows
    and sets the direction; a pill above it, pointing down at the handle, shows the output
    volume and sets it when dragged up or down. The handle takes the group's colour.

    Every change goes to the host as a parameter gesture through the control's own
    attachments. Message thread only. */
class PolarSlider : public juce::Component
{
public:
    explicit PolarSlider (juce::AudioProcessorValueTreeState& parameterTree);
    ~PolarSlider() override;

    /** Sets the direction to the nearest of the nine pattern positions, as one gesture. */
    void snapToPattern();

    /** Takes the handle colours from a value of the group parameter; values that do not
        round to a group keep the current colours. Repaints in every case. */
    void updateGroupColours (float groupValue);

    void onDirectionOrOutputChanged (float newValue);
    void onGroupChanged (float newValue);

    //==============================================================================
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    float getDirectionNormalised() const;
    float getOutputDecibels() const;
    float getHandleWidth() const;
    float getFreeTrackWidth() const;
    float getPillWidth() const;

    juce::AudioProcessorValueTreeState& parameters;
    std::unique_ptr<juce::ParameterAttachment> directionAttachment;
    std::unique_ptr<juce::ParameterAttachment> outputAttachment;
    std::unique_ptr<juce::ParameterAttachment> groupAttachment;
    juce::Font font;
    int numPositions = 0;
    juce::Colour trackColour;
    juce::Colour handleColour;
    juce::Colour handleHoverColour;
    juce::Colour handleDragColour;
    juce::Rectangle<int> trackArea;
    juce::Rectangle<int> outputArea;
    bool isHovering = false;
    bool isDraggingDirection = false;
    bool isDraggingOutput = false;
    float trackHeightPercent = 0.0f;
    float outputHeightPercent = 0.0f;
    float pillWidthPercent = 0.0f;
    float handleWidthPercent = 0.0f;

    // The outlines of the last paint are the hit areas: before the first paint nothing hits.
    juce::Path handlePath;
    juce::Path pillPath;

    float directionAtDragStart = 0.0f; // normalised, 0..1
    float outputAtDragStart = 0.0f;    // dB

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolarSlider)
};
