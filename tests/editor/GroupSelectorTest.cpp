/*
 * Checks the group selector of ButtonPanel and the OrvixComboBox look-and-feel that draws it:
 * layout, item texts, colours and the link to the group parameter. An item text holds a name, a
 * separator and a colour in hexadecimal; the name is drawn as text and the colour as a dot.
 * Drawing is checked by rendering to images at scale 1, where the sizes from the geometry
 * functions lead straight to the pixels to look at. The fixture supplies a processor, a recorder
 * of what the host is told and a panel of 220 by 64, while LoneBox and drawItem render texts that
 * the selector does not hold.
 */
#include <gtest/gtest.h>

#include "editor/ButtonPanel.h"
#include "editor/OrvixComboBox.h"
#include "editor/Palette.h"
#include "helpers/ColourDescription.h"
#include "helpers/HostListenerRecorder.h"
#include "helpers/MessagePump.h"
#include "helpers/ParameterHelpers.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace
{
    using TestHelpers::describe;

    // Compares red, green and blue one by one and ignores alpha. The tolerance leaves room for the
    // blending at the edges of smoothly drawn shapes.
    bool near (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
               && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
               && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
    }

    /** True when both images hold the same pixels inside area. */
    bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    // Tells whether light text was drawn on the dark background: a bare charcoal area gives
    // charcoal's own red, while off-white strokes take the result above 200.
    int brightestRed (const juce::Image& image, juce::Rectangle<int> area)
    {
        int brightest = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getRed());

        return brightest;
    }

    // Finds the box by its place as the panel's first child, so a child added before it in
    // ButtonPanel would make the tests here fail.
    juce::ComboBox& groupBoxOf (ButtonPanel& panel)
    {
        auto* box = dynamic_cast<juce::ComboBox*> (panel.getChildComponent (0));
        EXPECT_NE (box, nullptr) << "the group selector holds no combo box";
        return *box;
    }

    juce::Label& labelOf (juce::ComboBox& box)
    {
        auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
        EXPECT_NE (label, nullptr) << "the combo box holds no label";
        return *label;
    }

    /** A lone box with one item at the place the group selector gives its box in a
        220 x 64 panel, for drawing item texts that the selector itself never holds. */
    struct LoneBox
    {
        explicit LoneBox (const juce::String& itemText)
        {
            // Set before the bounds, so that the layout done by setBounds already goes through
            // OrvixComboBox.
            box.setLookAndFeel (&lookAndFeel);
            parent.setSize (220, 64);
            parent.addAndMakeVisible (box);
            box.addItem (itemText, 1);
            box.setSelectedId (1, juce::dontSendNotification);
            box.setBounds (33, 6, 154, 22);
        }

        ~LoneBox()
        {
            // JUCE expects a look-and-feel to be detached from its components before it is
            // destroyed.
            box.setLookAndFeel (nullptr);
        }

        juce::Image snapshot()
        {
            return box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
        }

        // Declared first and therefore destroyed last, after the box that draws with it.
        OrvixComboBox lookAndFeel;
        juce::Component parent;
        juce::ComboBox box;
    };

    juce::Image drawItem (OrvixComboBox& lookAndFeel, const juce::String& text, bool highlighted, bool ticked)
    {
        juce::Image image (juce::Image::ARGB, 154, 22, true);
        juce::Graphics g (image);
        // The item leaves a margin of 1 px unpainted and a transparent dot shows what lies below,
        // so the image needs a known colour first.
        g.fillAll (charcoal);
        // The flags before and after the highlight and tick say that the item is no separator, is
        // active and has no submenu. No shortcut, icon or text colour is passed.
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, 154, 22 }, false, true, highlighted, ticked, false, text, {}, nullptr, nullptr);
        return image;
    }

    // The pixel comes from the corner plus half the diameter: 11.55 + 3.08 = 14.63 and 7.2 + 3.08
    // = 10.28 give (14, 10). For the item, 130.9 + 3.234 = 134.134 and 8.305 + 3.234 = 11.539 give
    // (134, 11).
    const juce::Rectangle<int> boxDotPixel { 14, 10, 1, 1 };   // centre of the dot at (11.55, 7.2), 6.16 across
    const juce::Rectangle<int> itemDotPixel { 134, 11, 1, 1 }; // centre of the dot at (130.9, 8.305), 6.468 across

    struct GroupSelectorTest : public ::testing::Test
    {
        GroupSelectorTest()
        {
            // Sizing the panel lays it out, so the box has its bounds and colours before a test
            // body starts.
            panel.setSize (220, 64);
        }

        // The order counts: the recorder and the panel are built on the processor and are
        // destroyed before it.
        PluginProcessor processor;
        TestHelpers::HostListenerRecorder host { processor };
        ButtonPanel panel { processor };
    };
}

//==============================================================================
TEST_F (GroupSelectorTest, LaysOutTheWorkedSizesOfA220By64Panel)
{
    auto& box = groupBoxOf (panel);
    auto& label = labelOf (box);

    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (33, 6, 154, 22)) << "box";
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (4, 0, 123, 22)) << "label";
    EXPECT_NEAR (label.getFont().getHeightInPoints(), 11.0f, 1e-3f) << "label font point height";
    EXPECT_EQ (OrvixComboBox::labelTextArea (label.getBounds(), box.getWidth()), juce::Rectangle<int> (19, 2, 108, 20))
        << "text area, in the label's coordinates";

    const auto boxGeometry = OrvixComboBox::boxGeometry (box.getWidth(), box.getHeight(), box.getBounds());
    const auto itemGeometry = OrvixComboBox::itemGeometry ({ 0, 0, 154, 22 });

    // The outline is the 154 x 22 box drawn in by half a pixel on each side, which gives 153 x 21
    // at (0.5, 0.5). The corner size of 11 is half the box height, so the ends are round. In the
    // item, the icon area starts at 6 and is 15 wide, which puts the text at 21.
    const struct
    {
        const char* what;
        float actual, expected;
    } cases[] = {
        { "outline x", boxGeometry.outline.getX(), 0.5f },
        { "outline y", boxGeometry.outline.getY(), 0.5f },
        { "outline width", boxGeometry.outline.getWidth(), 153.0f },
        { "outline height", boxGeometry.outline.getHeight(), 21.0f },
        { "outline corner", boxGeometry.outlineCornerSize, 11.0f },
        { "outline thickness", boxGeometry.outlineThickness, 0.924f },
        { "arrow start x", boxGeometry.arrowStart.x, 125.235f },
        { "arrow start y", boxGeometry.arrowStart.y, 9.9f },
        { "arrow tip x", boxGeometry.arrowTip.x, 132.0f },
        { "arrow tip y", boxGeometry.arrowTip.y, 13.2f },
        { "arrow end x", boxGeometry.arrowEnd.x, 138.96f },
        { "arrow end y", boxGeometry.arrowEnd.y, 9.9f },
        { "arrow thickness", boxGeometry.arrowThickness, 1.089f },
        { "box dot x", boxGeometry.dot.getX(), 11.55f },
        { "box dot y", boxGeometry.dot.getY(), 7.2f },
        { "box dot diameter", boxGeometry.dot.getWidth(), 6.16f },
        { "item max font height", itemGeometry.maxFontHeight, 15.3846f },
        { "item icon width", (float) itemGeometry.iconArea.getWidth(), 15.0f },
        { "item text x", (float) itemGeometry.textArea.getX(), 21.0f },
        { "item dot x", itemGeometry.dot.getX(), 130.9f },
        { "item dot y", itemGeometry.dot.getY(), 8.305f },
        { "item dot diameter", itemGeometry.dot.getWidth(), 6.468f },
        { "item dot height", itemGeometry.dot.getHeight(), 6.468f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.actual, c.expected, 1e-3f) << c.what;

    // The background is the 154 x 22 item less 1 px on each side, (1, 1, 152, 20). Taking 5 more
    // off the left and right gives (6, 1, 142, 20).
    EXPECT_EQ (itemGeometry.background.reduced (5, 0), juce::Rectangle<int> (6, 1, 142, 20)) << "item area r";
}

TEST_F (GroupSelectorTest, ItemsCarryTheirGroupColourBehindTheSeparator)
{
    auto& box = groupBoxOf (panel);

    // Names and colours alternate: item i has its name at 2 * i and its colour at 2 * i + 1, so
    // item 2 is "Group B" with "ff45697d".
    const char* expected[] = { "No Group", "ff0e94d4", "Group A", "ff27b29d", "Group B", "ff45697d", "Group C", "ffaf55d7", "Group D", "ff5d5dc5" };

    ASSERT_EQ (box.getNumItems(), 5);

    for (int i = 0; i < 5; ++i)
    {
        // Ids run from 1 because JUCE keeps 0 for "nothing selected". An id is therefore the
        // parameter's value plus one.
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), juce::String (expected[2 * i]) + juce::String (juce::CharPointer_UTF8 ("$\xc2\xa7")) + expected[2 * i + 1])
            << "item " << i;
    }
}

TEST (OrvixComboBox, SplitsItemTextsAtTheFirstSeparator)
{
    // The second character lies outside ASCII and is written as its two UTF-8 bytes, so the string
    // has to be built through CharPointer_UTF8.
    const auto separator = juce::String (juce::CharPointer_UTF8 ("$\xc2\xa7"));

    // The digits are alpha, red, green and blue: ff, af = 175, 55 = 85, d7 = 215. Without a
    // separator the dot takes the fallback colour passed in, while a separator with nothing behind
    // it gives a transparent one.
    const struct
    {
        juce::String text, shown;
        juce::Colour dot;
    } cases[] = {
        { "Group C" + separator + "ffaf55d7", "Group C", juce::Colour (175, 85, 215) },
        { "Plain", "Plain", offWhite },
        { "Empty" + separator, "Empty", juce::Colours::transparentBlack },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (OrvixComboBox::shownText (c.text), c.shown) << c.text;
        EXPECT_EQ (OrvixComboBox::dotColour (c.text, offWhite), c.dot) << c.text << " gave " << describe (OrvixComboBox::dotColour (c.text, offWhite));
    }
}

TEST_F (GroupSelectorTest, BoxShowsTheGroupNameWithoutTheColourSuffix)
{
    // The parameter runs from 0 to 4, so the normalised 0.5 stands for group 2, which is item id
    // 3.
    processor.parameters.getParameter (ParameterIds::group)->setValueNotifyingHost (0.5f);
    auto& box = groupBoxOf (panel);
    ASSERT_EQ (box.getSelectedId(), 3) << "group 2 selects the third item";

    const auto shown = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
    // Holds the bare name at the same place and size, so its text must match the selector's pixel
    // for pixel if the suffix is left out.
    LoneBox plain ("Group B");
    const auto expected = plain.snapshot();

    // Covers x from 20 to 119, between the dot, which ends near 17.7, and the arrow, which starts
    // at 125.2. The two images may differ in their dots and still agree here.
    const juce::Rectangle<int> labelArea (20, 2, 100, 20);
    EXPECT_TRUE (samePixels (shown, expected, labelArea)) << "the box text differs from a plain \"Group B\"";
    EXPECT_GT (brightestRed (shown, labelArea), 200) << "no light text drawn in the label";

    const auto dot = shown.getPixelAt (boxDotPixel.getX(), boxDotPixel.getY());
    EXPECT_TRUE (near (dot, groupColours[2], 8)) << "box dot is " << describe (dot);
}

TEST (OrvixComboBox, BoxDotOfATextWithoutColourIsOffWhiteAndOfAnEmptyColourIsAbsent)
{
    // A transparent dot leaves the box's charcoal in place, so charcoal is the colour expected
    // where no dot is visible.
    const struct
    {
        juce::String text;
        juce::Colour dot;
    } cases[] = {
        { "Plain", offWhite },
        { "Empty" + juce::String (juce::CharPointer_UTF8 ("$\xc2\xa7")), charcoal },
    };

    for (const auto& c : cases)
    {
        LoneBox lone (c.text);
        const auto dot = lone.snapshot().getPixelAt (boxDotPixel.getX(), boxDotPixel.getY());
        EXPECT_TRUE (near (dot, c.dot, 8)) << c.text << ": box dot is " << describe (dot);
    }
}

TEST (OrvixComboBox, PopupItemShowsTheNameAndADotAtTheRightAndNoTick)
{
    OrvixComboBox lookAndFeel;
    const auto separator = juce::String (juce::CharPointer_UTF8 ("$\xc2\xa7"));

    // All three items are drawn as ticked; otherwise an empty icon area would not prove that the
    // tick is left out.
    const auto coloured = drawItem (lookAndFeel, "Group B" + separator + "ff45697d", false, true);
    const auto plain = drawItem (lookAndFeel, "Group B", false, true);
    const auto empty = drawItem (lookAndFeel, "Group B" + separator, false, true);

    // Ends at x 120, short of the dot at 130.9, so the differently coloured dots do not enter the
    // comparison.
    const juce::Rectangle<int> textArea (21, 3, 100, 18);
    EXPECT_TRUE (samePixels (coloured, plain, textArea)) << "the item text differs from a plain \"Group B\"";
    EXPECT_GT (brightestRed (coloured, textArea), 200) << "no light text drawn in the item";

    // The 15 px left of the text, where a tick would go. The brightest red there must be exactly
    // charcoal's, so even a faint mark lighter in red fails the test.
    const juce::Rectangle<int> iconArea (6, 1, 15, 20);
    EXPECT_EQ (brightestRed (coloured, iconArea), (int) charcoal.getRed()) << "something (a tick?) is drawn left of the text";

    const struct
    {
        const char* what;
        const juce::Image& image;
        juce::Colour dot;
    } dots[] = {
        { "coloured item", coloured, groupColours[2] },
        { "item without colour", plain, offWhite },
        { "item with an empty colour", empty, charcoal },
    };

    for (const auto& d : dots)
    {
        const auto pixel = d.image.getPixelAt (itemDotPixel.getX(), itemDotPixel.getY());
        EXPECT_TRUE (near (pixel, d.dot, 8)) << d.what << ": dot is " << describe (pixel);
    }
}

TEST_F (GroupSelectorTest, HighlightedPopupItemTakesTheColoursOfTheLastLayout)
{
    // Taken from the panel's own box, which the fixture has already laid out, because the popup
    // colours checked here are set by that layout.
    auto& lookAndFeel = dynamic_cast<OrvixComboBox&> (groupBoxOf (panel).getLookAndFeel());

    const auto highlighted = drawItem (lookAndFeel, "Group A", true, false);
    // The point (3, 3) lies inside the background, which starts at (1, 1), and left of the icon
    // area at x 6, so neither text nor dot can cover it.
    EXPECT_EQ (highlighted.getPixelAt (3, 3), slate) << "highlighted background is " << describe (highlighted.getPixelAt (3, 3));
    EXPECT_EQ (highlighted.getPixelAt (0, 0), charcoal) << "the 1 px margin round the item was painted";
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::backgroundColourId), charcoal);
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedTextColourId), offWhite);
}

TEST_F (GroupSelectorTest, DisabledBoxDrawsInSlateAfterItsNextLayout)
{
    auto& box = groupBoxOf (panel);
    auto& label = labelOf (box);
    auto& lookAndFeel = dynamic_cast<OrvixComboBox&> (box.getLookAndFeel());
    const juce::Rectangle<int> labelArea (20, 2, 100, 20);

    const auto enabled = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);

    // Disabling comes before the two size changes, since the new colours are taken up by the next
    // layout.
    box.setEnabled (false);
    // Setting the bounds the box already has would cause no layout. One pixel less and back again
    // forces it and ends at the size of the first snapshot, so the same pixels can be compared.
    box.setBounds (box.getBounds().withWidth (153));
    box.setBounds (box.getBounds().withWidth (154));

    EXPECT_EQ (label.findColour (juce::Label::textColourId), slate);
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::textColourId), slate);
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedTextColourId), slate);

    const auto disabled = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);

    // The top edge of the pill, away from its round ends.
    EXPECT_TRUE (near (enabled.getPixelAt (77, 0), offWhite, 40)) << "enabled outline is " << describe (enabled.getPixelAt (77, 0));
    EXPECT_TRUE (near (disabled.getPixelAt (77, 0), slate, 8)) << "disabled outline is " << describe (disabled.getPixelAt (77, 0));

    // offWhite at alpha 0.9 and 0.2 over charcoal, where the arrow is thickest (its tip).
    const auto enabledArrow = enabled.getPixelAt (132, 12);
    const auto disabledArrow = disabled.getPixelAt (132, 12);
    // The distance from the background's red grows in step with the alpha of the colour drawn over
    // it, so the two lifts can be compared as a ratio.
    const auto enabledLift = (int) enabledArrow.getRed() - (int) charcoal.getRed();
    const auto disabledLift = (int) disabledArrow.getRed() - (int) charcoal.getRed();
    EXPECT_GT (enabledLift, 100) << "enabled arrow is " << describe (enabledArrow);
    EXPECT_GT (disabledLift, 0) << "disabled arrow is not drawn";
    // Integer form of a ratio below 0.3, where 0.2 / 0.9 is about 0.22. With an enabled lift of
    // 180, the disabled one would be near 40 and has to stay under 54.
    EXPECT_LT (disabledLift * 10, enabledLift * 3) << "disabled arrow " << describe (disabledArrow)
                                                   << " is not about 0.2 / 0.9 of the enabled " << describe (enabledArrow);

    EXPECT_GT (brightestRed (enabled, labelArea), 200) << "enabled label text";
    EXPECT_LT (brightestRed (disabled, labelArea), 45) << "disabled label text should be slate at half alpha";
}

TEST_F (GroupSelectorTest, ChoosingGroupDSetsTheParameterInOneGesture)
{
    groupBoxOf (panel).setSelectedId (5); // what the box does with the popup's result
    // The box reports its new selection through the message queue, so the parameter follows only
    // while messages are pumped. Id 5 becomes the value 4.
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return TestHelpers::rawValue (processor, ParameterIds::group) == 4.0f; }, 2000))
        << "param_group is " << TestHelpers::rawValue (processor, ParameterIds::group);
    // Gives a second gesture time to arrive, so that the exact list below proves there was just
    // one.
    TestHelpers::pumpMessages (50);

    EXPECT_EQ (host.gestures(), juce::StringArray ({ "begin param_group", "end param_group" })) << host.log().joinIntoString (", ");
    EXPECT_FLOAT_EQ (host.lastValue (ParameterIds::group), 4.0f);
}

TEST_F (GroupSelectorTest, HostSettingGroupASelectsItWithoutAGestureBack)
{
    auto& box = groupBoxOf (panel);
    // A normalised 0.25 on the range 0 to 4 is group 1, which is item id 2.
    processor.parameters.getParameter (ParameterIds::group)->setValueNotifyingHost (0.25f);
    // Without this pause an unwanted gesture could still be waiting in the message queue when the
    // empty list is checked.
    TestHelpers::pumpMessages (50);

    EXPECT_EQ (box.getSelectedId(), 2) << "\"Group A\" is not selected";
    EXPECT_TRUE (host.gestures().isEmpty()) << host.log().joinIntoString (", ");
    EXPECT_FLOAT_EQ (TestHelpers::rawValue (processor, ParameterIds::group), 1.0f);
}
