/*
 * Tests one capsule slider through its painted pixels, its handle and readout paths and the order
 * of its listener calls. Painting does more than draw here: it makes the paths that mouse events
 * are tested against and does the meter's bookkeeping from the elapsed time, so the tests paint
 * after setting a gain and before pressing. A clock set by the test makes that elapsed time exact.
 * Most cases share a helper that joins a prepared meter, a slider and a recording listener. The
 * last test paints two sliders on one thread while another thread runs audio blocks through the
 * same meters.
 */
#include <gtest/gtest.h>

#include "editor/Palette.h"
#include "editor/VerticalMeterSlider.h"
#include "helpers/ColourDescription.h"
#include "helpers/MouseEvents.h"
#include "processor/InputMeter.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    const juce::Colour trackColour (232, 232, 232);
    const juce::Colour barColour (195, 195, 195);
    // The three handle colours use one channel each, so a pixel tells at once which state was
    // drawn.
    const juce::Colour normalHandle (200, 0, 0);
    const juce::Colour hoverHandle (0, 200, 0);
    const juce::Colour dragHandle (0, 0, 200);

    /** A slider whose meter bookkeeping reads a clock that the test sets. */
    class ClockedSlider : public VerticalMeterSlider
    {
    public:
        using VerticalMeterSlider::VerticalMeterSlider;

        // Time stands still until a test moves this value, so repeated paints see no time pass and
        // leave the meter's peak as it was set.
        juce::uint32 clock = 100000;

    protected:
        juce::uint32 getMillisecondCounter() const override { return clock; }
    };

    /** Writes every listener call into one log, tagged with the listener's name. */
    class RecordingListener : public VerticalMeterSlider::Listener
    {
    public:
        // The log is held by reference, so it must outlive the listener. Two listeners can share
        // one log, which is how the calling order between them is tested.
        RecordingListener (std::vector<std::string>& logToUse, std::string tagToUse = {})
            : log (logToUse)
            , tag (std::move (tagToUse))
        {
        }

        void sliderValueChanged (float gain, bool inverted, juce::String name) override
        {
            // Three decimals make the entries exact strings: a gain of 0.75 that is inverted reads
            // "changed 0.750 inverted leftSlider".
            add ("changed " + juce::String (gain, 3).toStdString() + (inverted ? " inverted " : " ") + name.toStdString());
        }

        void sliderDragged (float gain, juce::String name) override
        {
            // This callback carries no inverted flag, so a drag of an inverted slider still logs a
            // plain "dragged" entry.
            add ("dragged " + juce::String (gain, 3).toStdString() + " " + name.toStdString());
        }

        void sliderDragStarted (juce::String name) override { add ("started " + name.toStdString()); }
        void sliderDragEnded (juce::String name) override { add ("ended " + name.toStdString()); }

    private:
        void add (const std::string& entry) { log.push_back (tag.empty() ? entry : tag + ": " + entry); }

        std::vector<std::string>& log;
        std::string tag;
    };

    juce::Image snapshot (juce::Component& component)
    {
        // At scale 1 a pixel of the image has the same coordinates as the component.
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    using TestHelpers::describe;
    using TestHelpers::mouseEventAt;

    /** The sidebar's left slider at a panel height of 400, on a prepared meter, painted once
        so that its handle and readout can be hit. */
    struct WorkedSlider
    {
        explicit WorkedSlider (int index = 1)
            : slider (index, &meter)
        {
            // The rate and block size fix the numbers of the bookkeeping tests: 33 ms are 1584
            // samples and two blocks are 1024.
            meter.prepare (48000.0, 512);
            // With equal times the first paint sees 0 ms elapsed and adds no samples.
            meter.lastPaintTimeMs = slider.clock;
            slider.sliderName = "leftSlider";
            slider.setColours (normalHandle, hoverHandle, dragHandle);
            slider.setBounds (0, 0, 77, 200);
            // The listener is declared after the slider but is already built here, because the
            // constructor body runs after all the members exist.
            slider.addListener (&listener);
            paint();
        }

        juce::Image paint() { return snapshot (slider); }

        // This reads the path left by the last paint, so after setGain a paint is needed before
        // the centre is right.
        juce::Point<float> handleCentre() const { return slider.getHandlePath().getBounds().getCentre(); }

        void press (juce::Point<float> at)
        {
            // The press position is kept because the later drag and release events must carry it
            // as their mouse-down position.
            downPosition = at;
            slider.mouseDown (mouseEventAt (slider, at, at));
        }

        void dragTo (juce::Point<float> at) { slider.mouseDrag (mouseEventAt (slider, at, downPosition)); }
        // The release happens at the press position, not where the drag ended. The expected logs
        // show that this changes no gain: the value of the last drag stays.
        void release() { slider.mouseUp (mouseEventAt (slider, downPosition, downPosition)); }

        InputMeter meter;
        ClockedSlider slider;
        std::vector<std::string> log;
        RecordingListener listener { log };
        juce::Point<float> downPosition;
    };

    // The meter strip's centre column of the worked slider, away from the handle at gain 0.
    constexpr int stripColumn = 67;
    // Row 0 is outside the track and row 1 belongs to its rounded tip, so full colour is expected
    // from row 2 on.
    constexpr int firstFullTrackRow = 2;
    // The strip is 200 px high and the handle 24, so at gain 0 the handle covers rows 176 to 199
    // and leaves those above it for bar and marker checks.
    constexpr int handleTopAtGainZero = 176;

    class MeterSlider : public ::testing::Test
    {
    protected:
        // The current modifiers are global to JUCE. Left set, a Shift from one test would invert
        // sliders in the next.
        void TearDown() override { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
    };
}

//==============================================================================
TEST_F (MeterSlider, LayoutByIndexOfTheWorkedSlider)
{
    struct LayoutCase
    {
        int index;
        juce::Rectangle<int> meterArea;
        float readoutLeft;
        float readoutRight;
    };

    // Index 1 puts the strip on the right and the readout on the left, and index 2 mirrors that,
    // with 12 px between them: 46 to 58 and 19 to 31. Index 0 gives the strip the full width and
    // has no readout.
    const LayoutCase cases[] = {
        { 1, { 58, 0, 19, 200 }, 0.0f, 46.0f },
        { 2, { 0, 0, 19, 200 }, 31.0f, 77.0f },
        { 0, { 0, 0, 77, 200 }, 0.0f, 0.0f },
        { 3, {}, 0.0f, 0.0f }, // no strip and no readout
    };

    for (const auto& c : cases)
    {
        WorkedSlider worked (c.index);
        auto& slider = worked.slider;
        SCOPED_TRACE ("index " + std::to_string (c.index));

        EXPECT_EQ (slider.getMeterArea(), c.meterArea);
        EXPECT_FLOAT_EQ (slider.getFont().getHeightInPoints(), 9.0f);

        // An empty path has empty bounds, so a missing readout reads as 0 on both sides.
        const auto readout = slider.getReadoutPath().getBounds();
        EXPECT_FLOAT_EQ (readout.getX(), c.readoutLeft);
        EXPECT_FLOAT_EQ (readout.getRight(), c.readoutRight);

        const auto handle = slider.getHandlePath().getBounds();
        EXPECT_FLOAT_EQ (handle.getX(), (float) c.meterArea.getX());
        EXPECT_FLOAT_EQ (handle.getWidth(), (float) c.meterArea.getWidth());
    }
}

TEST_F (MeterSlider, TrackIsTheStripLessOnePixelTopAndBottomWithRoundEnds)
{
    WorkedSlider worked;
    worked.slider.setGain (0.5f, false); // handle and readout in the middle, rows 88 to 111
    const auto image = worked.paint();

    // The slider leaves pixels outside its shapes transparent, so an alpha of 0 means that nothing
    // was drawn there.
    EXPECT_EQ (image.getPixelAt (stripColumn, 0).getAlpha(), 0) << "the track must leave the top row free";
    // The round end may cover this row partly, so the test asks for some paint and not for the
    // full track colour.
    EXPECT_GT (image.getPixelAt (stripColumn, 1).getAlpha(), 0) << "the track must start at y 1";
    EXPECT_GT (image.getPixelAt (stripColumn, 198).getAlpha(), 0) << "the track must end at y 199";
    EXPECT_EQ (image.getPixelAt (stripColumn, 199).getAlpha(), 0) << "the track must leave the bottom row free";
    EXPECT_EQ (image.getPixelAt (59, 50), trackColour) << describe (image.getPixelAt (59, 50));
    EXPECT_EQ (image.getPixelAt (75, 150), trackColour) << describe (image.getPixelAt (75, 150));
    EXPECT_EQ (image.getPixelAt (57, 50).getAlpha(), 0) << "the track must stay inside the strip";
    EXPECT_EQ (image.getPixelAt (58, 2).getAlpha(), 0) << "the corner of the strip lies outside the round end";
    EXPECT_EQ (image.getPixelAt (76, 197).getAlpha(), 0) << "the corner of the strip lies outside the round end";
    EXPECT_EQ (image.getPixelAt (stripColumn, 2), trackColour);
}

TEST_F (MeterSlider, HandleAndReadoutFollowTheGain)
{
    struct GainCase
    {
        float gain;
        float handleTop;
        const char* readout;
    };

    // The handle's top is (1 - gain) * 176, the travel left by a 24 px handle in 200 px: 0.75
    // gives 44. The text is 20 * log10 (gain), so 0.75 reads -2.5 dB.
    const GainCase cases[] = {
        { 1.0f, 0.0f, "0.0 dB" },
        { 0.75f, 44.0f, "-2.5 dB" },
        { 0.5f, 88.0f, "-6.0 dB" },
        { 0.25f, 132.0f, "-12.0 dB" },
        { 0.0f, 176.0f, "-INF dB" },
    };

    WorkedSlider worked;

    for (const auto& c : cases)
    {
        worked.slider.setGain (c.gain, false);
        // The paths are made by the paint, so without it the bounds below would belong to the
        // previous gain.
        worked.paint();

        const auto handle = worked.slider.getHandlePath().getBounds();
        const auto readout = worked.slider.getReadoutPath().getBounds();
        EXPECT_FLOAT_EQ (handle.getY(), c.handleTop) << "handle at gain " << c.gain;
        EXPECT_FLOAT_EQ (handle.getHeight(), 24.0f);
        EXPECT_FLOAT_EQ (readout.getY(), c.handleTop) << "the readout must move with the handle";
        EXPECT_FLOAT_EQ (readout.getHeight(), 24.0f);
        EXPECT_EQ (VerticalMeterSlider::readoutTextFor (c.gain), juce::String (c.readout));
    }

    // 0.00316 is about -50.006 dB, just under the limit, while 0.004 is about -47.96 dB and still
    // reads as a number.
    EXPECT_EQ (VerticalMeterSlider::readoutTextFor (0.00316f), juce::String ("-INF dB")) << "-50 dB and below reads -INF";
    EXPECT_EQ (VerticalMeterSlider::readoutTextFor (0.004f), juce::String ("-48.0 dB"));
}

TEST_F (MeterSlider, BarShowsThePeakOnTheFiftyDecibelScale)
{
    struct BarCase
    {
        float peak;
        int barTop; // 200 and more: no bar
    };

    // The bar's top is 200 * -dB / 50, held within the strip: 0.5 is -6.02 dB and gives row 24,
    // and 0.1 is -20 dB and gives row 80. A peak of 3 is above 0 dB and stops at the top.
    const BarCase cases[] = {
        { 1.0f, 0 },
        { 3.0f, 0 },
        { 0.5f, 24 },
        { 0.1f, 80 },
        { 0.01f, 160 },
        { 0.00316f, 200 },
        { 0.0f, 200 },
    };

    WorkedSlider worked;
    // Gain 0 moves the handle to the bottom, out of the rows that are scanned.
    worked.slider.setGain (0.0f, false);

    for (const auto& c : cases)
    {
        worked.meter.peak = c.peak;
        // A maximum of 0 draws no marker, which would otherwise show in the bar's colour and spoil
        // the comparison.
        worked.meter.maxPeak = 0.0f;
        const auto image = worked.paint();

        for (int y = firstFullTrackRow; y < handleTopAtGainZero; ++y)
        {
            const auto expected = y >= c.barTop ? barColour : trackColour;
            // The ASSERT stops at the first wrong row; a bar that is off by several rows would
            // otherwise report them one by one.
            ASSERT_EQ (image.getPixelAt (stripColumn, y), expected)
                << "peak " << c.peak << ", row " << y << " is " << describe (image.getPixelAt (stripColumn, y));
        }
    }
}

TEST_F (MeterSlider, MarkerBandShowsTheOneSecondMaximum)
{
    struct MarkerCase
    {
        float maxPeak;
        int top;
        int bottom;
    };

    // The band is 3 rows high and bottom is the first row below it. At 1.0 and above it sits
    // against the top edge and keeps its full height.
    const MarkerCase cases[] = {
        { 0.5f, 24, 27 },
        { 0.1f, 79, 82 },
        { 1.0f, 0, 3 },
        { 2.0f, 0, 3 },
    };

    WorkedSlider worked;
    worked.slider.setGain (0.0f, false);

    for (const auto& c : cases)
    {
        // With no peak there is no bar, so pixels in the bar's colour can come from the marker
        // alone.
        worked.meter.peak = 0.0f;
        worked.meter.maxPeak = c.maxPeak;
        const auto image = worked.paint();

        for (int y = firstFullTrackRow; y < handleTopAtGainZero; ++y)
        {
            const auto expected = y >= c.top && y < c.bottom ? barColour : trackColour;
            ASSERT_EQ (image.getPixelAt (stripColumn, y), expected)
                << "maximum " << c.maxPeak << ", row " << y << " is " << describe (image.getPixelAt (stripColumn, y));
        }
    }
}

TEST_F (MeterSlider, HandleColourFollowsInvertedDraggingAndHovering)
{
    struct ColourCase
    {
        bool inverted;
        bool dragging;
        bool hovering;
        juce::Colour expected;
    };

    // Dragging wins over hovering. An inverted handle ignores the three set colours and uses grey:
    // 154 at rest, then the same grey through brighter (0.1) and brighter (0.3), which gives 163
    // and 177.
    const ColourCase cases[] = {
        { true, true, true, juce::Colour (177, 177, 177) },
        { true, true, false, juce::Colour (177, 177, 177) },
        { true, false, true, juce::Colour (163, 163, 163) },
        { true, false, false, juce::Colour (154, 154, 154) },
        { false, true, false, dragHandle },
        { false, false, true, hoverHandle },
        { false, false, false, normalHandle },
    };

    for (const auto& c : cases)
    {
        // A new slider for each row keeps hover and drag states from leaking into the next.
        WorkedSlider worked;
        auto& slider = worked.slider;
        slider.setGain (1.0f, c.inverted);
        worked.paint();

        const auto centre = worked.handleCentre();

        // The pointer moves onto the handle before the press, as it would with a real mouse.
        if (c.hovering)
            slider.mouseMove (mouseEventAt (slider, centre, centre));

        if (c.dragging)
            worked.press (centre);

        const auto image = worked.paint();
        const auto pixel = image.getPixelAt (60, 12); // on the handle, beside its sign
        EXPECT_EQ (pixel, c.expected) << "inverted " << c.inverted << ", dragging " << c.dragging << ", hovering " << c.hovering
                                      << ": " << describe (pixel);
    }
}

TEST_F (MeterSlider, SignAndReadoutTextAreDrawnInTheirColours)
{
    // The sign sits on the handle (58, 0, 19, 24) at gain 1, the readout text on (0, 0, 46, 24).
    const juce::Rectangle<int> signArea (62, 4, 11, 16);
    // Both areas are the handle and the readout pill less 4 px on each side, which keeps their
    // edges and round corners out of the search.
    const juce::Rectangle<int> readoutTextArea (4, 4, 38, 16);

    // Searching for the extremes makes the check independent of the exact glyph shape. The red
    // handle has a green value of 0, so a high green can come from the sign alone; dark text shows
    // as a low red value on a pale or grey ground.
    auto extremes = [] (const juce::Image& image, juce::Rectangle<int> area) {
        std::pair<int, int> darkestRedAndBrightestGreen { 255, 0 };

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                darkestRedAndBrightestGreen.first = juce::jmin (darkestRedAndBrightestGreen.first, (int) pixel.getRed());
                darkestRedAndBrightestGreen.second = juce::jmax (darkestRedAndBrightestGreen.second, (int) pixel.getGreen());
            }
        }

        return darkestRedAndBrightestGreen;
    };

    WorkedSlider worked;
    worked.slider.setGain (1.0f, false);
    auto image = worked.paint();

    EXPECT_GT (extremes (image, signArea).second, 150) << "the '+' should be pale on the red handle";
    EXPECT_LT (extremes (image, readoutTextArea).first, 120) << "the readout text should be dark on its pale pill";

    worked.slider.setGain (1.0f, true);
    image = worked.paint();

    EXPECT_LT (extremes (image, signArea).first, 120) << "the '-' should be dark on the grey inverted handle";
}

TEST_F (MeterSlider, HoverFollowsThePointerOverTheHandle)
{
    WorkedSlider worked;
    auto& slider = worked.slider;
    slider.setGain (1.0f, false);
    worked.paint();

    slider.mouseMove (mouseEventAt (slider, worked.handleCentre(), {}));
    EXPECT_EQ (worked.paint().getPixelAt (60, 12), hoverHandle);

    // This point is on the strip but below the handle, which ends at row 24 at gain 1.
    slider.mouseMove (mouseEventAt (slider, { 67.0f, 150.0f }, {}));
    EXPECT_EQ (worked.paint().getPixelAt (60, 12), normalHandle) << "moving off the handle must end the hover";

    slider.mouseMove (mouseEventAt (slider, worked.handleCentre(), {}));
    // The exit event carries a position on the handle on purpose: the hover has to end because of
    // the event itself, wherever the pointer was.
    slider.mouseExit (mouseEventAt (slider, worked.handleCentre(), {}));
    EXPECT_EQ (worked.paint().getPixelAt (60, 12), normalHandle) << "leaving the component must end the hover";
}

//==============================================================================
TEST_F (MeterSlider, DragOverTheWholeTravelReachesFullGainAndThenCallsNoMore)
{
    WorkedSlider worked;
    worked.slider.setGain (0.5f, false);
    worked.paint();

    const auto start = worked.handleCentre();
    worked.press (start);
    worked.dragTo (start - juce::Point<float> (0.0f, 44.0f));
    worked.dragTo (start - juce::Point<float> (0.0f, 88.0f));
    // From gain 0.5, 44 px of the 176 px travel add 0.25 and 88 px add 0.5. This move would reach
    // about 1.18, is held at 1.0 and so changes nothing, which is why it leaves no entry in the
    // log.
    worked.dragTo (start - juce::Point<float> (0.0f, 120.0f));
    worked.release();

    const std::vector<std::string> expected {
        "started leftSlider",
        "dragged 0.750 leftSlider",
        "changed 0.750 leftSlider",
        "dragged 1.000 leftSlider",
        "changed 1.000 leftSlider",
        "ended leftSlider",
    };
    EXPECT_EQ (worked.log, expected);
    EXPECT_EQ (worked.slider.getGain(), 1.0f);
}

TEST_F (MeterSlider, DragDownStopsAtZeroAndKeepsTheInvertedState)
{
    WorkedSlider worked;
    worked.slider.setGain (0.5f, true);
    worked.paint();

    const auto start = worked.handleCentre();
    worked.press (start);
    // 500 px is far beyond the travel, so a single move must stop at 0 and report it once.
    worked.dragTo (start + juce::Point<float> (0.0f, 500.0f));
    worked.release();

    const std::vector<std::string> expected {
        "started leftSlider",
        "dragged 0.000 leftSlider",
        "changed 0.000 inverted leftSlider",
        "ended leftSlider",
    };
    EXPECT_EQ (worked.log, expected);
}

TEST_F (MeterSlider, ModifierPressInvertsAtOnce)
{
    const juce::ModifierKeys::Flags modifiers[] = {
        juce::ModifierKeys::shiftModifier,
        juce::ModifierKeys::ctrlModifier,
        juce::ModifierKeys::altModifier,
    };

    for (auto modifier : modifiers)
    {
        WorkedSlider worked;
        worked.slider.setGain (0.5f, false);
        worked.paint();

        // The modifier has to be set before the press, because the press itself does the
        // inverting. The release adds no second change.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (modifier);
        worked.press (worked.handleCentre());
        worked.release();

        const std::vector<std::string> expected {
            "started leftSlider",
            "changed 0.500 inverted leftSlider",
            "ended leftSlider",
        };
        EXPECT_EQ (worked.log, expected) << "modifier " << modifier;
        EXPECT_TRUE (worked.slider.isInverted());
    }
}

TEST_F (MeterSlider, DoubleClickOnTheHandleInvertsFramedByStartAndEnd)
{
    struct DoubleClickCase
    {
        int modifiers;
        std::vector<std::string> expected;
        bool invertedAfter;
    };

    // Both presses of a double-click act before the double-click arrives. With Shift they invert
    // and restore, and the double-click inverts again, so the slider ends inverted. With Ctrl the
    // double-click adds nothing, so the slider ends as it began.
    const DoubleClickCase cases[] = {
        { 0,
          { "started leftSlider", "ended leftSlider",
            "started leftSlider", "ended leftSlider",
            "started leftSlider", "changed 0.500 inverted leftSlider", "ended leftSlider" },
          true },
        { juce::ModifierKeys::shiftModifier,
          { "started leftSlider", "changed 0.500 inverted leftSlider", "ended leftSlider",
            "started leftSlider", "changed 0.500 leftSlider", "ended leftSlider",
            "started leftSlider", "changed 0.500 inverted leftSlider", "ended leftSlider" },
          true },
        { juce::ModifierKeys::ctrlModifier,
          { "started leftSlider", "changed 0.500 inverted leftSlider", "ended leftSlider",
            "started leftSlider", "changed 0.500 leftSlider", "ended leftSlider" },
          false },
    };

    for (const auto& c : cases)
    {
        WorkedSlider worked;
        auto& slider = worked.slider;
        slider.setGain (0.5f, false);
        worked.paint();
        // The modifier stays held through the whole sequence.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (c.modifiers);

        // The framework's order: press, release, press, release, then the double-click.
        const auto at = worked.handleCentre();
        worked.press (at);
        worked.release();
        worked.press (at);
        worked.release();
        slider.mouseDoubleClick (mouseEventAt (slider, at, at, 2));

        EXPECT_EQ (worked.log, c.expected) << "modifiers " << c.modifiers;
        EXPECT_EQ (slider.isInverted(), c.invertedAfter) << "modifiers " << c.modifiers;
    }
}

TEST_F (MeterSlider, ReadoutPressDragsButReadoutDoubleClickDoesNothing)
{
    WorkedSlider worked;
    auto& slider = worked.slider;
    slider.setGain (0.5f, false);
    worked.paint();

    const juce::Point<float> onReadout (20.0f, worked.handleCentre().y);
    // This checks the premise: if the point also lay on the handle, the double-click below would
    // be allowed to invert.
    ASSERT_FALSE (slider.getHandlePath().contains (onReadout, 1.0f));

    // The double-click comes first, while the log is still empty, so that a stray call cannot hide
    // among the entries of the drag.
    slider.mouseDoubleClick (mouseEventAt (slider, onReadout, onReadout, 2));
    EXPECT_TRUE (worked.log.empty()) << "a double-click on the readout must call no listener";
    EXPECT_FALSE (slider.isInverted());

    worked.press (onReadout);
    worked.dragTo (onReadout - juce::Point<float> (0.0f, 44.0f));
    worked.release();

    const std::vector<std::string> expected {
        "started leftSlider",
        "dragged 0.750 leftSlider",
        "changed 0.750 leftSlider",
        "ended leftSlider",
    };
    EXPECT_EQ (worked.log, expected);
}

TEST_F (MeterSlider, PressAwayFromHandleAndReadoutDoesNothing)
{
    WorkedSlider worked;
    auto& slider = worked.slider;
    slider.setGain (0.5f, false);
    worked.paint();

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    // At gain 0.5 the handle covers rows 88 to 111, so this point hits bare track. Shift is held
    // to show that a modifier does not invert from here either.
    const juce::Point<float> onTrack (67.0f, 20.0f);
    worked.press (onTrack);
    worked.dragTo (onTrack - juce::Point<float> (0.0f, 10.0f));
    worked.release();

    EXPECT_TRUE (worked.log.empty());
    EXPECT_EQ (slider.getGain(), 0.5f);
    EXPECT_FALSE (slider.isInverted());
}

TEST_F (MeterSlider, ListenersAreAddedOnceAndTheLastAddedIsCalledFirst)
{
    std::vector<std::string> log;
    RecordingListener first (log, "first");
    RecordingListener second (log, "second");
    VerticalMeterSlider slider (1, nullptr);
    slider.sliderName = "rightSlider";

    slider.addListener (&first);
    slider.addListener (&second);
    // Adding a listener again must neither call it twice nor move it to the front, and the null
    // pointer after it must be ignored.
    slider.addListener (&first);
    slider.addListener (nullptr);

    slider.setGain (0.25f, false);
    EXPECT_TRUE (log.empty()) << "setGain must call no listener";

    // The slider itself is not inverted; the entries say so because the flag passed here is the
    // one reported.
    slider.notifyListeners (true);

    const std::vector<std::string> expected {
        "second: changed 0.250 inverted rightSlider",
        "first: changed 0.250 inverted rightSlider",
    };
    EXPECT_EQ (log, expected);
}

//==============================================================================
TEST_F (MeterSlider, SliderSwitchesItsMeterOnForItsLifetime)
{
    InputMeter meter;
    meter.peak = 0.7f;
    meter.maxPeak = 0.8f;

    {
        VerticalMeterSlider slider (1, &meter);
        EXPECT_TRUE (meter.enabled.load());
        // The maximum keeps its old 0.8 while the peak starts again from 0.
        EXPECT_EQ (meter.peak.load(), 0.0f) << "a new slider must start its meter's peak at 0";
        EXPECT_EQ (meter.maxPeak.load(), 0.8f);
    }

    EXPECT_FALSE (meter.enabled.load()) << "the destroyed slider must switch its meter off";

    // Without a meter the slider draws its track, handle and readout and touches no record.
    VerticalMeterSlider unmetered (2, nullptr);
    unmetered.setBounds (0, 0, 77, 200);
    unmetered.setGain (1.0f, false);
    const auto image = snapshot (unmetered);
    // Index 2 puts the strip at x 0 to 18, so column 9 is its centre, and row 100 is well below
    // the handle at gain 1.
    EXPECT_EQ (image.getPixelAt (9, 100), trackColour);
    EXPECT_FALSE (unmetered.getReadoutPath().isEmpty());
}

TEST_F (MeterSlider, PaintsAddDueSamplesAndLetThePeakFallWhileNoAudioComes)
{
    WorkedSlider worked;
    auto& meter = worked.meter;
    auto& slider = worked.slider;

    meter.peak = 1.0f;
    // Starting far below zero keeps the count under the limit of 1024 after 1584 samples are
    // added, which stands for audio that is still arriving.
    meter.samplesSinceAudio = -10000;
    slider.clock += 33;
    worked.paint();

    EXPECT_EQ (meter.samplesSinceAudio.load(), -10000 + 1584) << "33 ms at 48000 Hz are 1584 samples";
    EXPECT_EQ (meter.lastPaintTimeMs.load(), slider.clock);
    EXPECT_FALSE (meter.resetRequested.load());
    EXPECT_EQ (meter.peak.load(), 1.0f) << "while audio comes the editor must leave the peak alone";

    // From 0 a single paint already passes the limit: 1584 is cut to 1024, the reset is requested
    // and the peak begins to fall.
    meter.samplesSinceAudio = 0;
    float previousPeak = meter.peak.load();

    for (int paint = 0; paint < 3; ++paint)
    {
        slider.clock += 33;
        worked.paint();

        EXPECT_EQ (meter.samplesSinceAudio.load(), 1024) << "the count stops at two blocks";
        EXPECT_TRUE (meter.resetRequested.load());

        // The fall is measured from the previous paint, because each step is a fixed number of
        // decibels and not a fixed amount of gain.
        const auto fallDb = juce::Decibels::gainToDecibels (previousPeak) - juce::Decibels::gainToDecibels (meter.peak.load());
        EXPECT_NEAR (fallDb, 1.32f, 0.001f) << "40 dB per second over 33 ms, paint " << paint;
        previousPeak = meter.peak.load();
    }

    // Audio resumes: the first block clears the request and restarts the count.
    juce::AudioBuffer<float> block (1, 512);
    block.clear();
    // The audio side clears the request; the paints only set it.
    meter.process (block, 0);
    EXPECT_FALSE (meter.resetRequested.load());
    EXPECT_EQ (meter.samplesSinceAudio.load(), 0);
}

TEST_F (MeterSlider, GapsOfHoursSaturateTheDueSamplesAndClearThePeak)
{
    struct GapCase
    {
        juce::uint32 gapMs;
        int32_t startCount;
    };

    // A day at 48000 Hz is 4147200000 samples, more than an int32_t can hold, and the count that
    // starts 5 below the maximum has no room for even one millisecond. The sum must therefore
    // saturate and not wrap. At 40 dB per second, 2.5 s are a fall of 100 dB, which is taken as
    // silence.
    const GapCase cases[] = {
        { 2500, 0 },
        { 0x7fffffffu, -100 },
        { 0x7fffffffu, std::numeric_limits<int32_t>::max() - 5 },
        { 24u * 3600u * 1000u, 0 },
    };

    for (const auto& c : cases)
    {
        WorkedSlider worked;
        worked.meter.peak = 1.0f;
        worked.meter.samplesSinceAudio = c.startCount;
        worked.slider.clock += c.gapMs;
        worked.paint();

        EXPECT_EQ (worked.meter.samplesSinceAudio.load(), 1024) << "gap of " << c.gapMs << " ms from " << c.startCount;
        EXPECT_TRUE (worked.meter.resetRequested.load());
        EXPECT_EQ (worked.meter.peak.load(), 0.0f) << "a gap of 2.5 s or more must clear the peak at once";
    }
}

TEST_F (MeterSlider, MeterBeforeThePreparationRequestsAResetOnEveryPaint)
{
    InputMeter meter;
    // The shared helper is not used because it prepares its meter; here the sample rate and block
    // size are still 0.
    ClockedSlider slider (1, &meter);
    slider.setBounds (0, 0, 77, 200);

    for (int paint = 0; paint < 3; ++paint)
    {
        slider.clock += 33;
        // Clearing the flag before each paint proves that this paint set it again.
        meter.resetRequested = false;
        snapshot (slider);

        EXPECT_EQ (meter.samplesSinceAudio.load(), 0) << "no samples are due at a sample rate of 0";
        EXPECT_TRUE (meter.resetRequested.load()) << "0 is not below two blocks of 0";
        EXPECT_EQ (meter.peak.load(), 0.0f);
    }
}

//==============================================================================
// The slider's bookkeeping on the message thread against the audio thread's metering of the
// same records; ThreadSanitizer checks it in its build.
TEST_F (MeterSlider, PaintsWhileBlocksRunWithoutRaces)
{
    PluginProcessor processor;
    // The preparation is finished before the audio thread starts, so it cannot overlap a block.
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> slidersGone { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (10);

        // The thread keeps running until the sliders are gone, so blocks also overlap their
        // destruction, and it runs at least 500 blocks even if the painting ends early.
        while (! slidersGone.load() || blocks.load() < 500)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.5f);

            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    {
        // These sliders use the real clock, so their bookkeeping sees uneven times, as in use.
        VerticalMeterSlider left (1, processor.inputMeters[0]);
        VerticalMeterSlider right (2, processor.inputMeters[1]);
        left.setBounds (0, 0, 77, 200);
        right.setBounds (0, 0, 77, 200);

        for (int paint = 0; paint < 200; ++paint)
        {
            snapshot (left);
            snapshot (right);
        }
    }

    // The flag is set after the scope has destroyed both sliders. The join must come before the
    // processor goes, since the thread still calls it.
    slidersGone = true;
    audio.join();

    for (auto* meter : processor.inputMeters)
    {
        EXPECT_FALSE (meter->enabled.load()) << "the destroyed sliders must leave their meters off";
        EXPECT_LE (meter->peak.load(), 0.25f);
        EXPECT_LE (meter->maxPeak.load(), 0.25f);
    }
}
