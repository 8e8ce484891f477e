#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TestHelpers
{
    /** A mouse event on a component, at a position in its own coordinates, as the main mouse
        source would send it now: with the current modifier keys, the press at downPosition
        and counted as a drag whenever the position is not the press's. */
    juce::MouseEvent mouseEventAt (juce::Component& component,
                                   juce::Point<float> position,
                                   juce::Point<float> downPosition,
                                   int numClicks = 1);

    /** Presses the mouse at a point of the parent, on whichever child the framework would
        hit; returns that child, or nullptr when nothing is hit. */
    juce::Component* pressAt (juce::Component& parent, juce::Point<float> position);
}
