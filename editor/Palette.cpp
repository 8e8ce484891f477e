#include "Palette.h"

#include <BinaryData.h>

namespace
{
    std::array<juce::Colour, numGroupColours> brightened (const std::array<juce::Colour, numGroupColours>& colours, float amount)
    {
        std::array<juce::Colour, numGroupColours> result;

        for (size_t i = 0; i < colours.size(); ++i)
            result[i] = colours[i].brighter (amount);

        return result;
    }

}

//==============================================================================
// Defined in dependency order: within this file static initialisation runs top to bottom.
const juce::Colour offWhite { 250, 250, 250 };
const juce::Colour charcoal { 24, 25, 26 };
const juce::Colour slate { 43, 45, 48 };
const juce::Colour graphite { 56, 57, 58 };
const juce::Colour paleGrey { 232, 232, 232 };
const juce::Colour midGrey = paleGrey.darker (0.5f);

const std::array<juce::Colour, numGroupColours> groupColours {
    juce::Colour (14, 148, 212),
    juce::Colour (39, 178, 157),
    juce::Colour (69, 105, 125),
    juce::Colour (175, 85, 215),
    juce::Colour (93, 93, 197)
};

const std::array<juce::Colour, numGroupColours> groupHoverColour = brightened (groupColours, 0.1f);
const std::array<juce::Colour, numGroupColours> groupPressedColour = brightened (groupColours, 0.3f);

const juce::Font& regularFont()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    static const juce::Font font (juce::Typeface::createSystemTypefaceFor (BinaryData::DejaVuSans_ttf,
                                                                            (size_t) BinaryData::DejaVuSans_ttfSize));
    return font;
}

//==============================================================================
std::unique_ptr<juce::DrawableComposite> loadSvgDrawable (const char* svgText)
{
    if (svgText == nullptr)
        return std::make_unique<juce::DrawableComposite>();

    const juce::String text (juce::CharPointer_UTF8 { svgText });

    if (auto element = juce::XmlDocument (text).getDocumentElement())
        if (auto drawable = juce::Drawable::createFromSVG (*element))
            if (auto* composite = dynamic_cast<juce::DrawableComposite*> (drawable.get()))
                return std::make_unique<juce::DrawableComposite> (*composite);

    return std::make_unique<juce::DrawableComposite>();
}
