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

namespace
{
    // Made on first use and deleted when the framework shuts down (the last
    // juce::ScopedJuceInitialiser_GUI goes), before the framework's own statics: a static font
    // would outlive the glyphs' leak counters and be reported as a leak. A use after the
    // shut-down makes a new one.
    struct RegularFontHolder : public juce::DeletedAtShutdown
    {
        ~RegularFontHolder() override { clearSingletonInstance(); }

        const juce::Font font { juce::Typeface::createSystemTypefaceFor (BinaryData::DejaVuSans_ttf,
                                                                         (size_t) BinaryData::DejaVuSans_ttfSize) };

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (RegularFontHolder)
    };

    JUCE_IMPLEMENT_SINGLETON (RegularFontHolder)
}

// On Linux the plug-in wrappers build the editor on the host's thread while holding the
// message manager's lock, so the lock is what this requires, not the message thread itself.
const juce::Font& regularFont()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    return RegularFontHolder::getInstance()->font;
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
