#include "PolarDisplay.h"

#include "Palette.h"
#include "processor/Parameters.h"

#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Angles in radians, anticlockwise from the right: the bottom of the diagram.
    constexpr float bottomAngle = 1.5f * pi;

    // Each lobe is sampled at 100 angles and drawn as 33 cubic segments through them.
    constexpr int numLobeSteps = 99;
    constexpr int numLobeSegments = numLobeSteps / 3;

    constexpr float hitTolerance = 1.0f;

    // Drag distances in pixels that cover the whole range from -1 to 1.
    constexpr float dragRange = 500.0f;
    constexpr float fineDragRange = 1500.0f;

    constexpr float draggingOpacity = 0.65f;
    constexpr float hoveringOpacity = 0.75f;

    int roundHalfAwayFromZero (double value)
    {
        return (int) std::round (value);
    }
}

//==============================================================================
PolarDisplay::PolarDisplay (juce::AudioProcessorValueTreeState& parametersToUse)
    : parameters (parametersToUse)
{
    directionAttachment = std::make_unique<juce::ParameterAttachment> (*parameters.getParameter (ParameterIds::direction),
                                                                       [this] (float value) { onDirectionOrOutputChanged (value); });

    groupAttachment = std::make_unique<juce::ParameterAttachment> (*parameters.getParameter (ParameterIds::group),
                                                                   [this] (float value) { onGroupChanged (value); });
    groupAttachment->sendInitialUpdate();

    outputAttachment = std::make_unique<juce::ParameterAttachment> (*parameters.getParameter (ParameterIds::output),
                                                                    [this] (float value) { onDirectionOrOutputChanged (value); });
}

PolarDisplay::~PolarDisplay()
{
    // Closing the editor during a drag means no mouseUp will come: end the host's gesture
    // here, or the host would keep the direction touched.
    if (isDragging)
        directionAttachment->endGesture();
}

//==============================================================================
void PolarDisplay::mouseMove (const juce::MouseEvent& event)
{
    const bool onPattern = isOnPattern (event);

    if (onPattern != isHovering)
    {
        isHovering = onPattern;
        repaint();
    }
}

void PolarDisplay::mouseExit (const juce::MouseEvent&)
{
    isHovering = false;
    repaint();
}

void PolarDisplay::mouseDown (const juce::MouseEvent& event)
{
    if (! isOnPattern (event))
        return;

    isDragging = true;
    directionAttachment->beginGesture();
    dragStartValue = parameters.getParameter (ParameterIds::direction)->getValue();
    repaint();
}

void PolarDisplay::mouseDrag (const juce::MouseEvent& event)
{
    if (! isDragging)
        return;

    // The distance is measured from the mouse-down point at every event, so a change of
    // Shift mid-drag rescales the whole distance. Up (negative y) raises the direction.
    const int distanceDown = event.getDistanceFromDragStartY();
    const float range = juce::ModifierKeys::currentModifiers.isShiftDown() ? fineDragRange : dragRange;
    const float normalised = juce::jlimit (0.0f, 1.0f, dragStartValue + (float) (-distanceDown) / range);

    // No repaint here: the attachment's callback repaints when the value changed.
    directionAttachment->setValueAsPartOfGesture (parameters.getParameter (ParameterIds::direction)->convertFrom0to1 (normalised));
}

void PolarDisplay::mouseUp (const juce::MouseEvent&)
{
    if (isDragging)
    {
        isDragging = false;
        directionAttachment->endGesture();
    }

    repaint();
}

void PolarDisplay::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! isOnPattern (event))
        return;

    // The nine pattern positions k / 8; a value exactly halfway goes up.
    const juce::NormalisableRange<float> patternPositions (0.0f, 1.0f, 0.125f);

    auto* direction = parameters.getParameter (ParameterIds::direction);
    const float snapped = patternPositions.snapToLegalValue (direction->getValue());

    // Sends nothing when the direction already sits at that position.
    directionAttachment->setValueAsCompleteGesture (direction->convertFrom0to1 (snapped));
}

void PolarDisplay::paint (juce::Graphics& g)
{
    frontLobe.clear();
    rearLobe.clear();

    // The current parameter values, not the processor's smoothed ones.
    const float direction = 2.0f * (parameters.getParameter (ParameterIds::direction)->getValue() - 0.5f);

    auto* output = parameters.getParameter (ParameterIds::output);
    const float gain = juce::Decibels::decibelsToGain (output->convertFrom0to1 (output->getValue()));

    // In pixels; from the component's size, not the grid's.
    const int radius = (int) std::round ((float) juce::jmin (getWidth(), getHeight()) * gain * 0.5f);

    buildLobes (direction, radius);
    drawGrid (g);

    const float opacity = isDragging ? draggingOpacity : (isHovering ? hoveringOpacity : 1.0f);

    g.setColour (groupColour);
    g.setOpacity (opacity);
    g.fillPath (frontLobe);

    g.setColour (midGrey);
    g.setOpacity (opacity);
    g.fillPath (rearLobe);
}

void PolarDisplay::resized()
{
    const int side = juce::jmin (getWidth(), getHeight());

    // A source of zero size stays as it is: (0, 0, 0, 0).
    gridArea = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                   .appliedTo (juce::Rectangle<int> (0, 0, side, side), getLocalBounds());
}

//==============================================================================
void PolarDisplay::onDirectionOrOutputChanged (float)
{
    repaint();
}

void PolarDisplay::onGroupChanged (float value)
{
    const int index = juce::roundToInt (value);

    // An index outside the table keeps the colour the display already has.
    if (juce::isPositiveAndBelow (index, numGroupColours))
        groupColour = groupColours[(size_t) index];

    repaint();
}

//==============================================================================
bool PolarDisplay::isOnPattern (const juce::MouseEvent& event) const
{
    const juce::Point<float> position ((float) event.x, (float) event.y);

    return rearLobe.contains (position, hitTolerance) || frontLobe.contains (position, hitTolerance);
}

void PolarDisplay::buildLobes (float direction, int radius)
{
    // The pattern's radius at angle t is |a + b sin t|: positive on the main lobe, negative on
    // the opposite one, zero at the two null angles between them.
    const float b = std::abs (direction);
    const float a = 1.0f - b;

    float nullBelowLeft = bottomAngle;
    float nullBelowRight = bottomAngle;

    // Below |d| = 0.5 there is no null: both stay at the bottom.
    if (a != 1.0f)
    {
        const float q = a / (a - 1.0f);

        if (! (q < -1.0f))
        {
            nullBelowLeft = pi - std::asin (q);
            nullBelowRight = 3.0f * pi - nullBelowLeft;
        }
    }

    const float r = (float) radius;

    // Built around (R, R), then moved to the component's centre.
    const auto addLobe = [a, b, r] (juce::Path& lobe, float startAngle, float span) {
        const float step = span / (float) numLobeSteps;

        const auto sample = [&] (int index) {
            const float angle = startAngle + (float) index * step;
            const float length = std::abs (a + b * std::sin (angle));
            return juce::Point<float> (r * (1.0f + length * std::cos (angle)),
                                       r * (1.0f - length * std::sin (angle)));
        };

        lobe.startNewSubPath (sample (0));

        if (span > 0.0f)
            for (int segment = 0; segment < numLobeSegments; ++segment)
                lobe.cubicTo (sample (3 * segment + 1), sample (3 * segment + 2), sample (3 * segment + 3));
    };

    // The front lobe runs from the right null anticlockwise over the top to the left null (a
    // full turn from the bottom without nulls); the rear lobe over the bottom between them.
    addLobe (frontLobe, nullBelowRight, nullBelowLeft + 2.0f * pi - nullBelowRight);
    addLobe (rearLobe, nullBelowLeft, nullBelowRight - nullBelowLeft);

    const auto toCentre = juce::AffineTransform::translation ((float) getWidth() * 0.5f - r, (float) getHeight() * 0.5f - r);
    frontLobe.applyTransform (toCentre);
    rearLobe.applyTransform (toCentre);

    // A negative direction faces the back capsule: the main lobe points down.
    if (direction < 0.0f)
    {
        const auto flip = juce::AffineTransform::verticalFlip ((float) getHeight());
        frontLobe.applyTransform (flip);
        rearLobe.applyTransform (flip);
    }
}

void PolarDisplay::drawGrid (juce::Graphics& g) const
{
    constexpr float lineThickness = 1.0f;

    g.setColour (midGrey);

    // Four rings at about 100, 75, 50 and 25 % of the grid's radius, outermost first.
    const int ringStepX = roundHalfAwayFromZero (gridArea.getWidth() * 0.125);
    const int ringStepY = roundHalfAwayFromZero (gridArea.getHeight() * 0.125);
    auto ring = gridArea.reduced (1);

    for (int i = 0; i < 4; ++i)
    {
        g.drawEllipse (ring.toFloat(), lineThickness);
        ring = ring.reduced (ringStepX, ringStepY);
    }

    // Six lines through the centre, 30 degrees apart, to the edge of the grid.
    const auto centreX = (float) (gridArea.getX() + gridArea.getWidth() / 2);
    const auto centreY = (float) (gridArea.getY() + gridArea.getHeight() / 2);
    const auto turn = juce::AffineTransform::rotation (pi / 6.0f, centreX, centreY);
    juce::Line<float> line ((float) gridArea.getX(), centreY, (float) gridArea.getRight(), centreY);

    for (int i = 0; i < 6; ++i)
    {
        g.drawLine (line, lineThickness);
        line.applyTransform (turn);
    }
}
