#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The About overlay: darkens the main panel and shows a card with the product, its version
    and the maker's address. Any click on it hides it. */
class AboutBox : public juce::Component
{
public:
    AboutBox() = default;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;

    /** The card's text, one line per line of the card. */
    static juce::String getText();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutBox)
};
