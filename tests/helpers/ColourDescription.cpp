/*
 * Formats a colour's four 8-bit channels as decimal text, so opaque red gives "(255,0,0 alpha
 * 255)".
 */
#include "ColourDescription.h"

namespace TestHelpers
{
    juce::String describe (juce::Colour c)
    {
        return "(" + juce::String ((int) c.getRed()) + "," + juce::String ((int) c.getGreen()) + "," + juce::String ((int) c.getBlue())
               + " alpha " + juce::String ((int) c.getAlpha()) + ")";
    }
}
