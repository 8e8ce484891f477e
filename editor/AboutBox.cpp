/*
 * Draws a card of product, version and maker text over a half-transparent black veil, and hides
 * the whole component on a click, leaving it to the owner to show it again.
 */
#include "AboutBox.h"

#include "Palette.h"

#include <cmath>

namespace
{
    // The maker's lines of the card. Placeholders: the maker's real address is not known here.
    const char* const makerLines[] = {
        "Quorvane Example Audio Ltd.",
        "1 Placeholder Street",
        "00000 Exampletown",
        "VAT ID: XX000000000"
    };

    int roundHalfAwayFromZero (float value) { return (int) std::round (value); }
}

//==============================================================================
juce::String AboutBox::getText()
{
    juce::StringArray lines { "Quorvane Duplexa Pattern",
                              "",
                              "Version: " + juce::String (JucePlugin_VersionString),
                              "CPU Type: " + juce::String ("Intel"),
                              "" };

    for (const auto* line : makerLines)
        lines.add (line);

    return lines.joinIntoString ("\n");
}

void AboutBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.5f));

    // A quarter comes off each side, so the card is the middle half: a 400 by 300 component gives
    // insets of 100 and 75 and a card of 200 by 150.
    const auto dx = roundHalfAwayFromZero (0.25f * (float) getWidth());
    const auto dy = roundHalfAwayFromZero (0.25f * (float) getHeight());
    const auto card = getLocalBounds().reduced (dx, dy);

    g.setColour (offWhite);
    g.fillRect (card);
    g.setColour (charcoal);
    g.drawRect (card, 1);

    g.setFont (regularFont().withPointHeight (0.055f * (float) card.getHeight()));
    // Since the text holds line breaks, JUCE sets it line by line as written, and the limit of one
    // line does not apply.
    g.drawFittedText (getText(), card, juce::Justification::centred, 1, 0.0f);
}

void AboutBox::mouseDown (const juce::MouseEvent&)
{
    setVisible (false);
}
