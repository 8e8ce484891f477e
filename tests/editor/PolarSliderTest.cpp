/*
 * Drives a PolarSlider by calling its mouse handlers directly, then checks the painted pixels, the
 * parameter values and the gesture events a host listener records. The fixture owns a real
 * PluginProcessor, so a press or drag travels from the slider into the processor's parameters and
 * on to the recorder. Values set up "from the host" are wiped from the recorder, which leaves the
 * slider's own traffic to be checked. Painting matters to the input tests: the handle and pill can
 * be grabbed once the control has been painted, so tests call paint() before they press. Expected
 * pixels and drag distances follow from the fixed 400 x 60 size, so changing the size means
 * working out the numbers again.
 */
#include "editor/Palette.h"
#include "editor/PolarSlider.h"
#include "helpers/ColourDescription.h"
#include "helpers/HostListenerRecorder.h"
#include "helpers/MessagePump.h"
#include "helpers/MouseEvents.h"
#include "helpers/RepaintCounter.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
    // At 400 x 60: the track is rows 36 to 59, the pill strip rows 0 to 32 (the pill's body
    // 0 to 26.4, its pointer down to 33); the handle is 32 wide on a free track of 368, the
    // ticks are 46 apart and the pill is 56 wide.
    constexpr int sliderWidth = 400;
    constexpr int sliderHeight = 60;
    constexpr int trackMiddleY = 48;
    constexpr int pillMiddleY = 13;
    constexpr int pointerY = 30;
    constexpr int gapY = 34; // below the pointer's tip and above the track: hits neither path

    using Kind = TestHelpers::HostListenerRecorder::Kind;
    using TestHelpers::describe;

    /** Nearly the colour: the rounded ends of the handle leave its edge columns a few
        percent short of full cover. */
    bool isNearly (juce::Colour pixel, juce::Colour colour)
    {
        // A tolerance of 12 per channel lets slightly blended edge columns count as the handle,
        // while the alpha floor of 230 shuts out pixels that are mostly transparent.
        return pixel.getAlpha() >= 230 && std::abs ((int) pixel.getRed() - (int) colour.getRed()) <= 12
               && std::abs ((int) pixel.getGreen() - (int) colour.getGreen()) <= 12
               && std::abs ((int) pixel.getBlue() - (int) colour.getBlue()) <= 12;
    }

    /** First and last column of a row whose pixel passes the test; (-1, -1) when none does. */
    std::pair<int, int> extentInRow (const juce::Image& image, int y, const std::function<bool (juce::Colour)>& test)
    {
        // -1 doubles as the "nothing found yet" mark, which works because columns start at 0. The
        // second value is overwritten at each match, so it ends on the last one. Gaps between the
        // two go unnoticed.
        std::pair<int, int> extent { -1, -1 };

        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (test (image.getPixelAt (x, y)))
            {
                if (extent.first < 0)
                    extent.first = x;

                extent.second = x;
            }
        }

        return extent;
    }

    // Holds a processor, a host recorder and a slider inside a visible parent. The helpers send
    // events on the test's own thread, so their effects can be checked as soon as they return;
    // changes made from another thread need the message loop to be pumped.
    class PolarSliderTest : public ::testing::Test
    {
    protected:
        // The parent is made visible as well as the slider because JUCE drops the repaints of
        // invisible components, and then the counter on the parent would see nothing.
        PolarSliderTest()
        {
            parent.setBounds (0, 0, sliderWidth, sliderHeight);
            parent.setVisible (true);
            parent.addAndMakeVisible (slider);
            slider.setBounds (0, 0, sliderWidth, sliderHeight);
        }

        // The current modifiers are static state in JUCE, so a key left "held" here would leak
        // into the next test.
        ~PolarSliderTest() override
        {
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        }

        // Runs while the slider still exists, so a gesture that the slider's destructor would
        // close still counts as left open.
        void TearDown() override
        {
            EXPECT_FALSE (host.hasUnbalancedGesture()) << "a gesture was left open or ended twice: " << host.describe();
        }

        /** Sets a parameter as host automation on the message thread would, then forgets
            what the host saw of it. */
        void setFromHost (juce::RangedAudioParameter& parameter, float value)
        {
            // setValueNotifyingHost() takes a value from 0 to 1, hence the conversion from the
            // parameter's own units.
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
            host.clear();
        }

        // Takes the 0 to 1 value as it is, which suits the snapping tests: the nine positions are
        // 0.125 apart on this scale, so 0.0625 is exactly halfway between the first two.
        void setDirectionNormalisedFromHost (float normalised)
        {
            direction.setValueNotifyingHost (normalised);
            host.clear();
        }

        float directionValue() const { return direction.convertFrom0to1 (direction.getValue()); }
        float outputValue() const { return output.convertFrom0to1 (output.getValue()); }

        // Paints synchronously into an image. Besides giving pixels to check, this brings the
        // areas that a press is matched against up to date with the current parameter values.
        juce::Image paint() { return slider.createComponentSnapshot (slider.getLocalBounds()); }

        // Passes downPosition along as the place where the button went down, so a drag event
        // carries its distance from the press.
        juce::MouseEvent eventAt (juce::Point<float> position, int numClicks = 1, juce::Component* target = nullptr)
        {
            return TestHelpers::mouseEventAt (target != nullptr ? *target : slider, position, downPosition, numClicks);
        }

        void press (float x, float y, int numClicks = 1)
        {
            downPosition = lastPosition = { x, y };
            slider.mouseDown (eventAt (downPosition, numClicks));
        }

        // The distance counts from the press, not from the previous move: dragBy (92, 0) followed
        // by dragBy (-92, 0) ends 92 pixels left of the press, not back on it.
        void dragBy (float dx, float dy)
        {
            lastPosition = downPosition + juce::Point<float> (dx, dy);
            slider.mouseDrag (eventAt (lastPosition));
        }

        void release (int numClicks = 1) { slider.mouseUp (eventAt (lastPosition, numClicks)); }

        void click (float x, float y)
        {
            press (x, y);
            release();
        }

        // Moves downPosition too, as no button is held and a stale press position would make the
        // event look like part of a drag.
        void moveTo (float x, float y)
        {
            downPosition = lastPosition = { x, y };
            slider.mouseMove (eventAt (lastPosition));
        }

        // The order of these members matters. The parameter references, the recorder and the
        // slider all draw on the processor, so it is built first and destroyed last, and the
        // slider goes before the parent that holds it.
        PluginProcessor processor;
        juce::RangedAudioParameter& direction = *processor.parameters.getParameter (ParameterIds::direction);
        juce::RangedAudioParameter& output = *processor.parameters.getParameter (ParameterIds::output);
        juce::RangedAudioParameter& group = *processor.parameters.getParameter (ParameterIds::group);
        TestHelpers::HostListenerRecorder host { processor };
        juce::Component parent; // stands in for a window: the repaints that reach it are counted
        int& repaints = TestHelpers::countRepaintsOf (parent).count;
        PolarSlider slider { processor.parameters };
        juce::Point<float> downPosition, lastPosition;
    };
}

//==============================================================================
TEST_F (PolarSliderTest, HandleAndPillSitAtTheEndsAndTheMiddleOfTheirTravel)
{
    // The handle has 368 pixels to travel and the pill 344 (400 less 56), so halfway is 184 and
    // 172. Their centres therefore meet in the middle of the travel but not at the ends: at
    // direction -1 the pill's centre is at 28 and the handle's at 16, and the pointer has to
    // follow the handle.
    const struct
    {
        float direction;
        int handleX, pillX, handleCentre;
    } cases[] = {
        { -1.0f, 0, 0, 16 },
        { 0.0f, 184, 172, 200 },
        { 1.0f, 368, 344, 384 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("direction " + juce::String (c.direction));
        setFromHost (direction, c.direction);
        const auto image = paint();

        // Matching groupColours[0] relies on the group parameter starting at 0. The extent
        // includes its last column, so a handle 32 wide ends at its left edge plus 31.
        const auto handle = extentInRow (image, trackMiddleY, [] (juce::Colour p) { return isNearly (p, groupColours[0]); });
        EXPECT_EQ (handle.first, c.handleX) << "left edge of the handle";
        EXPECT_EQ (handle.second, c.handleX + 31) << "right edge of the handle";

        const auto pill = extentInRow (image, pillMiddleY, [] (juce::Colour p) { return p.getAlpha() > 127; });
        EXPECT_EQ (pill.first, c.pillX) << "left edge of the pill";
        EXPECT_EQ (pill.second, c.pillX + 55) << "right edge of the pill";

        const auto pointer = extentInRow (image, pointerY, [] (juce::Colour p) { return p.getAlpha() > 0; });
        ASSERT_GE (pointer.first, 0) << "no pointer below the pill";
        // The + 1 turns the inclusive last column into a right edge: columns 195 to 204 give a
        // centre of 200, not 199.5.
        EXPECT_NEAR ((pointer.first + pointer.second + 1) * 0.5, c.handleCentre, 1.0) << "the pointer is not above the handle centre";
    }
}

TEST_F (PolarSliderTest, NineTicksLieUnderTheHandleCentresOfThePositions)
{
    // The handle covers the tick it sits on, so the ticks are collected with it at either end.
    std::set<int> tickColumns;

    // At -1 the handle covers columns 0 to 31 and hides the tick at 16; at 1 it covers 368 to 399
    // and hides the one at 384. The two passes together reveal all nine.
    for (const auto d : { -1.0f, 1.0f })
    {
        setFromHost (direction, d);
        const auto image = paint();

        for (int x = 0; x < sliderWidth; ++x)
            if (image.getPixelAt (x, trackMiddleY) == offWhite)
                tickColumns.insert (x);
    }

    // The free track of 368 split into eight steps gives 46, counted from the handle's centre of
    // 16 at the left end: 16 + 8 * 46 = 384. Comparing whole sets also catches a tick wider than
    // one column or a stray one.
    const std::set<int> expected { 16, 62, 108, 154, 200, 246, 292, 338, 384 };
    EXPECT_EQ (tickColumns, expected);

    setFromHost (direction, 1.0f);
    const auto image = paint();
    EXPECT_EQ (image.getPixelAt (62, 36), offWhite) << "the tick does not reach the top of the track";
    EXPECT_EQ (image.getPixelAt (62, 59), offWhite) << "the tick does not reach the bottom of the track";
    EXPECT_EQ (image.getPixelAt (62, 35).getAlpha(), 0) << "the tick runs above the track";
}

TEST_F (PolarSliderTest, ReadoutShowsTheOutputLevelWithOneDecimal)
{
    // The readout's bright pixels are compared with the text drawn alone in the same place
    // and font; the wrong forms must look different, or the comparison proves nothing.
    const juce::Rectangle<float> pillArea (172.0f, 0.0f, 56.0f, 33.0f * 0.8f);
    // The font height and the pill area above repeat the slider's proportions of its 33-pixel pill
    // strip, and column 172 is where the pill sits at direction 0. If the layout or the default
    // direction changes, these have to change with it.
    const auto font = regularFont().withPointHeight (33.0f * 0.3f);

    // Turns the pill area into one character per pixel, bright or dark, so that two renderings can
    // be compared as strings. The area's bottom of 26.4 is cut to 26, so rows 0 to 25 are read.
    const auto textMask = [&] (const juce::Image& image) {
        juce::String mask;

        for (int y = 0; y < (int) pillArea.getBottom(); ++y)
            for (int x = (int) pillArea.getX(); x < (int) pillArea.getRight(); ++x)
                mask << (image.getPixelAt (x, y).getRed() > 128 ? "#" : ".");

        return mask;
    };

    // Fills the background first because the text's soft edges blend with it, and a different
    // background could push an edge pixel across the threshold of 128.
    const auto drawnAlone = [&] (const juce::String& text) {
        juce::Image image (juce::Image::ARGB, sliderWidth, sliderHeight, true);
        juce::Graphics g (image);
        g.setColour (charcoal);
        g.fillRect (pillArea);
        g.setFont (font);
        g.setColour (offWhite);
        g.drawText (text, pillArea, juce::Justification::centred, true);
        return textMask (image);
    };

    // The wrong forms pin down the format: no plus sign at zero, one decimal and no more, and -INF
    // in place of a number at the bottom of the range.
    const struct
    {
        float decibels;
        const char* text;
        const char* wrongForm;
    } cases[] = {
        { 0.0f, "0.0 dB", "+0.0 dB" },
        { -6.0f, "-6.0 dB", "-6 dB" },
        { -12.3f, "-12.3 dB", "-12.30 dB" },
        { -50.0f, "-INF dB", "-50.0 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.decibels) + " dB");
        setFromHost (output, c.decibels);
        const auto readout = textMask (paint());

        ASSERT_NE (drawnAlone (c.text), drawnAlone (c.wrongForm)) << "the two texts render alike";
        EXPECT_EQ (readout, drawnAlone (c.text)) << "the readout is not \"" << c.text << "\"";
    }
}

TEST_F (PolarSliderTest, ClickOffTheHandleAndPillJumpsToTheNearestPositionTiesToEven)
{
    // The position is x / 400 * 8, taken over the whole width and not the free track, and the
    // direction is position / 4 - 1. So x = 75 gives 1.5, which goes to position 2 and direction
    // -0.5.
    const struct
    {
        float x, y, startDirection, expected;
        bool sendsGesture;
    } cases[] = {
        { 0.0f, gapY, 0.3f, -1.0f, true },
        { 25.0f, gapY, 0.3f, -1.0f, true },         // W / 16: the tie at 0.5 goes to position 0
        { 75.0f, gapY, 0.3f, -0.5f, true },         // 3 W / 16: the tie at 1.5 goes to position 2
        { 75.0f, trackMiddleY, 0.3f, -0.5f, true }, // on the track beside the handle
        { 200.0f, gapY, 0.3f, 0.0f, true },
        { 374.0f, gapY, 0.3f, 0.75f, true }, // 7.48 positions
        { 376.0f, gapY, 0.3f, 1.0f, true },  // 7.52: the last sixteenth
        { 399.0f, gapY, 0.3f, 1.0f, true },
        { 200.0f, gapY, 0.0f, 0.0f, false }, // already there
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("click at " + juce::String (c.x) + ", " + juce::String (c.y) + " from direction " + juce::String (c.startDirection));
        setFromHost (direction, c.startDirection);
        // Without this the click would be matched against where the handle was painted in the
        // previous case.
        paint();
        click (c.x, c.y);

        EXPECT_FLOAT_EQ (directionValue(), c.expected);

        if (c.sendsGesture)
        {
            EXPECT_TRUE (host.isOneGestureOf (direction, 1)) << host.describe();
            EXPECT_EQ (host.valuesOf (direction), std::vector<float> { c.expected });
        }
        else
        {
            // Clicking the position already held must not even open an empty gesture, so the count
            // of all events is checked and not just the values.
            EXPECT_EQ (host.totalEvents(), 0) << host.describe();
        }

        EXPECT_TRUE (host.eventsOf (output).empty()) << "a click on the direction touched the output: " << host.describe();
    }
}

TEST_F (PolarSliderTest, BeforeTheFirstPaintAClickOnTheHandleJumpsAndStartsNoDrag)
{
    setFromHost (direction, 0.3f); // handle at 239..271, were it painted

    // Column 250 is inside the place the handle would take, yet with nothing painted it counts as
    // a click beside it: 250 / 400 * 8 is position 5, direction 0.25. The drag that follows must
    // add no second value.
    press (250.0f, trackMiddleY);
    dragBy (60.0f, 0.0f);
    release();

    EXPECT_FLOAT_EQ (directionValue(), 0.25f) << "the click did not jump to 250 / 400 of the way";
    EXPECT_TRUE (host.isOneGestureOf (direction, 1)) << host.describe();
}

TEST_F (PolarSliderTest, HandleDragFollowsTheMouseFromItsStartValueAndHoldsAtTheEnds)
{
    paint();
    press (200.0f, trackMiddleY);

    // A quarter of the travel is 0.25 of the normalised range, which is 0.5 in direction units
    // because these run from -1 to 1. Moves beyond the ends are held there without shifting the
    // start of the drag.
    const struct
    {
        float dx, expected;
    } moves[] = {
        { 92.0f, 0.5f }, // a quarter of the 368-pixel free track
        { 1000.0f, 1.0f },
        { -1000.0f, -1.0f },
        { -92.0f, -0.5f }, // back from the far end: start value plus the whole distance
    };

    for (const auto& m : moves)
    {
        dragBy (m.dx, 0.0f);
        EXPECT_FLOAT_EQ (directionValue(), m.expected) << "after a drag of " << m.dx << " pixels";
    }

    release();

    // The four moves make four values inside a single gesture, so a host sees the whole drag as
    // one edit.
    EXPECT_TRUE (host.isOneGestureOf (direction, 4)) << host.describe();
    EXPECT_EQ (host.valuesOf (direction), (std::vector<float> { 0.5f, 1.0f, -1.0f, -0.5f }));
}

TEST_F (PolarSliderTest, PillDragSetsTheOutputOnALinearGainScaleOfOneTwoHundredthPerPixel)
{
    // The new gain is the starting gain less dy / 200, held between silence and 1, then turned
    // back into decibels. A gain of 0.5 is really -6.02 dB, so the tight tolerance below also
    // relies on the parameter rounding it to -6.0.
    const struct
    {
        float startDecibels, dy, expected;
    } cases[] = {
        { 0.0f, 100.0f, -6.0f }, // gain 0.5
        { 0.0f, 200.0f, -50.0f },
        { 0.0f, 350.0f, -50.0f },
        { -50.0f, -200.0f, 0.0f },
        { -12.3f, -200.0f, 0.0f },
        { -30.0f, -260.0f, 0.0f },
        { -20.0f, 10.0f, -26.0f },  // gain 0.1 - 0.05
        { -20.0f, -20.0f, -14.0f }, // gain 0.1 + 0.1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("from " + juce::String (c.startDecibels) + " dB by " + juce::String (c.dy) + " pixels");
        setFromHost (output, c.startDecibels);
        paint();

        press (200.0f, pillMiddleY);
        // Two moves show that the distance is not added up: from 0 dB, 50 and then 100 pixels must
        // end at gain 0.5, whereas summing them would give 0.25.
        dragBy (0.0f, c.dy * 0.5f);
        dragBy (0.0f, c.dy);
        release();

        EXPECT_NEAR (outputValue(), c.expected, 0.001f);
        EXPECT_EQ (host.count (output, Kind::begin), 1) << host.describe();
        EXPECT_EQ (host.count (output, Kind::end), 1) << host.describe();
        // Stops the case here when nothing was sent, since back() on an empty vector is undefined.
        ASSERT_FALSE (host.valuesOf (output).empty()) << host.describe();
        EXPECT_NEAR (host.valuesOf (output).back(), c.expected, 0.001f);
        EXPECT_TRUE (host.eventsOf (direction).empty()) << "a pill drag touched the direction: " << host.describe();
    }
}

TEST_F (PolarSliderTest, PillDragUpFromFullLevelSendsNoValueButClosesItsGesture)
{
    paint();
    press (200.0f, pillMiddleY);
    // The gain would rise from 1 to 1.25 but is held at 1, so the parameter does not change. The
    // press has already opened the gesture, which is why the release must still close it.
    dragBy (0.0f, -50.0f);
    release();

    EXPECT_FLOAT_EQ (outputValue(), 0.0f);
    EXPECT_TRUE (host.isOneGestureOf (output, 0)) << host.describe();
}

TEST_F (PolarSliderTest, ModifierClickOnTheHandleSnapsAndStartsNoDrag)
{
    const struct
    {
        const char* name;
        int flags;
    } modifiers[] = {
        { "Shift", juce::ModifierKeys::shiftModifier },
        { "Ctrl", juce::ModifierKeys::ctrlModifier },
        { "Alt", juce::ModifierKeys::altModifier },
    };

    for (const auto& m : modifiers)
    {
        SCOPED_TRACE (m.name);
        // Exactly halfway between positions 0 and 1. The snap rounds this up to 0.125, unlike a
        // click beside the handle, which sends ties to the even position and would pick 0. The two
        // roundings cannot share one rule.
        setDirectionNormalisedFromHost (0.0625f); // handle centre at 39
        paint();

        // The key stays down until after the release, and the drag in between would move the
        // handle if the press had started one.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (m.flags);
        press (39.0f, trackMiddleY);
        dragBy (100.0f, 0.0f);
        release();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();

        EXPECT_FLOAT_EQ (direction.getValue(), 0.125f) << "the halfway value did not snap up to position 1";
        EXPECT_TRUE (host.isOneGestureOf (direction, 1)) << "not one complete gesture, or the mouse moved it: " << host.describe();
    }
}

TEST_F (PolarSliderTest, DoubleClickOnTheHandleSnapsToThePattern)
{
    // 0.3 * 8 is 2.4, so the nearest position is 2, or 0.25 normalised. The press at 126 lies on
    // the handle, so neither press may jump or send a value.
    setDirectionNormalisedFromHost (0.3f); // handle centre at 126.4
    paint();

    // The framework's order: press, release, press, release, then the double-click.
    press (126.0f, trackMiddleY);
    release();
    press (126.0f, trackMiddleY, 2);
    release (2);
    // The handlers are called by hand, so the double-click has to be delivered separately after
    // the second release.
    slider.mouseDoubleClick (eventAt (lastPosition, 2));

    EXPECT_FLOAT_EQ (direction.getValue(), 0.25f);
    EXPECT_EQ (host.valuesOf (direction), std::vector<float> { direction.convertFrom0to1 (0.25f) }) << host.describe();
    // Each of the two presses opens and closes a drag gesture without a value, and the snap adds a
    // third gesture that carries the one value.
    EXPECT_EQ (host.count (direction, Kind::begin), 3) << host.describe();
}

TEST_F (PolarSliderTest, SnapToPatternTakesTheNearestPositionWithHalvesGoingUp)
{
    // 0.3125 is position 2.5 and tells the rounding rules apart: halves going up give 3 (0.375),
    // ties to even would give 2 (0.25).
    const struct
    {
        float normalised, expected;
    } cases[] = {
        { 0.0625f, 0.125f },
        { 0.06f, 0.0f },
        { 0.3125f, 0.375f },
        { 0.9375f, 1.0f },
        { 0.99f, 1.0f },
        { 0.5f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("normalised " + juce::String (c.normalised));
        setDirectionNormalisedFromHost (c.normalised);
        slider.snapToPattern();

        EXPECT_FLOAT_EQ (direction.getValue(), c.expected);

        // Exact comparison of floats is fine here: the one row with equal values holds 0.5 in both
        // columns.
        if (c.normalised == c.expected)
            EXPECT_EQ (host.totalEvents(), 0) << "a snap onto the same position reached the host: " << host.describe();
        else
            EXPECT_TRUE (host.isOneGestureOf (direction, 1)) << host.describe();
    }
}

TEST_F (PolarSliderTest, HandleTakesTheGroupColourBrighterUnderTheMouseAndWhileDragged)
{
    for (int index = 0; index < numGroupColours; ++index)
    {
        SCOPED_TRACE ("group " + juce::String (index));
        setFromHost (group, (float) index);

        // Paints afresh at each call, which also makes the handle known before the first mouse
        // move. Column 190 lies inside the handle, 184 to 215 at direction 0, away from its soft
        // edges, so the colour can be compared exactly.
        const auto handlePixel = [this] { return paint().getPixelAt (190, trackMiddleY); };

        EXPECT_EQ (handlePixel(), groupColours[(size_t) index]) << "at rest: " << describe (handlePixel());

        moveTo (200.0f, trackMiddleY);
        EXPECT_EQ (handlePixel(), groupHoverColour[(size_t) index]) << "under the mouse: " << describe (handlePixel());

        press (200.0f, trackMiddleY);
        EXPECT_EQ (handlePixel(), groupPressedColour[(size_t) index]) << "while dragged: " << describe (handlePixel());

        release();
        // After the release the mouse is still over the handle, so it has to leave before the
        // resting colour returns and the next group starts from rest.
        slider.mouseExit (eventAt (lastPosition));
        EXPECT_EQ (handlePixel(), groupColours[(size_t) index]) << "after the mouse left: " << describe (handlePixel());
    }
}

TEST_F (PolarSliderTest, GroupValueOutsideTheGroupsKeepsTheColoursAndStillRepaints)
{
    setFromHost (group, 2.0f);

    // The value is rounded before it is checked against the groups: 4.6 becomes 5 and -0.6 becomes
    // -1, both refused, while 4.4 becomes 4 and is taken. The accepted row must stay last, because
    // it replaces the colour that the refused rows are expected to keep.
    const struct
    {
        float value;
        juce::Colour expected;
    } cases[] = {
        { 5.0f, groupColours[2] },
        { -1.0f, groupColours[2] },
        { 4.6f, groupColours[2] },
        { -0.6f, groupColours[2] },
        { 100.0f, groupColours[2] },
        { 4.4f, groupColours[4] },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("group value " + juce::String (c.value));
        const auto before = repaints;
        // Called directly, so the raw value reaches the slider without passing through the
        // parameter.
        slider.updateGroupColours (c.value);

        EXPECT_GT (repaints, before) << "no repaint";
        const auto pixel = paint().getPixelAt (190, trackMiddleY);
        EXPECT_EQ (pixel, c.expected) << describe (pixel);
    }
}

TEST_F (PolarSliderTest, HoverRepaintsOnlyWhenItChangesAndLeavingAlwaysRepaints)
{
    paint();

    // The steps build on one another and cannot be reordered: each expects the hover state the
    // previous one left. The last leaves the control when the handle is no longer hovered, and
    // still expects a repaint.
    const struct
    {
        const char* step;
        std::function<void()> action;
        int expectedRepaints;
    } steps[] = {
        { "onto the handle", [this] { moveTo (200.0f, trackMiddleY); }, 1 },
        { "along the handle", [this] { moveTo (205.0f, trackMiddleY); }, 0 },
        { "off the handle", [this] { moveTo (100.0f, trackMiddleY); }, 1 },
        { "along the track", [this] { moveTo (90.0f, trackMiddleY); }, 0 },
        { "out of the control", [this] { slider.mouseExit (eventAt (lastPosition)); }, 1 },
    };

    for (const auto& s : steps)
    {
        const auto before = repaints;
        s.action();
        EXPECT_EQ (repaints - before, s.expectedRepaints) << "moving " << s.step;
    }
}

TEST_F (PolarSliderTest, HostAutomationRepaintsWhileADragKeepsItsStartValue)
{
    paint();
    press (200.0f, trackMiddleY); // drag from direction 0

    // join() makes sure the value is set before the test goes on. JUCE components belong to the
    // message thread, so the repaint may arrive only once pumpUntil() lets that thread handle its
    // messages.
    const auto automateFromAnotherThread = [] (juce::RangedAudioParameter& parameter, float value) {
        std::thread automation ([&parameter, value] { parameter.setValueNotifyingHost (parameter.convertTo0to1 (value)); });
        automation.join();
    };

    auto before = repaints;
    automateFromAnotherThread (direction, -1.0f);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return repaints > before; })) << "direction automation did not repaint";
    // At direction -1 the handle covers columns 0 to 31, and it keeps the pressed colour because
    // the drag is still open.
    EXPECT_EQ (paint().getPixelAt (10, trackMiddleY), groupPressedColour[0]) << "the handle did not follow the automation";

    before = repaints;
    automateFromAnotherThread (output, -20.0f);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return repaints > before; })) << "output automation did not repaint";

    // 92 pixels add 0.5 to the direction of 0 held at the press. Starting from the automated -1
    // would give -0.5 instead.
    dragBy (92.0f, 0.0f);
    EXPECT_FLOAT_EQ (directionValue(), 0.5f) << "the drag did not go on from its start value";
    release();

    EXPECT_EQ (host.count (direction, Kind::begin), 1) << host.describe();
    EXPECT_EQ (host.count (direction, Kind::end), 1) << host.describe();
    // The recorder was not cleared after the automation, so its -1 comes first. It came without a
    // gesture of its own, hence the single begin and end.
    EXPECT_EQ (host.valuesOf (direction), (std::vector<float> { -1.0f, 0.5f })) << host.describe();
}

TEST_F (PolarSliderTest, ClosingTheControlDuringADragEndsTheHostGesture)
{
    for (const auto y : { (float) trackMiddleY, (float) pillMiddleY })
    {
        SCOPED_TRACE (y == trackMiddleY ? "handle drag" : "pill drag");
        host.clear();

        // A separate slider on the same parameters, held by pointer so that it can be destroyed in
        // the middle of a drag while the fixture's own slider lives on.
        auto closing = std::make_unique<PolarSlider> (processor.parameters);
        closing->setBounds (0, 0, sliderWidth, sliderHeight);
        // The image is thrown away; the painting is what makes the handle and pill ready to be
        // pressed.
        closing->createComponentSnapshot (closing->getLocalBounds());

        // Set by hand because press() sends its event to the fixture's slider.
        downPosition = { 200.0f, y };
        closing->mouseDown (eventAt (downPosition, 1, closing.get()));
        ASSERT_TRUE (host.hasUnbalancedGesture()) << "the press began no gesture: " << host.describe();

        // No mouseUp comes first, so the destructor alone has to end the gesture for whichever
        // part was being dragged.
        closing.reset();
        EXPECT_FALSE (host.hasUnbalancedGesture()) << "the gesture stayed open after the control went: " << host.describe();
    }
}
