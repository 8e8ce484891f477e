/*
 * Builds mouse events from given coordinates and hands a press straight to the mouseDown of the
 * component that is hit, without a real pointer having to move there.
 */
#include "MouseEvents.h"

namespace TestHelpers
{
    juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition, int numClicks)
    {
        const auto now = juce::Time::getCurrentTime();
        // The last argument is the drag flag: position (8, 5) with the press at (5, 5) is a drag,
        // two equal points are not.
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 position,
                 juce::ModifierKeys::currentModifiers,
                 juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY,
                 &component,
                 &component,
                 now,
                 downPosition,
                 now,
                 numClicks,
                 position != downPosition };
    }

    juce::Component* pressAt (juce::Component& parent, juce::Point<float> position)
    {
        auto* target = parent.getComponentAt (position);

        if (target == nullptr)
            return nullptr;

        // The event needs the target's own coordinates: (30, 40) in the parent is (20, 30) in an
        // untransformed direct child placed at (10, 10).
        const auto local = target->getLocalPoint (&parent, position);
        target->mouseDown (mouseEventAt (*target, local, local));
        return target;
    }
}
