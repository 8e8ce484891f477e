/*
 * Checks the row of nine pattern buttons against a real processor: what they look like, where they
 * sit and what a click on them does to the direction parameter. The fixture paints the row into a
 * snapshot to trigger its layout, posts clicks and pumps the message loop until they have been
 * handled, then reads the parameter and the recorded host events. The last test builds the whole
 * main panel instead, because the buttons have to line up with the slider above them.
 */
#include "editor/MainPanel.h"
#include "editor/Palette.h"
#include "editor/PatternLabels.h"
#include "editor/PolarSlider.h"
#include "helpers/HostListenerRecorder.h"
#include "helpers/MessagePump.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
    juce::String describe (juce::Rectangle<int> r)
    {
        return "(" + r.toString() + ")";
    }

    /** The drawable as it looks on its own, freed of the placement its button gave it. */
    juce::Image renderAlone (const juce::Drawable& drawable)
    {
        // Works on a copy, since clearing the transform on the button's own drawable would undo
        // its placement in the button. Without clearing it, the fitted icon and a freshly loaded
        // one would differ by scale and offset alone.
        auto copy = drawable.createCopy();
        copy->setTransform ({});

        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        copy->drawWithin (g, { 0.0f, 0.0f, 40.0f, 40.0f }, juce::RectanglePlacement::centred, 1.0f);
        return image;
    }

    // Only the size of the first image is walked, so both must be equally large; the callers pass
    // images from renderAlone, which are 40 x 40. Pixels are compared exactly, which works because
    // both sides go through the same renderer.
    bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    class PatternLabelsTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            EXPECT_FALSE (host.hasUnbalancedGesture()) << "a gesture was left open or ended twice: " << host.describe();
        }

        // Null when no child has that name or when the child is of another type. The first test
        // asserts against null; the others dereference the result directly.
        juce::DrawableButton* button (int index)
        {
            for (auto* child : labels.getChildren())
                if (child->getName() == "button" + juce::String (index))
                    return dynamic_cast<juce::DrawableButton*> (child);

            return nullptr;
        }

        void paint() { labels.createComponentSnapshot (labels.getLocalBounds()); }

        /** Clicks as the framework does for a real click, and waits until it is handled. */
        void clickButton (int index)
        {
            button (index)->triggerClick();

            // Posted messages are delivered in order: once this one has run, so has the click.
            bool handled = false;
            juce::MessageManager::callAsync ([&handled] { handled = true; });
            ASSERT_TRUE (TestHelpers::pumpUntil ([&handled] { return handled; })) << "the click was never delivered";
        }

        // The order matters: the recorder and the labels both refer to the processor, so it is
        // built first and, as members are destroyed in reverse, goes last.
        PluginProcessor processor;
        juce::RangedAudioParameter& direction = *processor.parameters.getParameter (ParameterIds::direction);
        TestHelpers::HostListenerRecorder host { processor };
        PatternLabels labels { processor.parameters };
    };
}

//==============================================================================
TEST_F (PatternLabelsTest, NineFittedButtonsCarryTheIconsAndDotsOfTheirPositions)
{
    // Rows follow the even buttons from left to right, so button i uses row i / 2: button 4 takes
    // row 2, the omni icon. Column 0 is the normal icon, column 1 the hover one.
    const char* const icons[][2] = {
        { BinaryData::figEightInv_svg, BinaryData::figEightInv_hover_svg },
        { BinaryData::cardoidInv_svg, BinaryData::cardoidInv_hover_svg },
        { BinaryData::omni_svg, BinaryData::omni_hover_svg },
        { BinaryData::cardoid_svg, BinaryData::cardoid_hover_svg },
        { BinaryData::figEight_svg, BinaryData::figEight_hover_svg },
    };

    // Mirrored icons must render differently, or matching them proves nothing.
    ASSERT_FALSE (sameImage (renderAlone (*loadSvgDrawable (BinaryData::figEight_svg)), renderAlone (*loadSvgDrawable (BinaryData::figEightInv_svg))));
    ASSERT_FALSE (sameImage (renderAlone (*loadSvgDrawable (BinaryData::cardoid_svg)), renderAlone (*loadSvgDrawable (BinaryData::cardoidInv_svg))));

    ASSERT_EQ (labels.getNumChildComponents(), 9);

    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE ("button" + juce::String (i));
        auto* b = button (i);
        ASSERT_NE (b, nullptr) << "no DrawableButton of that name";
        EXPECT_EQ (labels.getIndexOfChildComponent (b), i) << "out of order";
        EXPECT_TRUE (b->isVisible());
        EXPECT_EQ (b->getStyle(), juce::DrawableButton::ImageFitted);
        EXPECT_FALSE (b->getClickingTogglesState()) << "the buttons show no state of their own";
        ASSERT_NE (b->getNormalImage(), nullptr);
        ASSERT_NE (b->getOverImage(), nullptr);

        if (i % 2 == 0)
        {
            EXPECT_TRUE (sameImage (renderAlone (*b->getNormalImage()), renderAlone (*loadSvgDrawable (icons[i / 2][0])))) << "wrong normal icon";
            EXPECT_TRUE (sameImage (renderAlone (*b->getOverImage()), renderAlone (*loadSvgDrawable (icons[i / 2][1])))) << "wrong hover icon";
        }
        else
        {
            auto* normal = dynamic_cast<juce::DrawablePath*> (b->getNormalImage());
            auto* over = dynamic_cast<juce::DrawablePath*> (b->getOverImage());
            ASSERT_NE (normal, nullptr) << "the normal image is not a dot";
            ASSERT_NE (over, nullptr) << "the hover image is not a dot";
            EXPECT_EQ (normal->getFill().colour, midGrey);
            EXPECT_EQ (over->getFill().colour, graphite);
            EXPECT_EQ (normal->getPath().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 5.0f, 5.0f)) << "not a circle of diameter 5";
        }
    }
}

TEST_F (PatternLabelsTest, SlotsAreEvenSquaresAndInsetOddStripsAroundTheCentres)
{
    // Each slot is centred on 40 + i * 115 and as wide as the row is high. At height 30, button 1
    // has its centre at 155, so x = 155 - 15 = 140; its inset is round (9.9) = 10 above and below,
    // which leaves a height of 30 - 20 = 10. At height 1 the inset is round (0.33) = 0, so odd and
    // even slots are alike.
    const struct
    {
        int height;
        juce::Rectangle<int> slots[9];
    } cases[] = {
        // Margin 40, spacing 115; odd slots inset by round (H * 0.33).
        { 30, { { 25, 0, 30, 30 }, { 140, 10, 30, 10 }, { 255, 0, 30, 30 }, { 370, 10, 30, 10 }, { 485, 0, 30, 30 }, { 600, 10, 30, 10 }, { 715, 0, 30, 30 }, { 830, 10, 30, 10 }, { 945, 0, 30, 30 } } },
        { 10, { { 35, 0, 10, 10 }, { 150, 3, 10, 4 }, { 265, 0, 10, 10 }, { 380, 3, 10, 4 }, { 495, 0, 10, 10 }, { 610, 3, 10, 4 }, { 725, 0, 10, 10 }, { 840, 3, 10, 4 }, { 955, 0, 10, 10 } } },
        // centre - 0.5 ends in a half: it goes away from zero (39.5 gives 40, 154.5 gives 155).
        { 1, { { 40, 0, 1, 1 }, { 155, 0, 1, 1 }, { 270, 0, 1, 1 }, { 385, 0, 1, 1 }, { 500, 0, 1, 1 }, { 615, 0, 1, 1 }, { 730, 0, 1, 1 }, { 845, 0, 1, 1 }, { 960, 0, 1, 1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("1000 x " + juce::String (c.height));
        labels.setBounds (0, 0, 1000, c.height);
        paint();

        for (int i = 0; i < 9; ++i)
            EXPECT_EQ (button (i)->getBounds(), c.slots[i]) << "button" << i << " at " << describe (button (i)->getBounds());
    }
}

TEST_F (PatternLabelsTest, ButtonsMoveToTheirSlotsOnlyWhenPaintedAfterAResize)
{
    labels.setBounds (0, 0, 1000, 30);
    EXPECT_TRUE (button (4)->getBounds().isEmpty()) << "placed before any paint: " << describe (button (4)->getBounds());

    paint();
    EXPECT_EQ (button (4)->getBounds(), juce::Rectangle<int> (485, 0, 30, 30));

    labels.setBounds (0, 0, 1000, 10);
    EXPECT_EQ (button (4)->getBounds(), juce::Rectangle<int> (485, 0, 30, 30)) << "moved by the resize alone";

    paint();
    EXPECT_EQ (button (4)->getBounds(), juce::Rectangle<int> (495, 0, 10, 10));
}

TEST_F (PatternLabelsTest, ClickSetsThePatternPositionAsOneGesture)
{
    // Button i stands for direction i * 0.25 - 1, so button 3 gives 3 * 0.25 - 1 = -0.25. The
    // start of 0.3 is no button's position, so a click from there has to change the value.
    const struct
    {
        int index;
        float startDirection, expected;
        bool sendsGesture;
    } cases[] = {
        { 0, 0.3f, -1.0f, true },
        { 3, 0.3f, -0.25f, true },
        { 4, 0.3f, 0.0f, true },
        { 8, 0.3f, 1.0f, true },
        { 4, 0.0f, 0.0f, false }, // already there: the host hears nothing
    };

    labels.setBounds (0, 0, 1000, 30);
    paint();

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("button" + juce::String (c.index) + " from direction " + juce::String (c.startDirection));
        // Setting the start value notifies the host as well, so the recorder is cleared
        // afterwards; otherwise that change would be counted with the click's.
        direction.setValueNotifyingHost (direction.convertTo0to1 (c.startDirection));
        host.clear();

        clickButton (c.index);

        EXPECT_FLOAT_EQ (direction.convertFrom0to1 (direction.getValue()), c.expected);

        if (c.sendsGesture)
        {
            EXPECT_TRUE (host.isOneGestureOf (direction, 1)) << host.describe();
            EXPECT_EQ (host.valuesOf (direction), std::vector<float> { c.expected });
        }
        else
        {
            EXPECT_EQ (host.totalEvents(), 0) << host.describe();
        }
    }
}

TEST (PatternLabelsInMainPanel, ButtonCentresLineUpWithTheSliderTicksUnderTheDisplay)
{
    PluginProcessor processor;
    MainPanel panel (processor);
    panel.setSize (500, 400);
    // Painting the panel paints the buttons' row too, and only then do the buttons get the bounds
    // read below.
    panel.createComponentSnapshot (panel.getLocalBounds());

    auto* slider = dynamic_cast<PolarSlider*> (panel.getChildComponent (0));
    auto* labels = dynamic_cast<PatternLabels*> (panel.getChildComponent (2));
    ASSERT_NE (slider, nullptr) << "the slider is not the panel's lowest child";
    ASSERT_NE (labels, nullptr) << "the pattern buttons are not the panel's third child";
    ASSERT_EQ (slider->getBounds(), juce::Rectangle<int> (35, 280, 430, 60));
    ASSERT_EQ (labels->getBounds(), juce::Rectangle<int> (35, 352, 430, 28));

    // Tick i of the 430-wide slider: 17.2 + i * 49.45, as the handle centre of position i.
    for (int i = 0; i < 9; ++i)
    {
        const auto* b = labels->getChildComponent (i);
        // The button's x is relative to its row, so the row's own x is added to reach the panel's
        // coordinates, which the slider uses. Button 0: its centre 17.2 less half of 28 is 3.2,
        // placed at 3, so the centre is 35 + 3 + 14 = 52 against a tick at 52.2. Whole-pixel
        // placement is why the tolerance is one pixel.
        const auto centre = (float) (labels->getX() + b->getX()) + (float) b->getWidth() * 0.5f;
        const auto tick = (float) slider->getX() + 17.2f + (float) i * 49.45f;
        EXPECT_NEAR (centre, tick, 1.0f) << "button" << i << " is not under its tick";
    }
}
