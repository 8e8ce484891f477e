#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The polar diagram: a fixed grid and, over it, the current pattern. Its shape follows the
    direction, its size the output volume and the colour of its main lobe the group. Dragging
    the pattern up or down changes the direction (Shift for a finer drag); a double-click on it
    snaps the direction to the nearest of the nine pattern positions.

    Not opaque: the parent paints behind it. Message thread only. */
class PolarDisplay : public juce::Component
{
public:
    explicit PolarDisplay (juce::AudioProcessorValueTreeState& parameters);
    ~PolarDisplay() override;

    //==============================================================================
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    void onDirectionOrOutputChanged (float value);
    void onGroupChanged (float value);

    // Read-only views for the tests: the lobes as last painted, in component coordinates.
    const juce::Path& getFrontLobe() const noexcept { return frontLobe; }
    const juce::Path& getRearLobe() const noexcept { return rearLobe; }
    juce::Rectangle<int> getGridArea() const noexcept { return gridArea; }
    juce::Colour getGroupColour() const noexcept { return groupColour; }
    bool isPatternHovered() const noexcept { return isHovering; }

private:
    bool isOnPattern (const juce::MouseEvent& event) const;
    void buildLobes (float direction, int radius);
    void drawGrid (juce::Graphics& g) const;

    juce::AudioProcessorValueTreeState& parameters;
    std::unique_ptr<juce::ParameterAttachment> directionAttachment;
    std::unique_ptr<juce::ParameterAttachment> outputAttachment;
    std::unique_ptr<juce::ParameterAttachment> groupAttachment;
    juce::Colour groupColour;
    juce::Rectangle<int> gridArea;

    // Cleared and rebuilt at every paint; they keep their storage, so painting allocates
    // nothing for them once they have grown. Mouse events are tested against them.
    juce::Path frontLobe;
    juce::Path rearLobe;

    bool isDragging = false;
    bool isHovering = false;

    // Normalised direction (0 to 1) at the mouse-down that started the drag.
    float dragStartValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolarDisplay)
};
