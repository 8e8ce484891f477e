#pragma once

#include <juce_graphics/juce_graphics.h>

namespace TestHelpers
{
    /** A colour as failure messages show it: "(red,green,blue alpha a)", each 0 to 255. */
    juce::String describe (juce::Colour colour);
}
