/*
 * Opens real editors on a real processor and checks how big they are, what the UIsize property of
 * the processor's state holds and where the child components lie. Opening reads the stored height,
 * works out the width from the sidebar parameter and writes the height back, so the stored value
 * carries over from one opening to the next unless a test sets it. Sidebar toggles, corner drags
 * and sizes handed over by a host then act on the open editor. The last tests count the logged
 * screenviews and look at painted pixels.
 */
#include "helpers/MessagePump.h"
#include "helpers/MouseEvents.h"
#include "helpers/ScreenviewCounter.h"

#include "editor/Palette.h"
#include "editor/PluginEditor.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace TestHelpers;

namespace
{
    const juce::Identifier uiSize { "UIsize" };

    struct EditorWindow : public ::testing::Test
    {
        EditorWindow() { ScreenviewCounter::install(); }

        void setSidebar (bool shown)
        {
            processor.parameters.getParameter (ParameterIds::sidebar)->setValueNotifyingHost (shown ? 1.0f : 0.0f);
        }

        std::unique_ptr<PluginEditor> openEditor()
        {
            // The caller owns the editor. It has to go before the processor it refers to, and
            // does: the tests keep it in a local, while the processor is a member of the fixture.
            // The result is null if the processor gives another kind of editor.
            return std::unique_ptr<PluginEditor> (dynamic_cast<PluginEditor*> (processor.createEditor()));
        }

        // The editor's children: the main window, then the corner handle; the main window's:
        // the main panel, then the sidebar.
        static juce::Component& mainWindowOf (PluginEditor& editor) { return *editor.getChildComponent (0); }
        static juce::Component& resizerOf (PluginEditor& editor) { return *editor.getChildComponent (1); }
        static juce::Component& mainPanelOf (PluginEditor& editor) { return *mainWindowOf (editor).getChildComponent (0); }
        static juce::Component& sidebarOf (PluginEditor& editor) { return *mainWindowOf (editor).getChildComponent (1); }

        PluginProcessor processor;
    };

    juce::String sizeOf (const juce::Component& c)
    {
        return juce::String (c.getWidth()) + " x " + juce::String (c.getHeight());
    }
}

TEST_F (EditorWindow, CreateEditorGivesThePluginEditor)
{
    const auto editor = openEditor();
    ASSERT_NE (editor, nullptr) << "createEditor does not return a PluginEditor";
    EXPECT_FALSE (editor->isResizable()) << "the host must not be told that the editor is resizable";
}

TEST_F (EditorWindow, OpensAtTheStoredHeightWithTheWidthOfTheSidebarRatio)
{
    // The width is the height times 1.8 with the sidebar and times 1.25 without it, rounded: 333 *
    // 1.8 = 599.4 gives 599 and 333 * 1.25 = 416.25 gives 416. An empty var stands for a state
    // without the property, which opens at 400.
    const struct
    {
        juce::var stored;
        bool sidebar;
        int width, height;
    } cases[] = {
        { {}, true, 720, 400 },
        { {}, false, 500, 400 },
        { 333, true, 599, 333 },
        { 333, false, 416, 333 },
        { "333", true, 599, 333 }, // as a restored state gives it
        { 1000, false, 1250, 1000 },
        { 1000, true, 1800, 1000 },
        { 250, true, 450, 250 }, // the drag limits do not apply when opening
        { 2000, true, 3600, 2000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("UIsize " + (c.stored.isVoid() ? juce::String ("absent") : c.stored.toString()) + ", sidebar " + (c.sidebar ? "shown" : "hidden"));

        // The previous opening has written UIsize, so the absent case must remove it rather than
        // leave it alone.
        if (c.stored.isVoid())
            processor.parameters.state.removeProperty (uiSize, nullptr);
        else
            processor.parameters.state.setProperty (uiSize, c.stored, nullptr);

        setSidebar (c.sidebar);
        const auto editor = openEditor();

        EXPECT_EQ (editor->getWidth(), c.width) << "editor is " << sizeOf (*editor);
        EXPECT_EQ (editor->getHeight(), c.height) << "editor is " << sizeOf (*editor);
        EXPECT_EQ (processor.parameters.state.getProperty (uiSize).toString(), juce::String (c.height)) << "UIsize was not written on opening";
        EXPECT_EQ (resizerOf (*editor).getBounds(), juce::Rectangle<int> (c.width - 16, c.height - 16, 16, 16));
        EXPECT_EQ (mainWindowOf (*editor).getBounds(), editor->getLocalBounds());
    }
}

TEST_F (EditorWindow, StoredHeightThatNoEditorCouldHaveWrittenOpensAtTheDefault)
{
    // None of these is a positive whole number of at most 2000, plain or as digits in a string:
    // 2001 is just past the 2000 that the opening test accepts, and 1 << 40 would become 0 if it
    // were cut to 32 bits. The sidebar stays shown, so the default of 400 comes with a width of
    // 720.
    const juce::var unusable[] = {
        "abc",
        "",
        "12abc",
        "3.5",
        "1e3",
        "0",
        "-5",
        0,
        -5,
        2001,
        1000000000,
        (juce::int64) 1 << 40,
        333.5,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        true,
        juce::var (juce::Array<juce::var> { 333 }),
    };

    for (const auto& stored : unusable)
    {
        SCOPED_TRACE ("UIsize " + stored.toString());
        processor.parameters.state.setProperty (uiSize, stored, nullptr);
        const auto editor = openEditor();

        EXPECT_EQ (editor->getHeight(), 400) << "editor is " << sizeOf (*editor);
        EXPECT_EQ (editor->getWidth(), 720);
        EXPECT_EQ ((int) processor.parameters.state.getProperty (uiSize), 400) << "the unusable value was kept";
    }
}

TEST_F (EditorWindow, TogglingTheSidebarKeepsTheHeightAndTheMainPanelWidth)
{
    // The hidden widths fit the height times 1.251, not 1.25: 333 gives 416.58, so 417, one more
    // than an editor opened with the sidebar hidden. The factor matches the main panel's share of
    // the full width, 1.8 * 0.695.
    const struct
    {
        int storedHeight;
        int shownWidth, hiddenWidth;
    } cases[] = {
        { 333, 599, 417 },
        { 1000, 1800, 1251 },
        { 400, 720, 500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("UIsize " + juce::String (c.storedHeight));
        processor.parameters.state.setProperty (uiSize, c.storedHeight, nullptr);
        setSidebar (true);
        const auto editor = openEditor();
        ASSERT_EQ (editor->getWidth(), c.shownWidth);
        // Taken while the sidebar is shown, for comparison after hiding it. At height 333 the
        // sidebar takes 599 * 0.305 = 182.7, so 183, which leaves 416; the hidden editor is 417
        // wide, hence the tolerance of one pixel below.
        const auto shownPanelWidth = mainPanelOf (*editor).getWidth();

        setSidebar (false);
        EXPECT_EQ (editor->getWidth(), c.hiddenWidth) << "hiding gave " << sizeOf (*editor);
        EXPECT_EQ (editor->getHeight(), c.storedHeight);
        EXPECT_FALSE (sidebarOf (*editor).isVisible());
        EXPECT_EQ (mainPanelOf (*editor).getBounds(), editor->getLocalBounds());
        EXPECT_LE (std::abs (mainPanelOf (*editor).getWidth() - shownPanelWidth), 1) << "the main panel changed its width";

        setSidebar (true);
        EXPECT_EQ (editor->getWidth(), c.shownWidth) << "showing again gave " << sizeOf (*editor);
        EXPECT_EQ (editor->getHeight(), c.storedHeight);
        EXPECT_TRUE (sidebarOf (*editor).isVisible());
    }
}

TEST_F (EditorWindow, SidebarTakesItsShareOfTheWidthOnTheRight)
{
    // The sidebar takes 0.305 of the width and the panel the rest, so the two meet without a gap:
    // 900 * 0.305 = 274.5 gives 274 and 900 - 274 = 626; 720 * 0.305 = 219.6 gives 220 and 500.
    const struct
    {
        int storedHeight;
        juce::Rectangle<int> panel, sidebar;
    } cases[] = {
        { 500, { 0, 0, 626, 500 }, { 626, 0, 274, 500 } }, // 274.5 goes to the even neighbour
        { 400, { 0, 0, 500, 400 }, { 500, 0, 220, 400 } },
    };

    for (const auto& c : cases)
    {
        processor.parameters.state.setProperty (uiSize, c.storedHeight, nullptr);
        const auto editor = openEditor();

        EXPECT_EQ (mainPanelOf (*editor).getBounds(), c.panel) << "at " << sizeOf (*editor);
        EXPECT_EQ (sidebarOf (*editor).getBounds(), c.sidebar) << "at " << sizeOf (*editor);
        EXPECT_TRUE (sidebarOf (*editor).isVisible());
    }
}

TEST_F (EditorWindow, HostAutomationOfTheSidebarFromAnotherThreadResizesTheOpenEditor)
{
    const auto editor = openEditor();
    ASSERT_EQ (editor->getWidth(), 720);

    // The thread is joined before any messages are pumped, so the parameter has already changed
    // when the wait begins. What remains is for the message thread to act on it.
    std::thread host ([this] { setSidebar (false); });
    host.join();

    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return editor->getWidth() == 500; })) << "editor stayed " << sizeOf (*editor);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_FALSE (sidebarOf (*editor).isVisible());
    EXPECT_EQ (mainPanelOf (*editor).getBounds(), juce::Rectangle<int> (0, 0, 500, 400));
}

TEST_F (EditorWindow, SavedStateHoldsTheHeightTheEditorHad)
{
    // Goes through the binary form a host would save instead of reading the property directly. The
    // two fallback texts tell a state that could not be read from one without UIsize.
    const auto savedHeight = [this] {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        return xml == nullptr ? juce::String ("no state") : xml->getStringAttribute ("UIsize", "absent");
    };

    EXPECT_EQ (savedHeight(), "absent");

    {
        // The inner scope closes this editor, so that the next one is opened afresh and has to
        // pick up 333.
        const auto editor = openEditor();
        EXPECT_EQ (savedHeight(), "400");
    }

    processor.parameters.state.setProperty (uiSize, 333, nullptr);
    const auto editor = openEditor();
    EXPECT_EQ (savedHeight(), "333");
}

TEST_F (EditorWindow, DraggingTheCornerKeepsTheHeightWithinItsLimitsAndTheRatio)
{
    const auto editor = openEditor();
    auto& corner = resizerOf (*editor);

    // Drags build on each other, starting at 720 x 400: the first gives 900 x 500, the second
    // takes 360 and 200 off that. Where the dragged shape does not fit the ratio of 1.8, the side
    // asking for the larger editor wins: 1800 x 667 keeps its width and goes back to a height of
    // 1000, while in the last row the width falls below zero and the height of 350 gives 630.
    const struct
    {
        float dx, dy;
        int width, height;
    } drags[] = {
        { 180.0f, 100.0f, 900, 500 },
        { -360.0f, -200.0f, 540, 300 },
        { 3000.0f, 3000.0f, 1800, 1000 },
        { 0.0f, -333.0f, 1800, 1000 }, // a vertical pull on the corner keeps the width, so the height
        { -1201.0f, -667.0f, 599, 333 },
        { -5000.0f, -5000.0f, 540, 300 }, // far past the window's left edge: never 0 wide
        { -2000.0f, 50.0f, 630, 350 },
    };

    for (const auto& drag : drags)
    {
        const juce::Point<float> start { 8.0f, 8.0f };
        corner.mouseDown (mouseEventAt (corner, start, start));
        corner.mouseDrag (mouseEventAt (corner, start.translated (drag.dx, drag.dy), start));
        corner.mouseUp (mouseEventAt (corner, start.translated (drag.dx, drag.dy), start));

        EXPECT_EQ (editor->getHeight(), drag.height) << "dragging by " << drag.dy << " gave " << sizeOf (*editor);
        EXPECT_EQ (editor->getWidth(), drag.width) << "dragging by " << drag.dy << " gave " << sizeOf (*editor);
        EXPECT_EQ ((int) processor.parameters.state.getProperty (uiSize), drag.height) << "UIsize does not follow the drag";
        EXPECT_EQ (mainWindowOf (*editor).getBounds(), editor->getLocalBounds());
    }
}

// The LV2 client hands the editor the size of its embedded window through the editor's
// constrainer whenever that window changes, resizable editor or not; a host that has not
// laid the window out yet gives 1 x 1.
TEST_F (EditorWindow, SizeThatAHostHandsTheEditorChangesNeitherItsSizeNorTheStoredHeight)
{
    // At 250 the editor is lower than the 300 a corner drag allows, so a host's size run through
    // the drag limits would show up as a changed height.
    const struct
    {
        int storedHeight, width, height;
    } opened[] = { { 400, 720, 400 }, { 250, 450, 250 } };

    // Holds impossible, too small and too large sizes, a size with the right ratio (900 x 500),
    // and the sizes of both openings, so that one of them equals the editor's current size.
    const juce::Rectangle<int> hostSizes[] = { { 1, 1 }, { 0, 0 }, { 10, 10 }, { 300, 100 }, { 900, 500 }, { 4000, 3000 }, { 720, 400 }, { 450, 250 } };

    for (const auto& o : opened)
    {
        processor.parameters.state.setProperty (uiSize, o.storedHeight, nullptr);
        const auto editor = openEditor();

        for (const auto& hostSize : hostSizes)
        {
            SCOPED_TRACE ("opened at " + juce::String (o.width) + " x " + juce::String (o.height) + ", host gives "
                          + juce::String (hostSize.getWidth()) + " x " + juce::String (hostSize.getHeight()));
            editor->setBoundsConstrained (hostSize);

            EXPECT_EQ (editor->getWidth(), o.width) << "editor is " << sizeOf (*editor);
            EXPECT_EQ (editor->getHeight(), o.height) << "editor is " << sizeOf (*editor);
            EXPECT_EQ ((int) processor.parameters.state.getProperty (uiSize), o.height) << "the host's size was stored";
        }

        EXPECT_FALSE (editor->isResizable()) << "the host must not be told that the editor is resizable";
    }

    // The user's own changes still go through.
    processor.parameters.state.setProperty (uiSize, 400, nullptr);
    const auto editor = openEditor();
    editor->setBoundsConstrained ({ 1, 1 });
    setSidebar (false);
    EXPECT_EQ (sizeOf (*editor), "500 x 400") << "hiding the sidebar after a host's size";

    // From 500 x 400 this drag adds 125 and 100, which keeps the ratio of 1.25 that applies
    // without the sidebar.
    auto& corner = resizerOf (*editor);
    const juce::Point<float> start { 8.0f, 8.0f };
    corner.mouseDown (mouseEventAt (corner, start, start));
    corner.mouseDrag (mouseEventAt (corner, start.translated (125.0f, 100.0f), start));
    corner.mouseUp (mouseEventAt (corner, start.translated (125.0f, 100.0f), start));
    EXPECT_EQ (sizeOf (*editor), "625 x 500") << "dragging the corner after a host's size";
    EXPECT_EQ ((int) processor.parameters.state.getProperty (uiSize), 500);
}

TEST_F (EditorWindow, EveryOpeningLogsAScreenview)
{
    // The counter is not tied to this fixture's lifetime, so the check is on the increase and not
    // on the absolute count.
    const auto before = ScreenviewCounter::count().load();

    for (int i = 1; i <= 2; ++i)
    {
        const auto editor = openEditor();
        EXPECT_EQ (ScreenviewCounter::count().load(), before + i) << "opening " << i << " logged no screenview";
    }
}

TEST_F (EditorWindow, SnapshotShowsThePanelBackgroundTheSidebarAndTheAboutOverlay)
{
    const auto editor = openEditor();
    auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 720);

    EXPECT_EQ (image.getPixelAt (10, 200).getARGB(), offWhite.getARGB()) << "the main panel's background is missing";
    EXPECT_EQ (image.getPixelAt (250, 150).getARGB(), groupColours[0].getARGB()) << "the polar display's pattern is missing";
    EXPECT_EQ (image.getPixelAt (600, 200).getARGB(), charcoal.getARGB()) << "the sidebar is missing";
    // The boundary lies at x = 500, since the sidebar takes 220 of the 720 pixels; a column close
    // to it is checked on each side.
    EXPECT_EQ (image.getPixelAt (501, 10).getARGB(), charcoal.getARGB());
    EXPECT_EQ (image.getPixelAt (499, 10).getARGB(), offWhite.getARGB()) << "the sidebar starts too far left";

    // A click on the logo (painted now) opens the About box over the main panel only.
    pressAt (mainPanelOf (*editor), { 75.0f, 40.0f });
    image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    const auto darkened = image.getPixelAt (10, 390);
    EXPECT_NEAR (darkened.getRed(), 125, 1) << "the overlay does not darken the panel by half";
    EXPECT_NEAR (darkened.getGreen(), 125, 1);
    EXPECT_NEAR (darkened.getBlue(), 125, 1);
    EXPECT_EQ (image.getPixelAt (128, 103).getARGB(), offWhite.getARGB()) << "the About card is not offWhite";
    EXPECT_EQ (image.getPixelAt (125, 200).getARGB(), charcoal.getARGB()) << "the About card has no frame";
    EXPECT_EQ (image.getPixelAt (600, 200).getARGB(), charcoal.getARGB()) << "the overlay covers the sidebar";

    setSidebar (false);
    image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getWidth(), 500);
    EXPECT_NEAR (image.getPixelAt (495, 200).getRed(), 125, 1) << "without the sidebar the panel fills the window";
}
