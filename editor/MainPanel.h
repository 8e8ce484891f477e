#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "AboutBox.h"
#include "PatternLabels.h"
#include "PolarDisplay.h"
#include "PolarSlider.h"

class PluginProcessor;

/** The left, always visible part of the window: logo, polar display with "front" above it,
    the direction and output slider, the pattern buttons, the sidebar toggle and the group
    name, and the About box over all of them. */
class MainPanel : public juce::Component,
                  public juce::Button::Listener
{
public:
    explicit MainPanel (PluginProcessor& p);
    ~MainPanel() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;

    //==============================================================================
    void buttonClicked (juce::Button* button) override;

    void onSidebarChanged (float value);
    void onGroupChanged (float value);

    // Read-only views for the tests.
    juce::Rectangle<int> getFrontLabelArea() const noexcept { return frontLabelArea; }
    juce::Rectangle<float> getLogoArea() const noexcept { return logoArea; }
    const juce::Font& getFont() const noexcept { return font; }

private:
    juce::Rectangle<int> frontLabelArea;
    juce::Font font;
    PluginProcessor& processor;
    std::unique_ptr<juce::DrawableComposite> logo;

    // Set by paint: the click area that opens the About box.
    juce::Rectangle<float> logoArea;

    std::unique_ptr<PolarDisplay> polarDisplay;
    std::unique_ptr<PolarSlider> polarSlider;
    std::unique_ptr<PatternLabels> patternLabels;

    std::unique_ptr<AboutBox> aboutBox;
    std::unique_ptr<juce::ParameterAttachment> sidebarAttachment;
    std::unique_ptr<juce::ParameterAttachment> groupAttachment;
    std::unique_ptr<juce::Label> groupLabel;
    std::unique_ptr<juce::DrawableButton> sidebarToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainPanel)
};
