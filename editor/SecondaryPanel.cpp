/*
 * Shows a level slider for each of two capsules and keeps the pair in step with the direction and
 * output parameters. The shared state is a pair of signed weights: a parameter change is converted
 * into weights and shown on the sliders, while a moved slider replaces one weight, from which a
 * new direction and output are worked out and sent. The applyingSliderChanges flag, set from the
 * start to the end of a slider drag, keeps the second path from triggering the first.
 */
#include "SecondaryPanel.h"

#include "Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
    // Halves go away from zero.
    int roundHalfAway (double value)
    {
        return (int) std::round (value);
    }

    /** The box from x = a to x = b over the rows of row. */
    juce::Rectangle<int> horizontalSpan (int a, int b, juce::Rectangle<int> row)
    {
        return { juce::jmin (a, b), row.getY(), juce::jmax (b - a, 0), row.getHeight() };
    }

    float currentValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        auto* parameter = parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // applySliderValue picks the weight to replace by comparing with these names; a name that
    // matches neither replaces none.
    const juce::String leftSliderName { "leftSlider" };
    const juce::String rightSliderName { "rightSlider" };
}

//==============================================================================
SecondaryPanel::SecondaryPanel (PluginProcessor& p)
    : processor (p)
{
    setOpaque (true);
    font = regularFont();
    startTimerHz (30);

    // A slider for an input the processor does not have is built without a meter.
    leftSlider = std::make_unique<VerticalMeterSlider> (1, processor.inputMeters[0]);
    leftSlider->sliderName = leftSliderName;
    leftSlider->addListener (this);
    addAndMakeVisible (*leftSlider);

    rightSlider = std::make_unique<VerticalMeterSlider> (2, processor.inputMeters[1]);
    rightSlider->sliderName = rightSliderName;
    rightSlider->addListener (this);
    addAndMakeVisible (*rightSlider);

    buttonPanel = std::make_unique<ButtonPanel> (processor);
    addAndMakeVisible (*buttonPanel);

    auto& parameters = processor.parameters;

    groupAttachment = std::make_unique<juce::ParameterAttachment> (
        *parameters.getParameter (ParameterIds::group),
        [this] (float value) { onGroupChanged (value); },
        nullptr);
    // The initial updates call into both sliders, so the sliders have to exist before this point.
    groupAttachment->sendInitialUpdate();

    directionAttachment = std::make_unique<juce::ParameterAttachment> (
        *parameters.getParameter (ParameterIds::direction),
        [this] (float value) { onDirectionOrOutputChanged (value); },
        nullptr);
    directionAttachment->sendInitialUpdate();

    outputAttachment = std::make_unique<juce::ParameterAttachment> (
        *parameters.getParameter (ParameterIds::output),
        [this] (float value) { onDirectionOrOutputChanged (value); },
        nullptr);
    outputAttachment->sendInitialUpdate();
}

SecondaryPanel::~SecondaryPanel()
{
    // The editor can close while a slider is held: end the host's gestures, which would
    // otherwise stay open for good.
    if (applyingSliderChanges)
        sliderDragEnded ({});
}

//==============================================================================
SecondaryPanel::Layout SecondaryPanel::layoutFor (int width, int height)
{
    Layout layout;
    layout.fontPointHeight = (float) height * 0.035f;

    const auto row = [height] (double fraction) { return roundHalfAway ((double) height * fraction); };

    // Each row is rounded on its own and cut from what is left, so the order of the calls is the
    // order on screen. The fractions add up to 0.99: at a height of 500, the button panel ends at
    // 495.
    auto bounds = juce::Rectangle<int> (width, height);
    layout.inputsLabel = bounds.removeFromTop (row (0.1));
    layout.sliderRow = bounds.removeFromTop (row (0.5));
    bounds.removeFromTop (row (0.01));
    layout.channelLabel = bounds.removeFromTop (row (0.05));
    layout.frontBackLabel = bounds.removeFromTop (row (0.03));
    bounds.removeFromTop (row (0.06));
    layout.patternSyncLabel = bounds.removeFromTop (row (0.08));
    layout.buttonPanel = bounds.removeFromTop (row (0.16));

    auto rightHalf = layout.sliderRow;
    // This also shrinks rightHalf to the remainder, so at an odd width the spare pixel goes to the
    // right. The margins mirror each other: at a width of 300 the sliders cover x = 30 to 135 and
    // 165 to 270.
    auto leftHalf = rightHalf.removeFromLeft (width / 2);

    const auto outer = roundHalfAway ((double) width * 0.1);
    const auto inner = roundHalfAway ((double) width * 0.05);

    leftHalf.removeFromLeft (outer);
    leftHalf.removeFromRight (inner);
    rightHalf.removeFromLeft (inner);
    rightHalf.removeFromRight (outer);
    layout.leftSlider = leftHalf;
    layout.rightSlider = rightHalf;

    const auto x = [width] (double fraction) { return roundHalfAway ((double) width * fraction); };

    layout.one = horizontalSpan (x (0.315), x (0.5), layout.channelLabel);
    layout.two = horizontalSpan (x (0.5), x (0.695), layout.channelLabel);
    layout.front = horizontalSpan (x (0.3), x (0.5), layout.frontBackLabel);
    layout.back = horizontalSpan (x (0.5), x (0.7), layout.frontBackLabel);

    return layout;
}

void SecondaryPanel::paint (juce::Graphics& g)
{
    g.fillAll (charcoal);

    // Only the small labels take their boxes from here; the others use the areas stored by
    // resized. The two agree because layoutFor depends on the size alone.
    const auto layout = layoutFor (getWidth(), getHeight());
    const auto smallFont = font.withHeight (font.getHeight() * 0.8f);

    g.setColour (juce::Colours::aliceblue);

    g.setFont (font);
    g.drawText ("Inputs", inputsLabelArea, juce::Justification::centred, true);
    g.drawText ("1", layout.one, juce::Justification::centred, true);
    g.drawText ("2", layout.two, juce::Justification::centred, true);

    g.setFont (smallFont);
    g.drawText ("front", layout.front, juce::Justification::centred, true);
    g.drawText ("back", layout.back, juce::Justification::centred, true);

    g.setFont (font);
    g.drawText ("Pattern Sync", patternSyncLabelArea, juce::Justification::centred, true);
}

void SecondaryPanel::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight());

    font = font.withPointHeight (layout.fontPointHeight);

    inputsLabelArea = layout.inputsLabel;
    sliderArea = layout.sliderRow.withTrimmedLeft (juce::jmin (getWidth() / 2, layout.sliderRow.getWidth()));
    leftSliderArea = layout.leftSlider;
    rightSliderArea = layout.rightSlider;
    channelLabelArea = layout.channelLabel;
    frontBackLabelArea = layout.frontBackLabel;
    patternSyncLabelArea = layout.patternSyncLabel;
    buttonPanelArea = layout.buttonPanel;

    leftSlider->setBounds (leftSliderArea);
    rightSlider->setBounds (rightSliderArea);
    buttonPanel->setBounds (buttonPanelArea);
}

//==============================================================================
SecondaryPanel::Weights SecondaryPanel::weightsForParameters (float direction, float outputDecibels)
{
    // The capsule in front gets the full gain; the other goes from +gain at direction 0 through 0
    // at 0.5 to -gain at 1. Direction 0.75 at 0 dB gives left 1 and right -0.5, which
    // applySliderValue would turn back into (1 + 0.5) * 0.5 = 0.75.
    const auto gain = juce::Decibels::decibelsToGain (outputDecibels);

    if (direction > 0.0f)
        return { gain, (1.0f - 2.0f * direction) * gain };

    return { (2.0f * direction + 1.0f) * gain, gain };
}

SecondaryPanel::SliderChange SecondaryPanel::applySliderValue (Weights current, float gain, bool inverted, const juce::String& name)
{
    // The inverted flags are filled in only where a rule below flips a sign; an empty one tells
    // sliderValueChanged to leave that slider alone. The gain is a magnitude, and its sign comes
    // from inverted.
    SliderChange change;
    auto& left = change.weights.left;
    auto& right = change.weights.right;
    left = current.left;
    right = current.right;

    const auto value = inverted ? -gain : gain;

    // An inverted capsule takes the sign away from the other one: at most one weight is
    // negative. The comparisons are strict, so -0 counts as not negative.
    if (name == leftSliderName)
    {
        left = value;

        if (inverted && right < 0.0f)
        {
            right = -right;
            change.rightInverted = false;
        }
    }
    else if (name == rightSliderName)
    {
        right = value;

        if (inverted && left < 0.0f)
        {
            left = -left;
            change.leftInverted = false;
        }
    }

    // The negative weight is never the larger one: flipping both signs gives the same
    // pattern with the other capsule in front.
    if (std::abs (right) > std::abs (left) && right < 0.0f)
    {
        // With left at 0.4 and the right slider inverted at 0.8, right is -0.8, so the pair
        // becomes -0.4 and 0.8. The slider just moved loses its inversion and the other one takes
        // it over.
        left = -left;
        right = -right;
        change.leftInverted = true;
        change.rightInverted = false;
    }

    if (std::abs (left) > std::abs (right) && left < 0.0f)
    {
        // From left 1 and right -0.5, inverting the left slider at 0.8 first gives -0.8 and 0.5,
        // then 0.8 and -0.5 here, so rightInverted goes from false back to true. Equal magnitudes
        // fail both strict tests and keep their signs.
        left = -left;
        right = -right;
        change.leftInverted = false;
        change.rightInverted = true;
    }

    const auto larger = juce::jmax (std::abs (left), std::abs (right));
    change.outputDecibels = juce::Decibels::gainToDecibels (larger, Parameters::outputMinDb);

    // With both weights at 0 there is no ratio, so the direction stays unset and the parameter
    // keeps its value. Otherwise 0.8 and -0.5 give (1 + 0.625) * 0.5 = 0.8125.
    if (larger > 0.0f)
        change.direction = (left / larger - right / larger) * 0.5f;

    return change;
}

//==============================================================================
void SecondaryPanel::sliderValueChanged (float gain, bool inverted, juce::String name)
{
    const auto change = applySliderValue ({ leftWeight, rightWeight }, gain, inverted, name);

    leftWeight = change.weights.left;
    rightWeight = change.weights.right;

    if (change.leftInverted.has_value())
        leftSlider->setGain (std::abs (leftWeight), *change.leftInverted);

    if (change.rightInverted.has_value())
        rightSlider->setGain (std::abs (rightWeight), *change.rightInverted);

    // Both values are sent inside the gestures opened by sliderDragStarted, so this method has to
    // run between a drag's start and its end.
    outputAttachment->setValueAsPartOfGesture (change.outputDecibels);

    if (change.direction.has_value())
        directionAttachment->setValueAsPartOfGesture (*change.direction);
}

void SecondaryPanel::sliderDragStarted (juce::String)
{
    // Without the flag, sending the output would recompute both weights from the new output and
    // the old direction, overwriting what the slider just set. Both gestures are opened because
    // moving one slider can change both parameters.
    applyingSliderChanges = true;
    directionAttachment->beginGesture();
    outputAttachment->beginGesture();
}

void SecondaryPanel::sliderDragEnded (juce::String)
{
    directionAttachment->endGesture();
    outputAttachment->endGesture();
    // The weights are not recomputed here: those of the last slider change stay until direction or
    // output changes again.
    applyingSliderChanges = false;
}

//==============================================================================
void SecondaryPanel::timerCallback()
{
    // Only the sliders: each repaint also draws its input's meter afresh.
    leftSlider->repaint();
    rightSlider->repaint();
}

//==============================================================================
void SecondaryPanel::onGroupChanged (float)
{
    updateGroupColours();
}

void SecondaryPanel::onDirectionOrOutputChanged (float)
{
    if (! applyingSliderChanges)
        updateInputWeights();
}

void SecondaryPanel::updateInputWeights()
{
    // Each weight can depend on both parameters, so both are read whichever one changed. The
    // sliders take magnitude and sign apart: direction -0.75 at 0 dB gives left -0.5, passed on as
    // 0.5 and inverted, and right 1.
    const auto weights = weightsForParameters (currentValue (processor.parameters, ParameterIds::direction),
                                               currentValue (processor.parameters, ParameterIds::output));
    leftWeight = weights.left;
    rightWeight = weights.right;

    leftSlider->setGain (std::abs (leftWeight), leftWeight < 0.0f);
    rightSlider->setGain (std::abs (rightWeight), rightWeight < 0.0f);
}

void SecondaryPanel::updateGroupColours()
{
    const auto index = juce::roundToInt (currentValue (processor.parameters, ParameterIds::group));

    // For an index outside the table, the sliders keep the colours they have.
    if (! juce::isPositiveAndBelow (index, numGroupColours))
        return;

    const auto colour = groupColours[(size_t) index];

    leftSlider->setColours (colour, colour.brighter (0.1f), colour.brighter (0.3f));
    rightSlider->setColours (colour, colour.brighter (0.1f), colour.brighter (0.3f));
}
