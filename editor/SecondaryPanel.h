#pragma once

#include "ButtonPanel.h"
#include "VerticalMeterSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

class PluginProcessor;

/** The sidebar: the two capsule sliders over their input meters, with their labels, and the
    group selector below them.

    Each slider shows one capsule's signed weight in the output, output gain included: a
    second view of the direction and output parameters. Changes of either parameter are
    turned into the two weights; what the user sets on a slider is turned back into both
    parameters, as one host gesture on each per slider action. Message thread only. */
class SecondaryPanel : public juce::Component,
                       public VerticalMeterSlider::Listener,
                       public juce::Timer
{
public:
    explicit SecondaryPanel (PluginProcessor& processor);
    ~SecondaryPanel() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    void sliderValueChanged (float gain, bool inverted, juce::String name) override;
    void sliderDragStarted (juce::String name) override;
    void sliderDragEnded (juce::String name) override;

    //==============================================================================
    void timerCallback() override;

    //==============================================================================
    void onGroupChanged (float value);
    void onDirectionOrOutputChanged (float value);

    //==============================================================================
    /** Signed capsule weights: front (left slider) and back (right slider). */
    struct Weights
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    /** The weights for a direction (-1 to 1) and an output volume in dB: the larger
        magnitude is the linear output gain, at most one weight is negative and that one is
        never the larger. */
    static Weights weightsForParameters (float direction, float outputDecibels);

    /** What one slider report does: the new weights, the inverted state each slider must be
        given (with the weight's magnitude as its gain) when the rules negate its weight,
        and the two parameter values to set, the output before the direction. */
    struct SliderChange
    {
        Weights weights;
        std::optional<bool> leftInverted, rightInverted;
        float outputDecibels = 0.0f;
        std::optional<float> direction; // none when both weights are 0
    };

    static SliderChange applySliderValue (Weights current, float gain, bool inverted, const juce::String& name);

    /** The rows and text boxes of a panel of this size. */
    struct Layout
    {
        float fontPointHeight;
        juce::Rectangle<int> inputsLabel, sliderRow, leftSlider, rightSlider, channelLabel,
            frontBackLabel, patternSyncLabel, buttonPanel;
        juce::Rectangle<int> one, two, front, back;
    };

    static Layout layoutFor (int width, int height);

    // Read-only views for the tests.
    Weights getWeights() const noexcept { return { leftWeight, rightWeight }; }
    bool isApplyingSliderChanges() const noexcept { return applyingSliderChanges; }

private:
    void updateInputWeights();
    void updateGroupColours();

    std::unique_ptr<juce::ParameterAttachment> directionAttachment;
    std::unique_ptr<juce::ParameterAttachment> outputAttachment;
    std::unique_ptr<juce::ParameterAttachment> groupAttachment;

    juce::Rectangle<int> inputsLabelArea;
    juce::Rectangle<int> sliderArea; // the right half of the slider row after the layout
    juce::Rectangle<int> leftSliderArea;
    juce::Rectangle<int> rightSliderArea;
    juce::Rectangle<int> channelLabelArea;
    juce::Rectangle<int> frontBackLabelArea;
    juce::Rectangle<int> patternSyncLabelArea;
    juce::Rectangle<int> buttonPanelArea;

    juce::Font font;
    PluginProcessor& processor;

    float leftWeight = 0.0f;
    float rightWeight = 0.0f;

    // True from a slider's drag start to its drag end: the panel's own parameter changes
    // must not recompute the weights that the user is setting.
    bool applyingSliderChanges = false;

    std::unique_ptr<VerticalMeterSlider> leftSlider;
    std::unique_ptr<VerticalMeterSlider> rightSlider;
    std::unique_ptr<ButtonPanel> buttonPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SecondaryPanel)
};
