/*
 * Tests the sidebar panel in both directions of its link to the processor. Parameter changes go in
 * through setParameter and are read back as signed weights and slider gains; slider actions go in
 * through the listener calls or real mouse events and are read back as begin, value and end
 * entries in the host recorder's log. The panel's two weights are the state between these
 * directions, and several tests turn on when they are recomputed. A drag start must come before a
 * change and a drag end after it, and mouse tests need a paint first. Layout and colours are
 * checked on the panel alone and inside the whole editor.
 */
#include <gtest/gtest.h>

#include "editor/Palette.h"
#include "editor/SecondaryPanel.h"
#include "helpers/HostListenerRecorder.h"
#include "helpers/MessagePump.h"
#include "helpers/MouseEvents.h"
#include "helpers/ParameterHelpers.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

using namespace TestHelpers;

namespace
{
    // Child order is a rule here: child 0 is the left slider and child 1 the right one, and other
    // tests read the group selector as child 2. A new child added in front of them breaks the
    // fixture.
    VerticalMeterSlider& sliderOf (SecondaryPanel& panel, int childIndex)
    {
        auto* slider = dynamic_cast<VerticalMeterSlider*> (panel.getChildComponent (childIndex));
        EXPECT_NE (slider, nullptr) << "child " << childIndex << " of the sidebar is not a capsule slider";
        return *slider;
    }

    /** What a slider shows: its gain and whether it is inverted. */
    struct Shown
    {
        // The gain is a magnitude and the sign lives in the flag alone: a weight of -0.3 shows as
        // gain 0.3 with inverted true.
        float gain;
        bool inverted;
    };

    Shown shownBy (VerticalMeterSlider& slider)
    {
        return { slider.getGain(), slider.isInverted() };
    }

    /** One user action on a slider, reported the way the sliders report it: the slider
        shows what the user set, then tells its listener, inside a drag-start/drag-end pair. */
    void sliderAction (SecondaryPanel& panel, VerticalMeterSlider& slider, float gain, bool inverted)
    {
        panel.sliderDragStarted (slider.sliderName);
        // setGain calls no listener, so the panel learns of the new value through the explicit
        // call that follows.
        slider.setGain (gain, inverted);
        panel.sliderValueChanged (gain, inverted, slider.sliderName);
        panel.sliderDragEnded (slider.sliderName);
    }

    // Members are built in the order written: the processor must exist before the recorder and the
    // panel that take it, and the slider references can be bound once the panel has made its
    // children.
    struct SecondaryPanelTest : public ::testing::Test
    {
        SecondaryPanelTest()
        {
            // The size gives the sliders their bounds, which the snapshots and mouse positions in
            // the tests depend on.
            panel.setSize (220, 400);
        }

        void setDirectionAndOutput (float direction, float outputDb)
        {
            setParameter (processor, ParameterIds::direction, direction);
            setParameter (processor, ParameterIds::output, outputDb);
            // The two changes above reach the recorder too, so the log is emptied to leave a test
            // with the events of its own action.
            host.clear();
        }

        PluginProcessor processor;
        HostListenerRecorder host { processor };
        SecondaryPanel panel { processor };
        VerticalMeterSlider& left = sliderOf (panel, 0);
        VerticalMeterSlider& right = sliderOf (panel, 1);
    };
}

//==============================================================================
TEST_F (SecondaryPanelTest, LaysOutTheWorked220By400Panel)
{
    // The static call works from a bare size. The last three rows of the table compare the same
    // numbers with the bounds that the fixture's panel really gave its children.
    const auto layout = SecondaryPanel::layoutFor (220, 400);

    EXPECT_FLOAT_EQ (layout.fontPointHeight, 14.0f);

    // Across the width, 22 + 77 + 22 + 77 + 22 makes 220, so margins and gap are equal. The labels
    // meet on the centre line: "1" and "front" end at x 110, where "2" and "back" begin. The rows
    // leave y 240 to 243, 276 to 299 and 396 to 399 free.
    const struct
    {
        const char* what;
        juce::Rectangle<int> actual, expected;
    } cases[] = {
        { "\"Inputs\" row", layout.inputsLabel, { 0, 0, 220, 40 } },
        { "slider row", layout.sliderRow, { 0, 40, 220, 200 } },
        { "channel row", layout.channelLabel, { 0, 244, 220, 20 } },
        { "front/back row", layout.frontBackLabel, { 0, 264, 220, 12 } },
        { "\"Pattern Sync\" row", layout.patternSyncLabel, { 0, 300, 220, 32 } },
        { "group selector row", layout.buttonPanel, { 0, 332, 220, 64 } },
        { "left slider", layout.leftSlider, { 22, 40, 77, 200 } },
        { "right slider", layout.rightSlider, { 121, 40, 77, 200 } },
        { "\"1\"", layout.one, { 69, 244, 41, 20 } },
        { "\"2\"", layout.two, { 110, 244, 43, 20 } },
        { "\"front\"", layout.front, { 66, 264, 44, 12 } },
        { "\"back\"", layout.back, { 110, 264, 44, 12 } },
        { "left slider's bounds", left.getBounds(), { 22, 40, 77, 200 } },
        { "right slider's bounds", right.getBounds(), { 121, 40, 77, 200 } },
        { "group selector's bounds", panel.getChildComponent (2)->getBounds(), { 0, 332, 220, 64 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.what << " is " << c.actual.toString();

    // JUCE paints nothing behind an opaque component, so the panel has to fill its whole area
    // itself.
    EXPECT_TRUE (panel.isOpaque());
}

TEST (SecondaryPanelArithmetic, WeightsFollowDirectionAndOutput)
{
    // With g = 10^(dB/20), the rows fit left = g * min (1, 1 + 2 * direction) and right = g * min
    // (1, 1 - 2 * direction). At 0.75 and -6 dB, g is 0.501, the left weight is g and the right is
    // 0.501 * -0.5 = -0.251.
    const struct
    {
        float direction, outputDb, left, right;
    } cases[] = {
        { -1.0f, 0.0f, -1.0f, 1.0f },
        { -0.5f, 0.0f, 0.0f, 1.0f },
        { 0.0f, 0.0f, 1.0f, 1.0f },
        { 0.5f, 0.0f, 1.0f, 0.0f },
        { 1.0f, 0.0f, 1.0f, -1.0f },
        { 0.75f, -6.0f, 0.501f, -0.251f },
        { 0.0f, -50.0f, 0.00316f, 0.00316f },
    };

    for (const auto& c : cases)
    {
        const auto weights = SecondaryPanel::weightsForParameters (c.direction, c.outputDb);
        // The tolerance covers the table's rounding to three decimals, such as 0.251 for 0.2506.
        EXPECT_NEAR (weights.left, c.left, 5e-4f) << "left weight at direction " << c.direction << ", " << c.outputDb << " dB";
        EXPECT_NEAR (weights.right, c.right, 5e-4f) << "right weight at direction " << c.direction << ", " << c.outputDb << " dB";
    }

    // -50 dB is a gain of 10^-2.5, about 0.00316. The lower bound guards against a conversion that
    // treats the bottom of the range as zero, which would lose the ratio between the two weights.
    EXPECT_GT (SecondaryPanel::weightsForParameters (0.0f, -50.0f).left, 0.003f) << "-50 dB must not give silence";
}

TEST_F (SecondaryPanelTest, SlidersShowTheWeightsOfTheParameters)
{
    const struct
    {
        float direction, outputDb, leftGain;
        bool leftInverted;
        float rightGain;
        bool rightInverted;
    } cases[] = {
        { 0.0f, 0.0f, 1.0f, false, 1.0f, false },
        { 1.0f, 0.0f, 1.0f, false, 1.0f, true },
        { -1.0f, 0.0f, 1.0f, true, 1.0f, false },
        { 0.75f, -6.0f, 0.501f, false, 0.251f, true },
    };

    // One panel serves the whole table, so an inverted flag set by one row has to be cleared by
    // the next: the right slider is inverted in row two and upright again in row three.
    for (const auto& c : cases)
    {
        setDirectionAndOutput (c.direction, c.outputDb);
        const auto l = shownBy (left);
        const auto r = shownBy (right);

        EXPECT_NEAR (l.gain, c.leftGain, 5e-4f) << "left slider at direction " << c.direction << ", " << c.outputDb << " dB";
        EXPECT_EQ (l.inverted, c.leftInverted) << "left slider at direction " << c.direction << ", " << c.outputDb << " dB";
        EXPECT_NEAR (r.gain, c.rightGain, 5e-4f) << "right slider at direction " << c.direction << ", " << c.outputDb << " dB";
        EXPECT_EQ (r.inverted, c.rightInverted) << "right slider at direction " << c.direction << ", " << c.outputDb << " dB";
    }
}

TEST_F (SecondaryPanelTest, SliderActionsSetOutputThenDirectionInOneGestureEach)
{
    // In these rows the louder weight ends up positive and the quieter one carries the inversion.
    // Row one sets left to -0.8 against right 0.5, which becomes 0.8 and -0.5. The output is 20 *
    // log10 (0.8) = -1.938 dB, and -0.5 / 0.8 = 1 - 2 * direction gives 0.8125. At equal loudness,
    // in row three, the slider that was set keeps its inversion.
    const struct
    {
        const char* what;
        float startDirection, startDb;
        const char* slider;
        float gain;
        bool inverted;
        // The passed values are exact results; the host values are what the parameter holds
        // afterwards, so -1.938 becomes -1.9 and -6.0206 becomes -6.0.
        float leftWeight, rightWeight, passedDb, passedDirection, hostDb, hostDirection;
    } cases[] = {
        { "left set to 0.8 inverted, right at 0.5", 0.25f, 0.0f, "leftSlider", 0.8f, true, 0.8f, -0.5f, -1.938f, 0.8125f, -1.9f, 0.8125f },
        { "right inverted, left at 0.3 inverted", -0.65f, 0.0f, "rightSlider", 1.0f, true, -0.3f, 1.0f, 0.0f, -0.65f, 0.0f, -0.65f },
        { "left set to 0.5 inverted, right at 0.5", 0.25f, 0.0f, "leftSlider", 0.5f, true, -0.5f, 0.5f, -6.0206f, -1.0f, -6.0f, -1.0f },
    };

    for (const auto& c : cases)
    {
        setDirectionAndOutput (c.startDirection, c.startDb);

        // This must run before the action below, while the panel still holds the weights of the
        // start parameters.
        const auto change = SecondaryPanel::applySliderValue (panel.getWeights(), c.gain, c.inverted, c.slider);
        EXPECT_NEAR (change.weights.left, c.leftWeight, 1e-3f) << c.what << ": left weight";
        EXPECT_NEAR (change.weights.right, c.rightWeight, 1e-3f) << c.what << ": right weight";
        EXPECT_NEAR (change.outputDecibels, c.passedDb, 2e-3f) << c.what << ": output passed";
        // This one is an ASSERT because the next line dereferences the optional.
        ASSERT_TRUE (change.direction.has_value()) << c.what << ": no direction passed";
        EXPECT_NEAR (*change.direction, c.passedDirection, 1e-4f) << c.what << ": direction passed";

        // Wrapping the name in juce::String compares the text; two const char pointers would be
        // compared by address.
        sliderAction (panel, juce::String (c.slider) == "leftSlider" ? left : right, c.gain, c.inverted);

        // A value that does not change is not sent again: the round trip sends no values.
        auto expectedEvents = juce::StringArray ({ "begin param_direction", "begin param_output" });

        // Row two starts at 0 dB and -0.65 and arrives there again, so its log holds four begin
        // and end entries and no value. When both values move, the output comes first.
        if (c.hostDb != c.startDb)
            expectedEvents.add ("param_output = " + juce::String (c.hostDb, 4));

        if (c.hostDirection != c.startDirection)
            expectedEvents.add ("param_direction = " + juce::String (c.hostDirection, 4));

        expectedEvents.addArray ({ "end param_direction", "end param_output" });
        EXPECT_EQ (host.log(), expectedEvents) << c.what << ": " << host.log().joinIntoString (", ");
        EXPECT_NEAR (rawValue (processor, ParameterIds::output), c.hostDb, 1e-4f) << c.what << ": host output";
        EXPECT_NEAR (rawValue (processor, ParameterIds::direction), c.hostDirection, 1e-4f) << c.what << ": host direction";

        const auto l = shownBy (left);
        const auto r = shownBy (right);
        // The sliders keep the exact weights, not ones recomputed from the rounded output: -1.9 dB
        // would give 0.8035, which is outside the tolerance around 0.8.
        EXPECT_NEAR (l.gain, std::abs (c.leftWeight), 1e-3f) << c.what << ": left slider gain";
        EXPECT_EQ (l.inverted, c.leftWeight < 0.0f) << c.what << ": left slider inverted";
        EXPECT_NEAR (r.gain, std::abs (c.rightWeight), 1e-3f) << c.what << ": right slider gain";
        EXPECT_EQ (r.inverted, c.rightWeight < 0.0f) << c.what << ": right slider inverted";
    }
}

TEST_F (SecondaryPanelTest, BothSlidersAtZeroGiveTheOutputFloorAndKeepTheDirection)
{
    setDirectionAndOutput (0.5f, 0.0f); // left 1, right 0

    // The right weight is already 0, so this makes both zero. The direction comes from the ratio
    // of the weights, which does not exist here, hence the empty optional.
    const auto change = SecondaryPanel::applySliderValue (panel.getWeights(), 0.0f, false, "leftSlider");
    EXPECT_FLOAT_EQ (change.outputDecibels, -50.0f);
    EXPECT_FALSE (change.direction.has_value()) << "a direction was passed for two silent capsules";

    sliderAction (panel, left, 0.0f, false);

    // Both gestures still open and close, although no direction was passed.
    EXPECT_EQ (host.gestures(), juce::StringArray ({ "begin param_direction", "begin param_output", "end param_direction", "end param_output" }))
        << host.log().joinIntoString (", ");
    EXPECT_FLOAT_EQ (rawValue (processor, ParameterIds::output), -50.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, ParameterIds::direction), 0.5f) << "the direction moved";
}

TEST_F (SecondaryPanelTest, ChangeFromElsewhereDuringADragLeavesTheSlidersUntilTheNextChange)
{
    setDirectionAndOutput (0.0f, 0.0f);

    panel.sliderDragStarted ("leftSlider");
    panel.sliderValueChanged (0.6f, false, "leftSlider");
    // If these two changes got through, direction -1 at -12 dB would move the weights to about
    // -0.251 and 0.251.
    setParameter (processor, ParameterIds::direction, -1.0f);
    setParameter (processor, ParameterIds::output, -12.0f);

    EXPECT_FLOAT_EQ (panel.getWeights().left, 0.6f) << "a change from elsewhere moved the left slider during the drag";
    EXPECT_FLOAT_EQ (panel.getWeights().right, 1.0f) << "a change from elsewhere moved the right slider during the drag";
    EXPECT_FLOAT_EQ (shownBy (right).gain, 1.0f);

    panel.sliderDragEnded ("leftSlider");
    // An update posted to the message queue would run here, so the check below also covers a
    // delayed recomputation.
    TestHelpers::pumpMessages (20);
    EXPECT_FLOAT_EQ (panel.getWeights().left, 0.6f) << "the drag's end recomputed the weights";

    setParameter (processor, ParameterIds::direction, 0.5f);

    // The -12 dB set during the drag was held back from the weights but not lost: the left weight
    // becomes about 0.251 and the right 1 - 2 * 0.5 = 0.
    const auto expected = SecondaryPanel::weightsForParameters (0.5f, -12.0f);
    EXPECT_FLOAT_EQ (panel.getWeights().left, expected.left) << "the next change did not recompute the left weight";
    EXPECT_FLOAT_EQ (panel.getWeights().right, expected.right) << "the next change did not recompute the right weight";
    EXPECT_NEAR (shownBy (left).gain, expected.left, 1e-6f);
    EXPECT_NEAR (shownBy (right).gain, 0.0f, 1e-6f);
}

TEST_F (SecondaryPanelTest, GroupColoursReachBothSliderHandlesInAllThreeForms)
{
    setParameter (processor, ParameterIds::group, 3.0f);

    const auto c = juce::Colour (175, 85, 215);

    // At gain 1 each handle fills the top 24 px of its meter strip; this point is clear of
    // the handle's "+" and of its round ends.
    const struct
    {
        VerticalMeterSlider& slider;
        juce::Point<int> onHandle;
    } sliders[] = { { left, { 60, 12 } }, { right, { 2, 12 } } };

    for (const auto& s : sliders)
    {
        const auto handleCentre = juce::Point<float> ((float) s.slider.getMeterArea().getCentreX(), 12.0f);
        // Each call paints afresh. The first call also makes the handle's hit area, so it has to
        // come before the mouse events.
        const auto pixel = [&s] { return s.slider.createComponentSnapshot (s.slider.getLocalBounds(), true, 1.0f).getPixelAt (s.onHandle.x, s.onHandle.y); };

        EXPECT_EQ (pixel(), c) << s.slider.sliderName << ": normal handle colour";

        s.slider.mouseMove (mouseEventAt (s.slider, handleCentre, handleCentre));
        EXPECT_EQ (pixel(), c.brighter (0.1f)) << s.slider.sliderName << ": hover handle colour";

        // The pointer is still over the handle, so this also shows that the dragged colour wins
        // over the hover colour.
        s.slider.mouseDown (mouseEventAt (s.slider, handleCentre, handleCentre));
        EXPECT_EQ (pixel(), c.brighter (0.3f)) << s.slider.sliderName << ": dragged handle colour";
        s.slider.mouseUp (mouseEventAt (s.slider, handleCentre, handleCentre));
    }

    EXPECT_FALSE (panel.isApplyingSliderChanges()) << "a press and release left the panel inside a gesture";
}

// The fixture is not used because the panel has to go while the processor and the recorder live on
// to log what its destruction sends.
TEST (SecondaryPanel, ClosingDuringASliderDragEndsTheHostGestures)
{
    PluginProcessor processor;
    HostListenerRecorder host (processor);
    auto panel = std::make_unique<SecondaryPanel> (processor);

    panel->sliderDragStarted ("rightSlider");
    panel->sliderValueChanged (0.5f, false, "rightSlider");
    // The drag is still open here. A begin without its end would leave the host treating both
    // parameters as held.
    panel.reset();

    EXPECT_EQ (host.gestures(), juce::StringArray ({ "begin param_direction", "begin param_output", "end param_direction", "end param_output" }))
        << host.log().joinIntoString (", ");
}

TEST (SecondaryPanel, SlidersMeterInputsZeroAndOneWhileThePanelExists)
{
    PluginProcessor processor;

    {
        // The inner scope destroys the panel before the processor, so the meters can still be read
        // afterwards.
        SecondaryPanel panel (processor);
        EXPECT_TRUE (processor.inputMeters[0]->enabled.load()) << "input 0 is not metered";
        EXPECT_TRUE (processor.inputMeters[1]->enabled.load()) << "input 1 is not metered";
    }

    EXPECT_FALSE (processor.inputMeters[0]->enabled.load()) << "input 0 is still metered after the panel went";
    EXPECT_FALSE (processor.inputMeters[1]->enabled.load()) << "input 1 is still metered after the panel went";
}

TEST_F (SecondaryPanelTest, DraggingALeftHandleIsOneGestureOnEachParameter)
{
    // Both sliders at 1: the left handle fills the top 24 px of its strip.
    const juce::Point<float> press { 67.0f, 12.0f };
    const juce::Point<float> release { 67.0f, 100.0f };
    left.createComponentSnapshot (left.getLocalBounds()); // a paint makes the handle's hit area

    left.mouseDown (mouseEventAt (left, press, press));
    // The two moves, 38 px and then 88 px from the press, belong to one press and must not open a
    // second gesture.
    left.mouseDrag (mouseEventAt (left, { 67.0f, 50.0f }, press));
    left.mouseDrag (mouseEventAt (left, release, press));
    left.mouseUp (mouseEventAt (left, release, press));

    // 88 px of the handle's 176 px travel: the left weight falls to 0.5.
    EXPECT_FLOAT_EQ (panel.getWeights().left, 0.5f);
    EXPECT_FLOAT_EQ (panel.getWeights().right, 1.0f);
    // Left 0.5 against right 1 gives 1 + 2 * direction = 0.5, so the direction is -0.25. The right
    // weight is still the loudest at 1, which keeps the output at 0 dB.
    EXPECT_NEAR (rawValue (processor, ParameterIds::direction), -0.25f, 1e-6f);
    EXPECT_FLOAT_EQ (rawValue (processor, ParameterIds::output), 0.0f);
    EXPECT_EQ (host.gestures(), juce::StringArray ({ "begin param_direction", "begin param_output", "end param_direction", "end param_output" }))
        << host.log().joinIntoString (", ");
}

//==============================================================================
TEST (SidebarInTheEditor, SnapshotAt720By400ShowsTheSidebarTracksAndGroupColour)
{
    PluginProcessor processor;
    setParameter (processor, ParameterIds::group, 3.0f);

    // Declared after the processor, the editor is destroyed first, as JUCE requires.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    // The points below are fixed pixel positions, so another editor size would make them
    // meaningless; the test stops here instead.
    ASSERT_EQ (editor->getWidth(), 720);
    ASSERT_EQ (editor->getHeight(), 400);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto groupC = juce::Colour (175, 85, 215);

    // The sidebar is the right 220 px. Its left slider's meter strip runs over x 580..598,
    // its right slider's over 621..639, both from y 41 to 238; the handles, at gain 1, fill
    // y 40..63; the group selector's dot is centred near (547.6, 348.3).
    const struct
    {
        const char* what;
        juce::Point<int> at;
        juce::Colour expected;
    } cases[] = {
        { "sidebar background under the rows", { 505, 398 }, charcoal },
        { "sidebar background beside the left slider", { 510, 150 }, charcoal },
        { "sidebar background between the sliders", { 610, 150 }, charcoal },
        { "left slider's track", { 589, 200 }, paleGrey },
        { "right slider's track", { 630, 200 }, paleGrey },
        { "left slider's handle", { 582, 52 }, groupC },
        { "right slider's handle", { 637, 52 }, groupC },
        { "group selector's dot", { 547, 348 }, groupC },
    };

    for (const auto& c : cases)
        EXPECT_EQ (image.getPixelAt (c.at.x, c.at.y), c.expected)
            << c.what << " at " << c.at.toString() << " is " << image.getPixelAt (c.at.x, c.at.y).toDisplayString (true);

    // Glyph edges blend with the background, so the exact colour appears inside the strokes. A low
    // count proves that the heading is there without tying the test to one font's shapes.
    int aliceBluePixels = 0;

    for (int y = 0; y < 40; ++y)
        for (int x = 500; x < 720; ++x)
            if (image.getPixelAt (x, y) == juce::Colours::aliceblue)
                ++aliceBluePixels;

    EXPECT_GT (aliceBluePixels, 10) << "no \"Inputs\" heading in aliceblue";

    // Without this environment variable the test writes no file.
    if (const auto* dir = std::getenv ("DUPLEXA_SNAPSHOT_DIR"))
    {
        juce::File file (juce::File (juce::String (dir)).getChildFile ("sidebar-editor-720x400.png"));
        // juce::FileOutputStream appends to an existing file, so an older picture has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
