/*
 * Draws a handle on a ticked track with a volume pill above it, and turns mouse input into changes
 * of the direction and output parameters. Neither value is stored for display: paint reads the
 * parameters, derives the positions and leaves the handle and pill outlines behind, which the
 * mouse methods use for their hit tests. A drag opens a gesture on mouse-down, sends values inside
 * it and closes it on mouse-up or in the destructor; snaps and jumps are complete gestures of
 * their own.
 */
#include "PolarSlider.h"

#include "Palette.h"
#include "processor/Parameters.h"

#include <cmath>

namespace
{
    juce::RangedAudioParameter& lookUp (juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        auto* parameter = parameters.getParameter (id);
        jassert (parameter != nullptr);
        return *parameter;
    }

    // The strip heights are whole pixels: the percentage product in single precision, the
    // division and the rounding (half away from zero) in double precision.
    int stripHeight (int height, float percent)
    {
        // At a height of 90, 55 percent gives 49.5 and so 50 pixels, while 40 percent gives 36.
        return (int) std::round ((double) ((float) height * percent) / 100.0);
    }

    // The hit tests of the handle and the pill use this flattening tolerance.
    constexpr float hitTolerance = 1.0f;

    // A pill drag changes the linear gain by 1 / pixelsPerFullGain per pixel.
    constexpr float pixelsPerFullGain = 200.0f;
}

//==============================================================================
PolarSlider::PolarSlider (juce::AudioProcessorValueTreeState& parameterTree)
    : parameters (parameterTree)
{
    directionAttachment = std::make_unique<juce::ParameterAttachment> (lookUp (parameters, ParameterIds::direction),
                                                                       [this] (float value) { onDirectionOrOutputChanged (value); });

    groupAttachment = std::make_unique<juce::ParameterAttachment> (lookUp (parameters, ParameterIds::group),
                                                                   [this] (float value) { onGroupChanged (value); });
    // Direction and output are read afresh at every paint, but the handle colours are stored, so
    // they need this first call to match the current group.
    groupAttachment->sendInitialUpdate();

    outputAttachment = std::make_unique<juce::ParameterAttachment> (lookUp (parameters, ParameterIds::output),
                                                                    [this] (float value) { onDirectionOrOutputChanged (value); });

    trackColour = charcoal;
    // Must be at least 2: numPositions - 1 is the divisor for both the snapping interval and the
    // tick spacing.
    numPositions = 9;
    // Heights and widths are percentages of the component's size. The two heights add up to 95,
    // which leaves a gap between the strips.
    trackHeightPercent = 40.0f;
    outputHeightPercent = 55.0f;
    pillWidthPercent = 14.0f;
    handleWidthPercent = 8.0f;
    font = regularFont();
}

PolarSlider::~PolarSlider()
{
    // Closing the editor during a drag means no mouseUp will come: close the host's
    // gesture here, or the host would keep the parameter touched.
    if (isDraggingDirection)
        directionAttachment->endGesture();

    if (isDraggingOutput)
        outputAttachment->endGesture();
}

//==============================================================================
void PolarSlider::snapToPattern()
{
    // Nine positions give steps of 1 / 8, and a value halfway between two goes up: 0.3 becomes
    // 0.25, 0.3125 becomes 0.375.
    const juce::NormalisableRange<float> positions (0.0f, 1.0f, 1.0f / (float) (numPositions - 1));
    const auto snapped = positions.snapToLegalValue (getDirectionNormalised());

    directionAttachment->setValueAsCompleteGesture (lookUp (parameters, ParameterIds::direction).convertFrom0to1 (snapped));
}

void PolarSlider::updateGroupColours (float groupValue)
{
    const auto index = juce::roundToInt (groupValue);

    if (juce::isPositiveAndBelow (index, numGroupColours))
    {
        handleColour = groupColours[(size_t) index];
        handleHoverColour = groupHoverColour[(size_t) index];
        handleDragColour = groupPressedColour[(size_t) index];
    }

    repaint();
}

void PolarSlider::onDirectionOrOutputChanged (float)
{
    repaint();
}

void PolarSlider::onGroupChanged (float newValue)
{
    updateGroupColours (newValue);
}

//==============================================================================
void PolarSlider::mouseMove (const juce::MouseEvent& event)
{
    const auto hovering = handlePath.contains (event.getPosition().toFloat(), hitTolerance);

    if (hovering != isHovering)
    {
        isHovering = hovering;
        repaint();
    }
}

void PolarSlider::mouseExit (const juce::MouseEvent&)
{
    isHovering = false;
    repaint();
}

void PolarSlider::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.getPosition().toFloat();

    if (handlePath.contains (p, hitTolerance) && ! isDraggingDirection)
    {
        const auto modifiers = juce::ModifierKeys::currentModifiers;

        if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        {
            // The snap is a complete gesture in itself, so the method returns before the drag code
            // below could open another one.
            snapToPattern();
            return;
        }

        isDraggingDirection = true;
        directionAttachment->beginGesture();
        directionAtDragStart = getDirectionNormalised();
        repaint();
    }
    else if (pillPath.contains (p, hitTolerance) && ! isDraggingOutput)
    {
        isDraggingOutput = true;
        outputAttachment->beginGesture();
        outputAtDragStart = getOutputDecibels();
        repaint();
    }
    else
    {
        // Jumps by the fraction of the width, not by the tick positions; exact halves go to
        // the even position.
        const auto position = juce::roundToInt ((float) event.getMouseDownX() / (float) getWidth() * 8.0f);
        // At a width of 400, a click at x = 130 gives 2.6, which rounds to position 3 and sets
        // 0.375. Clicks in the output strip beside the pill jump in the same way.
        const auto n = (float) position * 0.125f;

        directionAttachment->setValueAsCompleteGesture (lookUp (parameters, ParameterIds::direction).convertFrom0to1 (n));
    }
}

void PolarSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (isDraggingDirection)
    {
        // Dividing by the free track width makes the handle follow the mouse pixel for pixel: at a
        // width of 400 it is 368, so 92 pixels add 0.25. The distance counts from the mouse-down
        // point, so after overshooting an end the mouse has to come back that far before the
        // handle moves again.
        const auto n = juce::jlimit (0.0f,
                                     1.0f,
                                     (float) event.getDistanceFromDragStartX() / getFreeTrackWidth() + directionAtDragStart);

        directionAttachment->setValueAsPartOfGesture (lookUp (parameters, ParameterIds::direction).convertFrom0to1 (n));
    }
    else if (isDraggingOutput)
    {
        const auto startGain = juce::Decibels::decibelsToGain (outputAtDragStart);
        // The drag is linear in gain, not in decibels: from 0 dB, 100 pixels down give a gain of
        // 0.5, about -6 dB. The limit of 1 keeps a drag from going above 0 dB, and a gain of 0
        // becomes outputMinDb.
        const auto gain = juce::jlimit (0.0f,
                                        1.0f,
                                        startGain - (float) event.getDistanceFromDragStartY() / pixelsPerFullGain);

        outputAttachment->setValueAsPartOfGesture (juce::Decibels::gainToDecibels (gain, Parameters::outputMinDb));
    }
}

void PolarSlider::mouseUp (const juce::MouseEvent&)
{
    if (isDraggingDirection)
    {
        isDraggingDirection = false;
        directionAttachment->endGesture();
    }

    if (isDraggingOutput)
    {
        isDraggingOutput = false;
        outputAttachment->endGesture();
    }

    repaint();
}

void PolarSlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    // JUCE reports the double-click after the second mouseUp, so a drag begun by the second press
    // is already over.
    if (handlePath.contains (event.getPosition().toFloat(), hitTolerance) && ! isDraggingDirection)
        snapToPattern();
}

//==============================================================================
void PolarSlider::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto v = getDirectionNormalised();
    const auto handleWidth = getHandleWidth();
    const auto pillWidth = getPillWidth();
    // Handle and pill each travel over the width they leave free, so both stay inside the
    // component but move at different rates. At a width of 400 and v = 0.25, the handle's centre
    // is at 108 and the pill's at 114.
    const auto handleX = getFreeTrackWidth() * v;
    const auto pillX = (width - pillWidth) * v;
    const auto handleCentre = handleX + handleWidth * 0.5f;
    // The ticks share the handle's travel, so at v = i / 8 the handle's centre lies on tick i:
    // tick 2 is at 2 * 46 + 16 = 108 in the same example.
    const auto tickSpacing = getFreeTrackWidth() / (float) (numPositions - 1);

    juce::Path track;
    track.addRoundedRectangle ((float) trackArea.getX() + 2.0f,
                               (float) trackArea.getY(),
                               (float) juce::jmax (0, trackArea.getWidth() - 4),
                               (float) trackArea.getHeight(),
                               (float) trackArea.getHeight() * 0.5f,
                               (float) trackArea.getHeight() * 0.5f);
    g.setColour (trackColour);
    g.fillPath (track);

    g.setColour (offWhite);

    for (float i = 0.0f; i < (float) numPositions; ++i)
        g.drawVerticalLine ((int) std::roundf (i * tickSpacing + handleWidth * 0.5f),
                            (float) trackArea.getY(),
                            (float) trackArea.getBottom());

    handlePath.clear();
    handlePath.addRoundedRectangle (handleX,
                                    (float) trackArea.getY(),
                                    handleWidth,
                                    (float) trackArea.getHeight(),
                                    (float) (trackArea.getHeight() / 2));
    g.setColour (isDraggingDirection ? handleDragColour : (isHovering ? handleHoverColour : handleColour));
    g.fillPath (handlePath);

    const auto outputHeight = (float) outputArea.getHeight();
    const juce::Rectangle<float> pillArea (pillX, (float) outputArea.getY(), pillWidth, outputHeight * 0.8f);

    pillPath.clear();
    pillPath.addRoundedRectangle (pillArea, (float) (outputArea.getHeight() / 2));
    // The tip points at the handle's centre, not the pill's. The base at 70 % overlaps the pill,
    // which ends at 80 %, and being in the same path the pointer can be grabbed too. The y values
    // count from 0, which holds because resized cuts this strip from the top.
    pillPath.addTriangle (handleCentre - 0.1f * pillWidth,
                          0.7f * outputHeight,
                          handleCentre + 0.1f * pillWidth,
                          0.7f * outputHeight,
                          handleCentre,
                          outputHeight);
    g.setColour (charcoal);
    g.fillPath (pillPath);

    // At outputMinDb or below, the text is "-INF dB"; zero comes with a plus sign, which is
    // removed next.
    auto text = juce::Decibels::toString (getOutputDecibels(), 1, Parameters::outputMinDb);

    if (text == "+0.0 dB")
        text = "0.0 dB";

    g.setFont (font);
    g.setColour (offWhite);
    g.drawText (text, pillArea, juce::Justification::centred, true);
}

void PolarSlider::resized()
{
    auto bounds = getLocalBounds();
    trackArea = bounds.removeFromBottom (stripHeight (getHeight(), trackHeightPercent));
    outputArea = bounds.removeFromTop (stripHeight (getHeight(), outputHeightPercent));
    font = font.withPointHeight ((float) outputArea.getHeight() * 0.3f);
}

//==============================================================================
float PolarSlider::getDirectionNormalised() const
{
    return lookUp (parameters, ParameterIds::direction).getValue();
}

float PolarSlider::getOutputDecibels() const
{
    auto& output = lookUp (parameters, ParameterIds::output);
    return output.convertFrom0to1 (output.getValue());
}

float PolarSlider::getHandleWidth() const
{
    return (float) getWidth() * handleWidthPercent / 100.0f;
}

float PolarSlider::getFreeTrackWidth() const
{
    // paint and mouseDrag must use the same travel, or the handle would drift away from the mouse
    // during a drag.
    return (float) getWidth() - getHandleWidth();
}

float PolarSlider::getPillWidth() const
{
    return (float) getWidth() * pillWidthPercent / 100.0f;
}
