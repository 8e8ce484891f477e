/*
 * Checks the shared colours, the embedded font and the SVG loader against fixed expectations. The
 * colour tests compare exact ARGB numbers. The icon and logo tests load embedded SVG text with
 * loadSvgDrawable, check the drawable's bounds, then draw it with render onto a transparent image
 * of the expected size and read pixels back. The last two tests give the loader short literal
 * texts and pin down that it returns a drawable even when the text is not SVG.
 */
#include "editor/Palette.h"
#include "helpers/ColourDescription.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
    using TestHelpers::describe;

    // One icon's two SVG texts and the size in pixels that both must have. The image they are
    // rendered to has that size too; name is just for failure traces.
    struct Icon
    {
        const char* name;
        const char* normal;
        const char* hover;
        int width, height;
    };

    const Icon icons[] = {
        { "omni", BinaryData::omni_svg, BinaryData::omni_hover_svg, 26, 26 },
        { "cardoid", BinaryData::cardoid_svg, BinaryData::cardoid_hover_svg, 24, 20 },
        { "cardoidInv", BinaryData::cardoidInv_svg, BinaryData::cardoidInv_hover_svg, 24, 20 },
        { "figEight", BinaryData::figEight_svg, BinaryData::figEight_hover_svg, 17, 32 },
        { "figEightInv", BinaryData::figEightInv_svg, BinaryData::figEightInv_hover_svg, 17, 32 },
    };

    juce::Image render (const juce::Drawable& drawable, int width, int height)
    {
        // The last argument clears the image to transparent. The outline search below relies on
        // this, since it skips pixels with zero alpha.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        drawable.draw (g, 1.0f);
        return image;
    }
}

TEST (Palette, NamedColoursHaveTheirOpaqueValues)
{
    const struct
    {
        const char* name;
        juce::Colour colour;
        juce::uint32 argb;
    } cases[] = {
        { "offWhite", offWhite, 0xfffafafa },
        { "charcoal", charcoal, 0xff18191a },
        { "slate", slate, 0xff2b2d30 },
        { "graphite", graphite, 0xff38393a },
        { "paleGrey", paleGrey, 0xffe8e8e8 },
        { "midGrey", midGrey, 0xff9a9a9a },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.colour.getARGB(), c.argb) << c.name << " is " << describe (c.colour);
}

// Every colour channel rises from plain to hover to pressed: red in group 0 goes 0x0e, 0x23, 0x45.
TEST (Palette, GroupColoursAndTheirHoverAndPressedFormsFollowTheTable)
{
    const struct
    {
        juce::uint32 colour, hover, pressed;
    } table[] = {
        { 0xff0e94d4, 0xff239dd7, 0xff45acdd },
        { 0xff27b29d, 0xff3ab9a5, 0xff58c3b3 },
        { 0xff45697d, 0xff557688, 0xff6f8b9b },
        { 0xffaf55d7, 0xffb664da, 0xffc17ce0 },
        { 0xff5d5dc5, 0xff6b6bca, 0xff8282d2 },
    };

    // The bound comes from the palette but the rows from this table, so a new group colour needs a
    // new row here.
    for (size_t i = 0; i < (size_t) numGroupColours; ++i)
    {
        EXPECT_EQ (groupColours[i].getARGB(), table[i].colour) << "group " << i << " is " << describe (groupColours[i]);
        EXPECT_EQ (groupHoverColour[i].getARGB(), table[i].hover) << "hover form of group " << i << " is " << describe (groupHoverColour[i]);
        EXPECT_EQ (groupPressedColour[i].getARGB(), table[i].pressed) << "pressed form of group " << i << " is " << describe (groupPressedColour[i]);
    }
}

TEST (Palette, RegularFontIsTheEmbeddedFaceAtHeightFourteen)
{
    const juce::Font copy = regularFont();

    EXPECT_FLOAT_EQ (copy.getHeight(), 14.0f) << "an unsized copy of regularFont must be 14 high";
    EXPECT_EQ (copy.getTypefaceName(), "DejaVu Sans") << "regularFont does not use the embedded face";
    EXPECT_EQ (&regularFont(), &regularFont()) << "there must be one font in the process";
    EXPECT_EQ (copy.getTypefacePtr(), regularFont().getTypefacePtr()) << "copies must share one typeface";
    // A matching name does not prove that the face has glyphs; a measured width does.
    EXPECT_GT (copy.getStringWidthFloat ("front"), 10.0f) << "the embedded face draws no glyphs";

    // Typeface pointers are compared because a system face could have the same name but would be
    // another object.
    const auto sized = copy.withPointHeight (20.0f);
    EXPECT_FLOAT_EQ (sized.getHeightInPoints(), 20.0f);
    EXPECT_EQ (sized.getTypefacePtr(), regularFont().getTypefacePtr()) << "a sized copy fell back to a system face";
}

TEST (Palette, EveryPatternIconLoadsWithItsSizeStrokeAndFill)
{
    for (const auto& icon : icons)
    {
        for (const bool hover : { false, true })
        {
            SCOPED_TRACE (juce::String (icon.name) + (hover ? "_hover" : ""));
            const auto drawable = loadSvgDrawable (hover ? icon.hover : icon.normal);
            ASSERT_NE (drawable, nullptr);
            ASSERT_GT (drawable->getNumChildComponents(), 0) << "the icon parsed to nothing";

            const auto bounds = drawable->getDrawableBounds();
            EXPECT_GE (bounds.getX(), -0.01f);
            EXPECT_GE (bounds.getY(), -0.01f);
            EXPECT_LE (bounds.getRight(), (float) icon.width + 0.01f) << "the icon is wider than its size";
            EXPECT_LE (bounds.getBottom(), (float) icon.height + 0.01f) << "the icon is higher than its size";
            // Together with the limits above, the 26 wide omni icon must measure more than 23 and
            // end by 26.01.
            EXPECT_GT (bounds.getWidth(), (float) icon.width - 3.0f) << "the icon does not fill its width";
            EXPECT_GT (bounds.getHeight(), (float) icon.height - 3.0f) << "the icon does not fill its height";

            // Inside the outline (a third of the way down the middle, inside every shape) is the fill.
            const auto image = render (*drawable, icon.width, icon.height);
            // A 26 x 26 icon is read at (10, 8) and a 17 x 32 one at (5, 10). The match is exact,
            // so the point must stay clear of the anti-aliased outline.
            const auto inside = image.getPixelAt (icon.width / 2 - 3, icon.height / 3);
            EXPECT_EQ (inside.getARGB(), hover ? 0xfff3f3f3 : offWhite.getARGB()) << "fill is " << describe (inside);

            // Along the middle row, the first opaque pixel from the left is the graphite stroke.
            juce::Colour edge;

            // Stops at the first pixel with any alpha, which may be a partly covered edge pixel.
            // Icons 26 and 20 high are read at rows 13 and 10, those 32 high at row 22, six below
            // their middle.
            for (int x = 0; x < icon.width && edge.isTransparent(); ++x)
                edge = image.getPixelAt (x, icon.height / 2 + (icon.height == 32 ? 6 : 0));

            // The red and blue differences are added, with room for anti-aliasing; the off-white
            // fill would be 194 + 192 = 386 away.
            EXPECT_LT (std::abs (edge.getRed() - graphite.getRed()) + std::abs (edge.getBlue() - graphite.getBlue()), 120)
                << "the outline is not graphite but " << describe (edge);
        }
    }
}

TEST (Palette, LogoLoadsAtItsSizeInBlack)
{
    const auto logo = loadSvgDrawable (BinaryData::QuorvaneORVIX_svg);
    ASSERT_GT (logo->getNumChildComponents(), 0);

    const auto bounds = logo->getDrawableBounds();
    EXPECT_LE (bounds.getRight(), 202.01f);
    EXPECT_LE (bounds.getBottom(), 42.01f);
    EXPECT_GT (bounds.getWidth(), 150.0f);
    EXPECT_GT (bounds.getHeight(), 30.0f);

    const auto image = render (*logo, 202, 42);
    int opaque = 0;

    // Partly covered edge pixels are left out by the alpha test; just the fully opaque ones must
    // be black.
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 202; ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() == 255)
            {
                ++opaque;
                EXPECT_EQ (c.getARGB(), 0xff000000) << "logo pixel " << x << "," << y << " is not black";
            }

    // Without this count an empty image would pass, as the loop would compare nothing. The image
    // has 202 x 42 = 8484 pixels.
    EXPECT_GT (opaque, 500) << "the logo draws almost nothing";
}

TEST (Palette, SvgTextLoadsWithOrWithoutAnXmlDeclaration)
{
    const char* const texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect x=\"1\" y=\"1\" width=\"8\" height=\"8\" fill=\"#000000\"/></svg>",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect x=\"1\" y=\"1\" width=\"8\" height=\"8\" fill=\"#000000\"/></svg>",
    };

    for (const auto* text : texts)
    {
        const auto drawable = loadSvgDrawable (text);
        ASSERT_NE (drawable, nullptr);
        // The rectangle has no stroke, so its bounds are exactly the numbers written in the text.
        EXPECT_EQ (drawable->getDrawableBounds(), juce::Rectangle<float> (1.0f, 1.0f, 8.0f, 8.0f)) << text;
    }
}

TEST (Palette, TextThatIsNotSvgGivesAnEmptyComposite)
{
    // The null pointer belongs to the contract too: it must give the same childless drawable as
    // the other texts.
    const char* const texts[] = { "", "plain words", "<svg", "<html><body/></html>", "<?xml version=\"1.0\"?>", nullptr };

    for (const auto* text : texts)
    {
        const auto drawable = loadSvgDrawable (text);
        ASSERT_NE (drawable, nullptr) << "no drawable for " << (text == nullptr ? "a null pointer" : text);
        EXPECT_EQ (drawable->getNumChildComponents(), 0) << (text == nullptr ? "a null pointer" : text);
        EXPECT_TRUE (drawable->getDrawableBounds().isEmpty());
    }
}
