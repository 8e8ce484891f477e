/*
 * Draws a vertical gain slider over a level meter and turns mouse actions into listener calls. The
 * layout fixes the meter strip, and each paint derives from it the handle and readout outlines,
 * which the mouse handlers then use for hit testing, so what can be grabbed is what was last
 * painted. Mouse handlers change the gain or the sign, tell the listeners and ask for a repaint.
 * Painting also advances the meter's timing, so without repaints an idle meter does not fall.
 */
#include "VerticalMeterSlider.h"

#include "Palette.h"
#include "processor/InputMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>

namespace
{
    // Relaxed order keeps each single load or store whole but orders nothing between the meter's
    // fields, so no field may serve as a signal that another has been written.
    constexpr auto relaxed = std::memory_order_relaxed;

    // Halves go away from zero.
    int roundHalfAway (float value)
    {
        return (int) std::round (value);
    }

    // Truncates towards zero, stopping at the 32-bit limits.
    int32_t saturatingTruncate (float value)
    {
        // The limit as a float is 2^31, one above the largest int32_t, so >= catches each value
        // from there up, whose cast would be undefined. At 48000 Hz a gap of 50000 s gives 2.4e9
        // samples and stops here.
        if (value >= (float) std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();

        if (value <= (float) std::numeric_limits<int32_t>::min())
            return std::numeric_limits<int32_t>::min();

        return (int32_t) value;
    }

    // The -50..0 dB scale of the meter, with gainToDecibels' floor of -100 dB.
    float meterDecibels (float level)
    {
        // The clamp makes a level above 1 read 0 dB, the top of the scale. A level of 0.1 gives
        // -20 dB; 0 gives -100 dB, far enough below the scale to leave the bar empty.
        return juce::Decibels::gainToDecibels (juce::jlimit (0.0f, 1.0f, level));
    }

    bool modifierInverts()
    {
        const auto mods = juce::ModifierKeys::currentModifiers;
        return mods.isCtrlDown() || mods.isAltDown() || mods.isShiftDown();
    }
}

//==============================================================================
void VerticalMeterSlider::Listener::sliderValueChanged (float, bool, juce::String) {}
// SecondaryPanel leaves this one empty: mouseDrag follows it with sliderValueChanged, which
// carries the inverted state as well.
void VerticalMeterSlider::Listener::sliderDragged (float, juce::String) {}
void VerticalMeterSlider::Listener::sliderDragStarted (juce::String) {}
void VerticalMeterSlider::Listener::sliderDragEnded (juce::String) {}

//==============================================================================
VerticalMeterSlider::VerticalMeterSlider (int indexToUse, InputMeter* meterToShow)
    : index (indexToUse)
    , meter (meterToShow)
    , font (regularFont())
{
    if (meter != nullptr)
    {
        // Clears a peak left from earlier metering, which the first paint would otherwise show.
        // maxPeak is not touched here, so its marker can still show an older maximum.
        meter->peak.store (0.0f, relaxed);
        meter->enabled.store (true, relaxed);
    }
}

VerticalMeterSlider::~VerticalMeterSlider()
{
    // The meter must outlive the slider. Two sliders must not share one meter, since the first to
    // go would switch it off for the other.
    if (meter != nullptr)
        meter->enabled.store (false, relaxed);
}

void VerticalMeterSlider::addListener (Listener* listener)
{
    // The class offers no way to remove a listener, so one that is added must live for as long as
    // the slider can call it.
    if (listener != nullptr)
        listeners.add (listener);
}

void VerticalMeterSlider::setGain (float newGain, bool newInverted)
{
    // A drag in progress keeps its own starting gain, so a gain set here meanwhile is replaced by
    // the next mouse movement that yields a different one.
    if (newGain == gain && newInverted == inverted)
        return;

    inverted = newInverted;
    gain = newGain;
    repaint();
}

void VerticalMeterSlider::setColours (juce::Colour normal, juce::Colour hover, juce::Colour drag)
{
    normalColour = normal;
    hoverColour = hover;
    dragColour = drag;
    repaint();
}

void VerticalMeterSlider::notifyListeners (bool newInverted)
{
    // Passes the argument, not the member, as the inverted state: callers update the member first
    // so that both agree.
    listeners.call ([this, newInverted] (Listener& l) { l.sliderValueChanged (gain, newInverted, sliderName); });
}

juce::uint32 VerticalMeterSlider::getMillisecondCounter() const
{
    return juce::Time::getMillisecondCounter();
}

juce::String VerticalMeterSlider::readoutTextFor (float gainToShow)
{
    // A gain of 0.5 gives "-6.0 dB"; 0.003 is about -50.5 dB and gives "-INF dB".
    const auto text = juce::Decibels::toString (juce::Decibels::gainToDecibels (gainToShow), 1, -50.0f);
    return text == "+0.0 dB" ? juce::String ("0.0 dB") : text;
}

//==============================================================================
bool VerticalMeterSlider::isOnHandle (juce::Point<float> point) const
{
    // The 1.0 is the tolerance for flattening the curves, not a margin around the handle. Before
    // the first paint the path is empty and nothing can be hit.
    return handlePath.contains (point, 1.0f);
}

bool VerticalMeterSlider::isOnReadout (juce::Point<float> point) const
{
    return readoutPath.contains (point, 1.0f);
}

void VerticalMeterSlider::mouseMove (const juce::MouseEvent& event)
{
    const auto onHandle = isOnHandle (event.getPosition().toFloat());

    if (onHandle != hovering)
    {
        hovering = onHandle;
        repaint();
    }
}

void VerticalMeterSlider::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    repaint();
}

void VerticalMeterSlider::mouseDown (const juce::MouseEvent& event)
{
    const auto point = event.getPosition().toFloat();

    // A press on the bare track is ignored, so the gain never jumps to the mouse position.
    if (! isOnHandle (point) && ! isOnReadout (point))
        return;

    // Goes out before anything changes, so that a sign change made by this press already falls
    // inside the gesture.
    listeners.call ([this] (Listener& l) { l.sliderDragStarted (sliderName); });
    dragStartGain = gain;
    dragging = true;

    if (modifierInverts())
    {
        inverted = ! inverted;
        notifyListeners (inverted);
    }

    repaint();
}

void VerticalMeterSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (! dragging)
        return;

    // The handle's whole travel spans the whole gain range; upwards raises the gain.
    const auto dy = (float) event.getOffsetFromDragStart().y;
    // With a strip 200 high the handle is 24 and the travel 176, so 44 pixels upwards (dy = -44)
    // add 0.25 to the starting gain.
    const auto travel = (float) meterArea.getHeight() - handlePath.getBounds().getHeight();
    // Working from the start of the drag, not from the last event, avoids adding up rounding
    // errors. After an overshoot the mouse must come back the same distance before the gain moves
    // again.
    const auto newGain = juce::jlimit (0.0f, 1.0f, dragStartGain + -dy / travel);

    if (newGain != gain)
    {
        gain = newGain;
        listeners.call ([this] (Listener& l) { l.sliderDragged (gain, sliderName); });
        // Reads the members again at the time of the call, so a change made by a listener in
        // sliderDragged is what gets reported.
        listeners.call ([this] (Listener& l) { l.sliderValueChanged (gain, inverted, sliderName); });
    }

    repaint();
}

void VerticalMeterSlider::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    listeners.call ([this] (Listener& l) { l.sliderDragEnded (sliderName); });
    dragging = false;
}

void VerticalMeterSlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    // With Ctrl held, the two presses have each toggled the sign in mouseDown already, and no
    // third toggle is added.
    if (juce::ModifierKeys::currentModifiers.isCtrlDown() || ! isOnHandle (event.getPosition().toFloat()))
        return;

    // JUCE calls mouseDoubleClick after the second mouseUp, when that press's gesture has ended,
    // so the toggle needs a gesture of its own.
    listeners.call ([this] (Listener& l) { l.sliderDragStarted (sliderName); });
    inverted = ! inverted;
    notifyListeners (inverted);
    listeners.call ([this] (Listener& l) { l.sliderDragEnded (sliderName); });
    repaint();
}

//==============================================================================
float VerticalMeterSlider::updateMeter()
{
    // The audio side subtracts each processed block from the samples added here; a count of
    // two blocks means that no audio has come since.
    const auto now = getMillisecondCounter();
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms.
    const auto elapsedMs = (int32_t) (now - meter->lastPaintTimeMs.load (relaxed));
    const auto seconds = (float) elapsedMs / 1000.0f;

    meter->addSamplesSinceAudio (saturatingTruncate ((float) meter->sampleRate.load (relaxed) * seconds));
    meter->lastPaintTimeMs.store (now, relaxed);

    // Doubled in 64 bits so that a huge block size cannot overflow, then capped to fit the 32-bit
    // counter.
    const auto stoppedCount = juce::jmin ((int64_t) 2 * meter->blockSize.load (relaxed),
                                          (int64_t) std::numeric_limits<int32_t>::max());

    if (meter->samplesSinceAudio.load (relaxed) >= stoppedCount)
    {
        // Holding the count at the limit stops it from growing while idle, and lets the first
        // block to arrive bring it below again: with blocks of 512, from 1024 to 512.
        meter->samplesSinceAudio.store ((int32_t) stoppedCount, relaxed);
        meter->resetRequested.store (true, relaxed);

        // At 40 dB per second, 0.5 s gives -20 dB, a factor of 0.1. A drop of 100 dB or more gives
        // a factor of 0.
        const auto factor = juce::Decibels::decibelsToGain (-meter->decayDbPerSecond.load (relaxed) * seconds);
        meter->peak.store (meter->peak.load (relaxed) * factor, relaxed);
    }

    return juce::jlimit (0.0f, 1.0f, meter->peak.load (relaxed));
}

void VerticalMeterSlider::paint (juce::Graphics& g)
{
    const auto h = (float) meterArea.getHeight();
    const juce::Rectangle<float> track ((float) meterArea.getX(),
                                        (float) meterArea.getY() + 1.0f,
                                        (float) juce::jmax (0, meterArea.getWidth()),
                                        juce::jmax (0.0f, h - 2.0f));
    const auto trackCorner = (float) meterArea.getWidth() * 0.5f;

    g.setColour (paleGrey);
    g.fillRoundedRectangle (track, trackCorner);

    if (meter != nullptr)
    {
        const auto level = updateMeter();

        // The bar and the marker are the track filled again under a reduced clip.
        const auto barTop = juce::roundToInt (h + (0.0f - h) * (meterDecibels (level) + 50.0f) / 50.0f);

        // Set before saveState, so it survives restoreState and colours the marker too.
        g.setColour (midGrey.brighter (0.7f));
        g.saveState();
        g.reduceClipRegion (meterArea.getX(), barTop, meterArea.getWidth(), juce::jmax (0, meterArea.getBottom() - barTop));
        g.fillRoundedRectangle (track, trackCorner);
        g.restoreState();

        const auto maxDb = meterDecibels (meter->maxPeak.load (relaxed));
        // The marker is 1.5% of the height and stays inside the strip over the whole scale: at a
        // height of 200 it spans 0 to 3 at 0 dB and 197 to 200 at -50 dB. Lower maxima fall below
        // the strip and vanish.
        const auto markerTop = juce::roundToInt (0.985f * h + (0.0f - 0.985f * h) * (maxDb + 50.0f) / 50.0f);
        const auto markerBottom = juce::roundToInt (h + (0.015f * h - h) * (maxDb + 50.0f) / 50.0f);

        g.saveState();
        g.reduceClipRegion (meterArea.getX(),
                            juce::jmin (markerTop, markerBottom),
                            meterArea.getWidth(),
                            juce::jmax (0, markerBottom - markerTop));
        g.fillRoundedRectangle (track, trackCorner);
        g.restoreState();
    }

    const auto meterHeight = meterArea.getHeight();
    const auto handleHeight = juce::jmin (meterHeight, roundHalfAway (h * handleHeightPercent / 100.0f));
    // The top edge moves against the gain: with 176 pixels of travel it lies at 0 for gain 1, 88
    // for 0.5 and 176 for 0.
    const juce::Rectangle<int> handle (meterArea.getX(),
                                       meterArea.getY() + roundHalfAway ((float) (meterHeight - handleHeight) * (1.0f - gain)),
                                       meterArea.getWidth(),
                                       handleHeight);
    const auto handleCorner = (float) handle.getWidth() * 0.5f;

    handlePath.clear();
    handlePath.addRoundedRectangle (handle, handleCorner, handleCorner);

    if (inverted)
        g.setColour (dragging ? midGrey.brighter (0.3f) : hovering ? midGrey.brighter (0.1f)
                                                                   : midGrey);
    else
        g.setColour (dragging ? dragColour : hovering ? hoverColour
                                                      : normalColour);

    g.fillPath (handlePath);

    g.setFont (font);
    g.setColour (inverted ? graphite : paleGrey);
    g.drawText (inverted ? "-" : "+", handle, juce::Justification::centred, true);

    readoutPath.clear();

    // The readout path has just been cleared, so for such an index no readout can be grabbed
    // either.
    if (index < 0 || index > 2)
        return;

    const auto w = getWidth();
    const auto readoutWidth = juce::jmin (roundHalfAway ((float) w * readoutWidthPercent / 100.0f), w);
    const auto readoutX = index == 1 ? 0 : index == 2 ? w - readoutWidth
                                                      : 0;
    const juce::Rectangle<int> readout (readoutX, handle.getY(), index == 0 ? 0 : readoutWidth, handle.getHeight());
    const auto readoutCorner = (float) readout.getHeight() * 0.5f;

    readoutPath.addRoundedRectangle (readout, readoutCorner, readoutCorner);
    g.setColour (paleGrey);
    g.fillPath (readoutPath);

    g.setColour (graphite);
    g.drawText (readoutTextFor (gain), readout, juce::Justification::centred, true);
}

void VerticalMeterSlider::resized()
{
    const auto bounds = getLocalBounds();
    const auto w = bounds.getWidth();
    // At a width of 200 the strip is 50 wide: index 1 puts it at 150 to 200 with the readout at 0
    // to 120, index 2 at 0 to 50 with the readout at 80 to 200.
    const auto stripWidth = juce::jmin (roundHalfAway ((float) w * meterWidthPercent / 100.0f), w);

    if (index == 0)
        meterArea = bounds;
    else if (index == 1)
        meterArea = bounds.withLeft (bounds.getRight() - stripWidth);
    else if (index == 2)
        meterArea = bounds.withWidth (stripWidth);

    font = font.withPointHeight ((float) getHeight() * 0.045f);
}
