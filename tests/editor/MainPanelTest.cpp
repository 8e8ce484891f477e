/*
 * Tests the main panel and the About box on a real processor: layout, sidebar toggle, group label
 * and logo clicks. Each fixture test gets a new processor and panel, reaches the children by
 * z-order index, and acts either as the host, by setting a parameter, or as the user, by a click.
 * The toggle's bounds and the logo area stay empty until the first paint, so tests that need them
 * set a size and paint first. A recorder on the processor shows which gestures the host saw.
 */
#include "helpers/HostListenerRecorder.h"
#include "helpers/MessagePump.h"
#include "helpers/MouseEvents.h"
#include "helpers/ScreenviewCounter.h"

#include "editor/AboutBox.h"
#include "editor/MainPanel.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using namespace TestHelpers;

namespace
{
    using Kind = HostListenerRecorder::Kind;

    struct MainPanelView : public ::testing::Test
    {
        MainPanelView()
        {
            ScreenviewCounter::install();
            panel->setVisible (true);
        }

        juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }

        // Taking a snapshot runs the paint code without a window; the image itself is dropped.
        void paintOnce() { juce::ignoreUnused (panel->createComponentSnapshot (panel->getLocalBounds())); }

        // Children from the bottom of the z-order up: the slider, display and pattern-button
        // places, the sidebar toggle, the group label, the About box.
        juce::Component& polarSlider() { return *panel->getChildComponent (0); }
        juce::Component& polarDisplay() { return *panel->getChildComponent (1); }
        juce::Component& patternLabels() { return *panel->getChildComponent (2); }
        // The cast gives null for a child of another type, so these indices must follow the
        // panel's child order.
        juce::Button& sidebarToggle() { return *dynamic_cast<juce::Button*> (panel->getChildComponent (3)); }
        juce::Label& groupLabel() { return *dynamic_cast<juce::Label*> (panel->getChildComponent (4)); }
        juce::Component& aboutBox() { return *panel->getChildComponent (5); }

        PluginProcessor processor;
        // Built from processor, so it must be declared after it; it is then also destroyed first.
        std::unique_ptr<MainPanel> panel = std::make_unique<MainPanel> (processor);
    };
}

TEST_F (MainPanelView, ChildrenAreStackedWithTheAboutBoxOnTop)
{
    // Stops the test on a mismatch, because the accessors below would dereference null if children
    // were missing.
    ASSERT_EQ (panel->getNumChildComponents(), 6);
    EXPECT_EQ (sidebarToggle().getName(), "sidebarToggle");
    EXPECT_NE (dynamic_cast<AboutBox*> (&aboutBox()), nullptr);
    EXPECT_FALSE (aboutBox().isVisible()) << "the About box must start hidden";
}

// The places depend on each other: the pattern row starts at 280 + 60 + 12 = 352, and the display
// ends at 30 + 238 = 268, 12 above the slider.
TEST_F (MainPanelView, LayoutAt500By400MatchesTheWorkedExample)
{
    panel->setSize (500, 400);

    EXPECT_EQ (panel->getFrontLabelArea(), juce::Rectangle<int> (0, 0, 500, 24));
    EXPECT_EQ (polarSlider().getBounds(), juce::Rectangle<int> (35, 280, 430, 60));
    EXPECT_EQ (patternLabels().getBounds(), juce::Rectangle<int> (35, 352, 430, 28));
    EXPECT_EQ (polarDisplay().getBounds(), juce::Rectangle<int> (100, 30, 300, 238));
    EXPECT_EQ (groupLabel().getBounds(), juce::Rectangle<int> (375, 384, 84, 12));
    EXPECT_EQ (aboutBox().getBounds(), juce::Rectangle<int> (0, 0, 500, 400));
    EXPECT_FLOAT_EQ (panel->getFont().getHeightInPoints(), 9.6f);
    EXPECT_FLOAT_EQ (groupLabel().getFont().getHeightInPoints(), 9.6f);

    EXPECT_TRUE (sidebarToggle().getBounds().isEmpty()) << "the toggle is placed by the first paint, not before";
    EXPECT_TRUE (panel->getLogoArea().isEmpty());

    paintOnce();
    EXPECT_EQ (sidebarToggle().getBounds(), juce::Rectangle<int> (465, 188, 30, 24));
    EXPECT_EQ (panel->getLogoArea(), juce::Rectangle<float> (25.0f, 0.0f, 100.0f, 80.0f));
}

// At 500 x 400 the same products are whole, 0.3 x 400 = 120 and 0.75 x 500 = 375, so that size
// cannot show how halves are rounded. The slider height of 47 is half of the 94.
TEST_F (MainPanelView, VerticalStripsRoundHalvesToEvenAndOtherMeasuresAwayFromZero)
{
    // 0.3 x 315 = 94.5 and 0.75 x 350 = 262.5: the bottom strip takes 94, the group label 263.
    panel->setSize (350, 315);

    EXPECT_EQ (panel->getFrontLabelArea(), juce::Rectangle<int> (0, 0, 350, 19));
    EXPECT_EQ (polarSlider().getBounds(), juce::Rectangle<int> (25, 221, 300, 47)) << "the bottom strip must start at 315 - 94";
    EXPECT_EQ (patternLabels().getBounds(), juce::Rectangle<int> (25, 277, 300, 22));
    EXPECT_EQ (polarDisplay().getBounds(), juce::Rectangle<int> (70, 24, 210, 188));
    EXPECT_EQ (groupLabel().getBounds(), juce::Rectangle<int> (263, 302, 59, 9)) << "262.5 must go away from zero";

    paintOnce();
    EXPECT_EQ (sidebarToggle().getBounds(), juce::Rectangle<int> (326, 148, 21, 19));
}

TEST_F (MainPanelView, TinyPanelLaysOutWithoutNegativeSizes)
{
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (3, 500) })
    {
        // One panel goes through all three sizes. At 0 x 0 the snapshot area is empty, so JUCE
        // returns without painting.
        panel->setSize (size.x, size.y);
        paintOnce();

        for (auto* child : panel->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
            EXPECT_TRUE (panel->getLocalBounds().contains (child->getBounds()) || child->getBounds().isEmpty() || child == &sidebarToggle())
                << "a child lies outside the " << size.x << " x " << size.y << " panel";
        }
    }
}

TEST_F (MainPanelView, ToggleClickHidesTheSidebarInOneGesture)
{
    HostListenerRecorder gestures { processor };
    panel->setSize (500, 400);
    ASSERT_TRUE (sidebarToggle().getToggleState()) << "the sidebar is shown by default";

    // triggerClick posts the click instead of running it, so messages must be pumped before its
    // effects show. Waiting for the end event means the whole gesture has been recorded.
    sidebarToggle().triggerClick();
    TestHelpers::pumpUntil ([&] { return gestures.count (Kind::end) > 0; }, 2000);

    EXPECT_EQ (parameter (ParameterIds::sidebar).getValue(), 0.0f);
    EXPECT_EQ (gestures.indicesOf (Kind::begin).size(), 1u) << "one click must be one gesture";
    EXPECT_EQ (gestures.indicesOf (Kind::end).size(), 1u);
    EXPECT_EQ (gestures.indicesOf (Kind::begin).front(), parameter (ParameterIds::sidebar).getParameterIndex());
    EXPECT_FALSE (sidebarToggle().getToggleState());
    EXPECT_TRUE (groupLabel().isVisible()) << "the group name must show while the sidebar is hidden";
}

TEST_F (MainPanelView, HostChangeOfTheSidebarMovesTheToggleWithoutAGesture)
{
    HostListenerRecorder gestures { processor };

    // Starts with false because the sidebar is shown by default, so each step is a real change.
    for (const auto shown : { false, true, false })
    {
        parameter (ParameterIds::sidebar).setValueNotifyingHost (shown ? 1.0f : 0.0f);
        TestHelpers::pumpMessages (20);

        EXPECT_EQ (sidebarToggle().getToggleState(), shown);
        EXPECT_EQ (groupLabel().isVisible(), ! shown);
    }

    EXPECT_TRUE (gestures.indicesOf (Kind::begin).empty()) << "the toggle echoed the host's change back as a gesture";
    EXPECT_TRUE (gestures.indicesOf (Kind::end).empty());
}

TEST_F (MainPanelView, GroupLabelNamesTheCurrentGroup)
{
    const char* const names[] = { "No Group", "Group A", "Group B", "Group C", "Group D" };
    auto& group = parameter (ParameterIds::group);

    // Each index differs from the one before, so a label that missed an update would still show
    // the previous name. No messages are pumped, so the label must change within the parameter
    // change itself.
    for (int index : { 3, 0, 4, 1, 2 })
    {
        group.setValueNotifyingHost (group.convertTo0to1 ((float) index));
        EXPECT_EQ (groupLabel().getText(), names[index]) << "group " << index;
    }
}

TEST_F (MainPanelView, ToggleTrianglePointsLeftWhileTheSidebarIsShownAndRightWhileHidden)
{
    panel->setSize (500, 400);
    paintOnce();
    ASSERT_EQ (sidebarToggle().getBounds(), juce::Rectangle<int> (465, 188, 30, 24));

    // The 100 x 150 triangle fits the 30 x 24 toggle as 16 x 24, from x 472 to 488.
    const struct
    {
        bool shown;
        // The inside point is near the middle row and is grey whichever way the triangle points,
        // so it proves that one is drawn. The outside point proves the direction: at x 475 a
        // left-pointing triangle reaches less than 3 pixels from row 200 and leaves row 192 as
        // background, while a right-pointing one reaches over 9 and would colour it.
        juce::Point<int> inside, outside;
    } cases[] = {
        { true, { 485, 200 }, { 475, 192 } },
        { false, { 475, 200 }, { 485, 192 } },
    };

    for (const auto& c : cases)
    {
        parameter (ParameterIds::sidebar).setValueNotifyingHost (c.shown ? 1.0f : 0.0f);
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());

        EXPECT_EQ (image.getPixelAt (c.inside.x, c.inside.y).getARGB(), midGrey.getARGB())
            << "sidebar " << (c.shown ? "shown" : "hidden") << ": no midGrey triangle at " << c.inside.toString();
        EXPECT_EQ (image.getPixelAt (c.outside.x, c.outside.y).getARGB(), offWhite.getARGB())
            << "sidebar " << (c.shown ? "shown" : "hidden") << ": the triangle points the wrong way";
    }
}

TEST_F (MainPanelView, AboutBoxOpensOnlyFromThePaintedLogoAreaAndAnyClickClosesIt)
{
    panel->setSize (500, 400);

    pressAt (*panel, { 50.0f, 40.0f });
    EXPECT_FALSE (aboutBox().isVisible()) << "a click before the first paint opened the About box";

    paintOnce();

    const struct
    {
        // The logo area spans x 25 to 125 and y 0 to 80; the display starts at (100, 30). The
        // click at (124.9, 29.4) rounds to (125, 29), just above the display, so the panel gets
        // it, and its unrounded x is still below 125. The one at (124.9, 79.9) rounds to (125,
        // 80), which the display covers.
        juce::Point<float> position;
        bool opens;
    } clicks[] = {
        { { 25.0f, 0.0f }, true },   // left and top edges belong to the logo area
        { { 124.9f, 29.4f }, true }, // the framework finds children at the rounded position
        { { 99.4f, 79.9f }, true },
        { { 125.0f, 20.0f }, false }, // the right and bottom edges do not
        { { 60.0f, 80.0f }, false },
        { { 24.9f, 40.0f }, false },
        { { 124.9f, 79.9f }, false }, // in the logo area, but the polar display takes the click
        { { 250.0f, 27.0f }, false }, // the panel between "front" and the polar display
    };

    for (const auto& click : clicks)
    {
        pressAt (*panel, click.position);
        EXPECT_EQ (aboutBox().isVisible(), click.opens) << "click at " << click.position.toString();

        // Closing the box again lets every click in the table start from a closed one.
        if (aboutBox().isVisible())
        {
            // Over the toggle: the box covers it, and the click closes the box.
            EXPECT_EQ (pressAt (*panel, { 480.0f, 200.0f }), &aboutBox());
            EXPECT_FALSE (aboutBox().isVisible()) << "a click on the open About box did not close it";
            EXPECT_TRUE (sidebarToggle().getToggleState()) << "the click reached the covered toggle";
        }
    }

    // The panel's own handler closes an open box too.
    pressAt (*panel, { 50.0f, 40.0f });
    ASSERT_TRUE (aboutBox().isVisible());
    // Called directly, because a press through pressAt would land on the box that covers the
    // panel.
    panel->mouseDown (mouseEventAt (*panel, { 50.0f, 40.0f }, { 50.0f, 40.0f }));
    EXPECT_FALSE (aboutBox().isVisible());
}

TEST (AboutBox, CardTextListsProductVersionAndMakerLines)
{
    const auto lines = juce::StringArray::fromLines (AboutBox::getText());

    ASSERT_EQ (lines.size(), 9) << AboutBox::getText();
    EXPECT_EQ (lines[0], "Quorvane Duplexa Pattern");
    EXPECT_EQ (lines[1], "");
    EXPECT_EQ (lines[2], "Version: 1.1.0");
    EXPECT_EQ (lines[3], "CPU Type: Intel");
    EXPECT_EQ (lines[4], "");

    for (int i = 5; i < 9; ++i)
        EXPECT_TRUE (lines[i].isNotEmpty()) << "maker line " << i - 4 << " is empty";

    EXPECT_FALSE (AboutBox::getText().endsWithChar ('\n'));
}
