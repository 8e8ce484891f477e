/*
 * Drives the polar display directly: sets parameters, paints it into an image or a snapshot, calls
 * its mouse handlers with made-up events, then inspects the lobe paths, the pixels, the repaint
 * count and the gestures the host saw. Painting has to come before the mouse, because the lobes
 * are built while painting and hit tests use the lobes last built. Parameter changes made on the
 * test's own thread act at once; the one made on another thread needs the message loop. The last
 * tests measure allocations while painting and check the display inside the main panel.
 */
#include <gtest/gtest.h>

#include "editor/MainPanel.h"
#include "editor/Palette.h"
#include "editor/PolarDisplay.h"
#include "helpers/AllocationCounter.h"
#include "helpers/ColourDescription.h"
#include "helpers/HostListenerRecorder.h"
#include "helpers/MessagePump.h"
#include "helpers/MouseEvents.h"
#include "helpers/ParameterHelpers.h"
#include "helpers/RepaintCounter.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <thread>
#include <vector>

namespace
{
    using ScopedMallocCounter = TestHelpers::ScopedAllocationCounter;

    constexpr float pi = juce::MathConstants<float>::pi;

    using HostListenerRecorder = TestHelpers::HostListenerRecorder;
    using Kind = HostListenerRecorder::Kind;
    using TestHelpers::describe;
    using TestHelpers::RepaintCounter;

    /** A graphics context that draws nothing and allocates nothing, so that what a paint
        allocates is what the component and the framework's drawing calls allocate. */
    struct NullContext : juce::LowLevelGraphicsContext
    {
        bool isVectorDevice() const override { return false; }
        void setOrigin (juce::Point<int>) override {}
        void addTransform (const juce::AffineTransform&) override {}
        float getPhysicalPixelScaleFactor() override { return 1.0f; }
        // The clip calls report that something is left to draw, so no drawing is skipped because
        // of an empty clip and the allocation count covers the whole paint.
        bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
        bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
        void excludeClipRectangle (const juce::Rectangle<int>&) override {}
        void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
        void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
        bool clipRegionIntersects (const juce::Rectangle<int>&) override { return true; }
        juce::Rectangle<int> getClipBounds() const override { return { 0, 0, 1000, 1000 }; }
        bool isClipEmpty() const override { return false; }
        void saveState() override {}
        void restoreState() override {}
        void beginTransparencyLayer (float) override {}
        void endTransparencyLayer() override {}
        void setFill (const juce::FillType&) override {}
        void setOpacity (float) override {}
        void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
        void fillRect (const juce::Rectangle<int>&, bool) override {}
        void fillRect (const juce::Rectangle<float>&) override {}
        void fillRectList (const juce::RectangleList<float>&) override {}
        void fillPath (const juce::Path&, const juce::AffineTransform&) override {}
        void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
        void drawLine (const juce::Line<float>&) override {}
        void setFont (const juce::Font&) override {}
        const juce::Font& getFont() override { return font; }
        void drawGlyph (int, const juce::AffineTransform&) override {}

        juce::Font font;
    };

    /** The area of a path's first loop, by the shoelace formula over its flattened outline. */
    double enclosedArea (const juce::Path& path)
    {
        // Curves are broken into short lines, with the tolerance setting how closely they follow
        // the outline. Each line from (x1, y1) to (x2, y2) adds x1 * y2 - x2 * y1, twice the
        // signed area of its triangle with the origin. The sign of the sum depends on the
        // direction the outline runs in, so it is dropped at the end. Without any lines the result
        // is 0, which is what an empty rear lobe needs.
        juce::PathFlatteningIterator i (path, {}, 0.05f);
        double twiceArea = 0.0;

        while (i.next())
            twiceArea += (double) i.x1 * i.y2 - (double) i.x2 * i.y1;

        return std::abs (twiceArea) * 0.5;
    }

    // Alpha is left out: the callers compare translucent or antialiased pixels, whose colour
    // should match while their opacity is checked separately. The tolerance is per channel and
    // absorbs rounding in the blended colour.
    bool closeTo (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        return std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance
               && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
               && std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance;
    }
}

//==============================================================================
class PolarDisplayTest : public ::testing::Test
{
protected:
    static constexpr int width = 400;
    static constexpr int height = 300;

    // The centre and the pattern's scale R at 0 dB for the default size.
    static constexpr float centreX = 200.0f;
    static constexpr float centreY = 150.0f;
    static constexpr float scale = 150.0f;

    void SetUp() override
    {
        // Half of the smaller side, 300, is the scale of 150 that the helpers use. A new component
        // is hidden and JUCE ignores repaint() on a hidden one, so the repaint tests need the
        // display visible.
        display.setBounds (0, 0, width, height);
        display.setVisible (true);
    }

    void TearDown() override
    {
        // The modifier keys are global to JUCE. Clearing them here keeps a test that stops early
        // with Shift down from affecting the next one.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }

    // Takes the parameter's own units, such as -1 to 1 for the direction or decibels for the
    // output; setNormalised takes 0 to 1.
    void set (const char* id, float value) { TestHelpers::setParameter (processor, id, value); }
    void setNormalised (const char* id, float value) { parameter (id).setValueNotifyingHost (value); }

    float direction() { return TestHelpers::rawValue (processor, ParameterIds::direction); }
    float normalisedDirection() { return parameter (ParameterIds::direction).getValue(); }

    void paintDisplay()
    {
        // An image must have at least one pixel each way, so a zero-sized display still gets a
        // valid one. Calling paint directly sets no clip beyond the image itself, unlike a paint
        // by the framework.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, display.getWidth()), juce::jmax (1, display.getHeight()), true);
        juce::Graphics g (image);
        display.paint (g);
    }

    RepaintCounter& countRepaints() { return TestHelpers::countRepaintsOf (display); }

    /** A point in pattern units (R = 1, y up) relative to the centre, in pixels. */
    static juce::Point<float> at (float x, float y) { return { centreX + x * scale, centreY - y * scale }; }

    juce::MouseEvent event (juce::Point<float> position, juce::Point<float> downPosition, int clicks = 1)
    {
        return TestHelpers::mouseEventAt (display, position, downPosition, clicks);
    }

    // These call the handlers straight away, with no window and no message loop, so the effects
    // are visible as soon as the call returns. A test has to keep the real order of press, drag
    // and release itself.
    void move (juce::Point<float> p) { display.mouseMove (event (p, p)); }
    void press (juce::Point<float> p) { display.mouseDown (event (p, p)); }
    void dragTo (juce::Point<float> p, juce::Point<float> from) { display.mouseDrag (event (p, from)); }
    void release (juce::Point<float> p, juce::Point<float> from) { display.mouseUp (event (p, from)); }
    void doubleClick (juce::Point<float> p) { display.mouseDoubleClick (event (p, p, 2)); }

    juce::RangedAudioParameter& directionParameter() { return parameter (ParameterIds::direction); }

    PluginProcessor processor;
    PolarDisplay display { processor.parameters };
};

//==============================================================================
TEST_F (PolarDisplayTest, GridAreaIsTheLargestCentredSquare)
{
    // The side is the smaller of width and height, and half the leftover goes before it. For 301 x
    // 238 that is 63 / 2 = 31.5, cut to 31; for 200 x 301 it is 101 / 2 = 50.5, cut to 50. If
    // either side is zero the square is empty and sits at the origin.
    const struct
    {
        int w, h;
        juce::Rectangle<int> expected;
    } cases[] = {
        { 400, 300, { 50, 0, 300, 300 } },
        { 301, 238, { 31, 0, 238, 238 } }, // 31.5 rounds toward zero
        { 200, 301, { 0, 50, 200, 200 } },
        { 250, 250, { 0, 0, 250, 250 } },
        { 0, 300, { 0, 0, 0, 0 } },
        { 300, 0, { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        display.setSize (c.w, c.h);
        EXPECT_EQ (display.getGridArea(), c.expected) << c.w << " x " << c.h << " gave " << display.getGridArea().toString();
    }
}

TEST_F (PolarDisplayTest, LobesFollowTheDirection)
{
    // Extents in pattern units (R = 1, y up, relative to the centre); an empty rear lobe has
    // no extent. Areas in units of R squared, from the closed forms of |a + b sin t|. Past
    // |d| = 1/3 the front lobe dips below the centre beside the bottom, to -a^2 / 4b.
    struct Extent
    {
        float bottom, top, halfWidth;
    };

    // Probes check the shape where extents cannot: at 0.5 the front lobe reaches down to -0.125,
    // yet (0, -0.05) is outside, because the dips lie to either side of the axis with a notch
    // between them.
    struct Probe
    {
        float x, y;
        bool inFront, inRear;
    };

    // The radius at angle t is |a + b sin t| with b = |d| and a = 1 - |d|, turned upside down for
    // negative directions. At 0.25, a = 0.75 and b = 0.25: the top is a + b = 1, the bottom -(a -
    // b) = -0.5 and the area pi * (a^2 + b^2 / 2) = 0.59375 pi. A rear lobe appears when b exceeds
    // a and reaches b - a, which is 0.1 at 0.55. A negative half width or area means that it is
    // not checked.
    const struct
    {
        float direction;
        Extent front;
        bool hasRear;
        Extent rear;
        double frontArea, rearArea;
        std::vector<Probe> probes;
    } cases[] = {
        { 0.0f, { -1.0f, 1.0f, 1.0f }, false, {}, pi, 0.0, { { 0.0f, 0.0f, true, false }, { 0.0f, -0.95f, true, false }, { 0.72f, 0.72f, false, false } } },
        { 0.25f, { -0.5f, 1.0f, 0.7872f }, false, {}, pi * 0.59375, 0.0, { { 0.0f, -0.45f, true, false }, { 0.0f, -0.55f, false, false }, { 0.0f, 0.95f, true, false } } },
        { -0.25f, { -1.0f, 0.5f, 0.7872f }, false, {}, pi * 0.59375, 0.0, { { 0.0f, 0.45f, true, false }, { 0.0f, 0.55f, false, false }, { 0.0f, -0.95f, true, false } } },
        { 0.5f, { -0.125f, 1.0f, 0.6495f }, false, {}, pi * 0.375, 0.0, { { 0.0f, 0.5f, true, false }, { 0.0f, -0.05f, false, false } } },
        { -0.5f, { -1.0f, 0.125f, 0.6495f }, false, {}, pi * 0.375, 0.0, { { 0.0f, -0.5f, true, false }, { 0.0f, 0.05f, false, false } } },
        { 1.0f, { 0.0f, 1.0f, 0.5f }, true, { -1.0f, 0.0f, 0.5f }, pi * 0.25, pi * 0.25, { { 0.0f, 0.5f, true, false }, { 0.0f, -0.5f, false, true }, { 0.5f, 0.0f, false, false } } },
        { -1.0f, { -1.0f, 0.0f, 0.5f }, true, { 0.0f, 1.0f, 0.5f }, pi * 0.25, pi * 0.25, { { 0.0f, -0.5f, true, false }, { 0.0f, 0.5f, false, true } } },
        // Just past a cardioid: a small rear lobe reaching 0.1 R below the centre.
        { 0.55f, { -0.0920f, 1.0f, -1.0f }, true, { -0.1f, 0.0f, -1.0f }, -1.0, -1.0, { { 0.0f, -0.05f, false, true }, { 0.0f, 0.5f, true, false }, { 0.0f, -0.15f, false, false } } },
        { -0.55f, { -1.0f, 0.0920f, -1.0f }, true, { 0.0f, 0.1f, -1.0f }, -1.0, -1.0, { { 0.0f, 0.05f, false, true }, { 0.0f, -0.5f, true, false } } },
    };

    constexpr float tolerance = 0.5f / scale; // half a pixel

    // Pixel y grows downwards while pattern y grows upwards, so the bottom of the bounds gives the
    // lower extent. With the centre at 150, a bottom edge at 225 becomes (150 - 225) / 150 = -0.5.
    const auto checkExtent = [&] (const juce::Path& lobe, const Extent& expected, const juce::String& what) {
        const auto bounds = lobe.getBounds();
        EXPECT_NEAR ((centreY - bounds.getBottom()) / scale, expected.bottom, tolerance) << what << " bottom";
        EXPECT_NEAR ((centreY - bounds.getY()) / scale, expected.top, tolerance) << what << " top";
        EXPECT_NEAR (bounds.getCentreX(), centreX, 0.01f) << what << " is not centred horizontally";

        if (expected.halfWidth > 0.0f)
        {
            EXPECT_NEAR (bounds.getWidth() * 0.5f / scale, expected.halfWidth, tolerance) << what << " half width";
        }
    };

    for (const auto& c : cases)
    {
        set (ParameterIds::direction, c.direction);
        // The lobes change when the display paints, not when the parameter does, so reading them
        // before this would give those of the previous case.
        paintDisplay();

        const auto name = "direction " + juce::String (c.direction);
        const auto& front = display.getFrontLobe();
        const auto& rear = display.getRearLobe();

        checkExtent (front, c.front, name + ", front lobe");

        if (c.hasRear)
        {
            checkExtent (rear, c.rear, name + ", rear lobe");
        }
        else
        {
            EXPECT_TRUE (rear.getBounds().isEmpty()) << name << ": rear lobe should be empty but spans " << rear.getBounds().toString();
        }

        if (c.frontArea >= 0.0)
        {
            // The front area may be off by 1% of its value. The rear area is compared with a fixed
            // margin, since it can be 0, where a relative margin would allow nothing.
            EXPECT_NEAR (enclosedArea (front) / (scale * scale), c.frontArea, c.frontArea * 0.01) << name << " front lobe area";
            EXPECT_NEAR (enclosedArea (rear) / (scale * scale), c.rearArea, 0.01) << name << " rear lobe area";
        }

        for (const auto& p : c.probes)
        {
            const auto point = at (p.x, p.y);
            EXPECT_EQ (front.contains (point, 1.0f), p.inFront) << name << ": front lobe and (" << p.x << ", " << p.y << ")";
            EXPECT_EQ (rear.contains (point, 1.0f), p.inRear) << name << ": rear lobe and (" << p.x << ", " << p.y << ")";
        }
    }
}

TEST_F (PolarDisplayTest, EveryLobeThatEnclosesSomethingIsThirtyThreeCubicSegments)
{
    // A rear lobe exists only past 0.5 in either direction, so 0.5 and 0.51 lie on the two sides
    // of that limit. 33 segments of three points each take 99 points around the loop.
    for (const float d : { 0.0f, 0.3f, 0.5f, 0.51f, 0.75f, 1.0f, -0.51f, -1.0f })
    {
        set (ParameterIds::direction, d);
        paintDisplay();

        for (const auto* lobe : { &display.getFrontLobe(), &display.getRearLobe() })
        {
            int moves = 0, cubics = 0, others = 0;

            for (juce::Path::Iterator i (*lobe); i.next();)
            {
                if (i.elementType == juce::Path::Iterator::startNewSubPath)
                    ++moves;
                else if (i.elementType == juce::Path::Iterator::cubicTo)
                    ++cubics;
                else
                    ++others;
            }

            const bool isRear = lobe == &display.getRearLobe();
            const bool hasNoRear = std::abs (d) <= 0.5f;
            const auto name = juce::String (isRear ? "rear" : "front") + " lobe at direction " + juce::String (d);

            EXPECT_EQ (moves, 1) << name;
            EXPECT_EQ (cubics, isRear && hasNoRear ? 0 : 33) << name;
            EXPECT_EQ (others, 0) << name;
        }
    }
}

TEST_F (PolarDisplayTest, ScaleFollowsTheSmallerSideAndTheOutputVolume)
{
    // The radius is half the smaller side times the output gain, rounded to a whole pixel. -50 dB
    // is a gain of 0.00316: half of 300 gives 0.47, so 0, while half of 640 gives 1.01, so 1.
    const struct
    {
        int w, h;
        float decibels;
        float expectedRadius;
    } cases[] = {
        { 400, 300, 0.0f, 150.0f },
        { 300, 238, 0.0f, 119.0f },
        { 237, 300, 0.0f, 119.0f }, // 118.5 rounds away from zero
        { 400, 300, -6.0f, 75.0f }, // 150 x 0.501
        { 400, 300, -50.0f, 0.0f }, // 0.47 pixels
        { 800, 640, -50.0f, 1.0f }, // 1.01 pixels
    };

    for (const auto& c : cases)
    {
        display.setSize (c.w, c.h);
        set (ParameterIds::output, c.decibels);
        paintDisplay();

        // At direction 0 the front lobe is a circle, so half its height is the radius. The largest
        // shortfall here, at radius 150, is 150 * (1 - cos (pi / 99)) = 0.075, which fits in the
        // margin of 0.1.
        const auto bounds = display.getFrontLobe().getBounds();
        const auto name = juce::String (c.w) + " x " + juce::String (c.h) + " at " + juce::String (c.decibels) + " dB";

        // No sample falls exactly on the top: the bounds fall short by up to R (1 - cos (pi / 99)).
        EXPECT_NEAR (bounds.getHeight() * 0.5f, c.expectedRadius, 0.1f) << name;
        EXPECT_NEAR (bounds.getCentreX(), (float) c.w * 0.5f, 0.1f) << name;
        EXPECT_NEAR (bounds.getCentreY(), (float) c.h * 0.5f, 0.1f) << name;
    }
}

TEST_F (PolarDisplayTest, ZeroSizedDisplayPaintsNothingAndCannotBeHit)
{
    for (const auto size : { juce::Point<int> (0, 300), juce::Point<int> (300, 0), juce::Point<int> (0, 0) })
    {
        display.setSize (size.x, size.y);
        set (ParameterIds::direction, 1.0f);

        // As the framework paints it: clipped to the component's own (empty) bounds.
        juce::Image image (juce::Image::ARGB, 10, 10, true);
        juce::Graphics g (image);
        g.reduceClipRegion (display.getLocalBounds());
        display.paint (g);

        EXPECT_TRUE (display.getGridArea().isEmpty());
        EXPECT_EQ (display.getFrontLobe().getBounds().getWidth(), 0.0f);
        EXPECT_EQ (display.getFrontLobe().getBounds().getHeight(), 0.0f);

        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << "pixel " << x << ", " << y << " was painted";

        HostListenerRecorder host { processor };
        const juce::Point<float> centre ((float) size.x * 0.5f, (float) size.y * 0.5f);
        press (centre);
        dragTo (centre - juce::Point<float> (0.0f, 100.0f), centre);
        release (centre, centre);

        EXPECT_EQ (host.count (directionParameter(), Kind::begin), 0) << "a zero-sized pattern was hit";
        EXPECT_TRUE (host.valuesOf (directionParameter()).empty());
    }
}

//==============================================================================
TEST_F (PolarDisplayTest, MouseFindsNoPatternBeforeTheFirstPaint)
{
    auto& repaints = countRepaints();
    // 0.05 lies between two pattern positions, so a double-click that did find the pattern would
    // snap it to 0 and be noticed. Setting it repaints, which is why the count is reset before the
    // mouse moves.
    setNormalised (ParameterIds::direction, 0.05f);
    HostListenerRecorder host { processor };
    repaints.count = 0;

    const auto centre = at (0.0f, 0.0f);
    move (centre);
    EXPECT_EQ (repaints.count, 0) << "a move found the pattern before it was painted";

    press (centre);
    dragTo (at (0.0f, 0.5f), centre);
    doubleClick (centre);

    EXPECT_EQ (host.count (directionParameter(), Kind::begin), 0) << "a press or double-click found the pattern before it was painted";
    EXPECT_TRUE (host.valuesOf (directionParameter()).empty());
    EXPECT_FLOAT_EQ (normalisedDirection(), 0.05f);
}

TEST_F (PolarDisplayTest, HoverRepaintsOnlyWhenTheMouseCrossesTheOutline)
{
    paintDisplay(); // direction 0: a circle of radius 150 about (200, 150)
    auto& repaints = countRepaints();

    // The repaints column is a running total. It goes up when a move changes between on and off
    // the pattern, and stays put for moves within either. (0, 1.02) is 153 pixels from the centre,
    // just outside the radius of 150.
    const struct
    {
        juce::Point<float> position;
        bool hovering;
        int repaints;
        const char* what;
    } steps[] = {
        { { 10.0f, 10.0f }, false, 0, "a move in the empty corner" },
        { { 20.0f, 10.0f }, false, 0, "another move in the empty corner" },
        { at (0.0f, 0.0f), true, 1, "a move onto the pattern" },
        { at (0.5f, 0.5f), true, 1, "a move within the pattern" },
        { at (0.0f, 0.9f), true, 1, "another move within the pattern" },
        { at (0.0f, 1.02f), false, 2, "a move off the pattern" },
        { { 390.0f, 290.0f }, false, 2, "a move within the empty part" },
        { at (-0.9f, 0.0f), true, 3, "a move back onto the pattern" },
    };

    for (const auto& step : steps)
    {
        move (step.position);
        EXPECT_EQ (display.isPatternHovered(), step.hovering) << step.what;
        EXPECT_EQ (repaints.count, step.repaints) << step.what;
    }

    display.mouseExit (event ({ 0.0f, 0.0f }, { 0.0f, 0.0f }));
    EXPECT_FALSE (display.isPatternHovered());
    EXPECT_EQ (repaints.count, 4) << "an exit must repaint";

    display.mouseExit (event ({ 0.0f, 0.0f }, { 0.0f, 0.0f }));
    EXPECT_EQ (repaints.count, 5) << "an exit must repaint even when nothing was hovered";
}

TEST_F (PolarDisplayTest, DragMovesTheDirectionByTheDistanceFromTheMouseDown)
{
    // Each drag starts at direction 0 (normalised 0.5) on the centre of the pattern.
    struct Move
    {
        float up;
        bool shift;
        float expectedDirection;
    };

    // 250 pixels move the direction by 1, and Shift makes that 750: 100 / 250 = 0.4, or 0.133 with
    // Shift. The value follows the whole distance, so pressing Shift in mid-drag rescales the
    // movement made so far as well, and 150 pixels go from 0.2 to 0.6 when it is released. Past an
    // end the value is held but the distance keeps counting: 400 gives 1.6, held at 1, and back at
    // 200 it is 0.8 at once.
    const struct
    {
        const char* what;
        std::vector<Move> moves;
    } cases[] = {
        { "100 pixels up", { { 100.0f, false, 0.4f } } },
        { "100 pixels down", { { -100.0f, false, -0.4f } } },
        { "100 pixels up with Shift", { { 100.0f, true, 0.4f / 3.0f } } },
        { "a drag in steps", { { 30.0f, false, 0.12f }, { 60.0f, false, 0.24f }, { 20.0f, false, 0.08f } } },
        { "Shift pressed mid-drag", { { 100.0f, false, 0.4f }, { 100.0f, true, 0.4f / 3.0f }, { 150.0f, true, 0.2f } } },
        { "Shift released mid-drag", { { 150.0f, true, 0.2f }, { 150.0f, false, 0.6f } } },
        { "past the top and back", { { 400.0f, false, 1.0f }, { 300.0f, false, 1.0f }, { 250.0f, false, 1.0f }, { 200.0f, false, 0.8f } } },
        { "past the bottom and back", { { -600.0f, false, -1.0f }, { -260.0f, false, -1.0f }, { -240.0f, false, -0.96f } } },
    };

    for (const auto& c : cases)
    {
        set (ParameterIds::direction, 0.0f);
        paintDisplay();

        const auto start = at (0.0f, 0.0f);
        press (start);

        for (const auto& m : c.moves)
        {
            // Set before the drag event is made, as the keys in force at each move decide its
            // step, not those at the press.
            juce::ModifierKeys::currentModifiers = m.shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
            dragTo (start - juce::Point<float> (0.0f, m.up), start);
            EXPECT_NEAR (direction(), m.expectedDirection, 1.0e-5f) << c.what << ", " << m.up << " pixels up";
        }

        release (start, start);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }
}

TEST_F (PolarDisplayTest, HostSeesOneGesturePerDrag)
{
    paintDisplay();
    auto& repaints = countRepaints();
    HostListenerRecorder host { processor };

    const auto start = at (0.0f, 0.0f);
    press (start);
    EXPECT_EQ (repaints.count, 1) << "a press on the pattern must repaint";

    // The positions give 0.04, 0.2, 1, 1 again and 0.4, of which four are changes.
    for (const float up : { 10.0f, 50.0f, 400.0f, 450.0f, 100.0f })
        dragTo (start - juce::Point<float> (0.0f, up), start);

    EXPECT_EQ (host.count (directionParameter(), Kind::end), 0) << "the gesture ended before the release";
    release (start - juce::Point<float> (0.0f, 100.0f), start);

    // 450 pixels up holds at 1 like 400 did, so it sends nothing.
    EXPECT_EQ (host.count (directionParameter(), Kind::begin), 1);
    EXPECT_EQ (host.count (directionParameter(), Kind::end), 1);
    EXPECT_EQ (host.valuesOf (directionParameter()).size(), 4u) << "the value held at 1 was sent again";
    EXPECT_FALSE (host.changedOutsideGesture (directionParameter())) << "a drag changed the direction outside its gesture";

    // A press off the pattern starts nothing, and a drag over the pattern then changes nothing.
    const juce::Point<float> corner (5.0f, 5.0f);
    // The release below repaints once. The press and the two drags must add nothing, although both
    // drags end over the pattern.
    const int before = repaints.count;
    press (corner);
    EXPECT_EQ (repaints.count, before) << "a press off the pattern repainted";
    dragTo (at (0.0f, 0.0f), corner);
    dragTo (at (0.0f, 0.5f), corner);
    release (at (0.0f, 0.5f), corner);

    EXPECT_EQ (host.count (directionParameter(), Kind::begin), 1) << "a press off the pattern began a gesture";
    EXPECT_EQ (host.valuesOf (directionParameter()).size(), 4u) << "a drag that began off the pattern changed the direction";
    EXPECT_EQ (repaints.count, before + 1) << "a release must repaint";
}

TEST_F (PolarDisplayTest, DestroyingTheDisplayMidDragEndsTheHostGesture)
{
    HostListenerRecorder host { processor };

    {
        // A display of its own, so that it can be destroyed here while the recorder is still
        // listening. It is painted first, since an unpainted pattern cannot be pressed.
        PolarDisplay closing (processor.parameters);
        closing.setBounds (0, 0, width, height);
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        closing.paint (g);

        const auto start = at (0.0f, 0.0f);
        const auto eventAt = [&] (juce::Point<float> p) { return TestHelpers::mouseEventAt (closing, p, start); };

        closing.mouseDown (eventAt (start));
        closing.mouseDrag (eventAt (start - juce::Point<float> (0.0f, 50.0f)));
        // Makes sure that a gesture is open when the scope ends; otherwise the check for an end
        // below would prove nothing.
        EXPECT_EQ (host.openGestures (directionParameter()), 1);
    }

    EXPECT_EQ (host.count (directionParameter(), Kind::begin), 1);
    EXPECT_EQ (host.count (directionParameter(), Kind::end), 1) << "the gesture stayed open after the display went";
}

TEST_F (PolarDisplayTest, DoubleClickSnapsToTheNearestPatternPosition)
{
    // Positions are 1/8 apart in normalised units. 0.3 * 8 = 2.4 goes to 2, so 0.25; 0.0625 * 8 =
    // 0.5 is halfway and goes up to 1, so 0.125; 0.9375 * 8 = 7.5 goes up to 8, so 1.
    const struct
    {
        float normalised, expected;
        bool sent;
    } cases[] = {
        { 0.0625f, 0.125f, true }, // halfway goes up
        { 0.05f, 0.0f, true },
        { 0.3f, 0.25f, true },
        { 0.9375f, 1.0f, true },
        { 0.8f, 0.75f, true },
        { 0.5f, 0.5f, false }, // already at a position: nothing is sent
        { 0.125f, 0.125f, false },
        { 1.0f, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        setNormalised (ParameterIds::direction, c.normalised);
        paintDisplay();

        HostListenerRecorder host { processor };

        // Halfway along the main lobe, which points down for negative directions.
        doubleClick (at (0.0f, c.normalised < 0.5f ? -0.5f : 0.5f));

        const auto name = "normalised " + juce::String (c.normalised);
        EXPECT_FLOAT_EQ (normalisedDirection(), c.expected) << name;
        EXPECT_EQ (host.count (directionParameter(), Kind::begin), c.sent ? 1 : 0) << name;
        EXPECT_EQ (host.count (directionParameter(), Kind::end), c.sent ? 1 : 0) << name;
        EXPECT_EQ (host.valuesOf (directionParameter()).size(), c.sent ? 1u : 0u) << name;
        EXPECT_FALSE (host.changedOutsideGesture (directionParameter())) << name;
    }

    // Off the pattern a double-click does nothing.
    setNormalised (ParameterIds::direction, 0.3f);
    paintDisplay();
    doubleClick ({ 5.0f, 5.0f });
    EXPECT_FLOAT_EQ (normalisedDirection(), 0.3f) << "a double-click off the pattern snapped";
}

//==============================================================================
TEST_F (PolarDisplayTest, ColourFollowsTheGroupFromConstruction)
{
    // Set before the second display exists, so no change notification can give it the colour: it
    // has to read the parameter itself.
    set (ParameterIds::group, 3.0f);
    PolarDisplay second (processor.parameters);
    EXPECT_EQ (second.getGroupColour(), groupColours[3]) << "the group was not read at construction";

    set (ParameterIds::group, 1.0f);
    EXPECT_EQ (second.getGroupColour(), groupColours[1]);

    second.setVisible (true);
    auto* repaints = &TestHelpers::countRepaintsOf (second);

    // The handler is called directly, so 7 arrives as it is, without passing through the
    // parameter's own range.
    second.onGroupChanged (7.0f);
    EXPECT_EQ (second.getGroupColour(), groupColours[1]) << "a group outside 0..4 changed the colour";
    EXPECT_EQ (repaints->count, 1) << "a group outside 0..4 must still repaint";
}

TEST_F (PolarDisplayTest, ParameterChangesRepaintFromAnyThread)
{
    // Counts are running totals, one more for each change. Changes made on the test's own thread
    // are seen without pumping messages.
    auto& repaints = countRepaints();

    set (ParameterIds::direction, 0.3f);
    EXPECT_EQ (repaints.count, 1) << "direction";
    set (ParameterIds::output, -10.0f);
    EXPECT_EQ (repaints.count, 2) << "output";

    // As host automation would: from another thread, delivered later on the message thread.
    std::thread automation ([this] { set (ParameterIds::direction, -0.7f); });
    automation.join();
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return repaints.count == 3; }, 5000)) << "automation did not repaint";

    // Last, with no messages pumped after it: joining a group starts traffic on the link.
    set (ParameterIds::group, 2.0f);
    EXPECT_EQ (repaints.count, 4) << "group";
}

TEST_F (PolarDisplayTest, SnapshotShowsGroupColourFrontGreyRearAndGrid)
{
    struct Pixel
    {
        float x, y; // pattern units
        juce::Colour colour;
    };

    // Negative directions turn the pattern over, so the coloured front lobe is then below the
    // centre and the grey rear lobe above it. At 0.75 the rear lobe reaches 0.75 - 0.25 = 0.5
    // down, so the probe at -0.3 lies inside it.
    const struct
    {
        float direction;
        int group;
        std::vector<Pixel> pixels;
    } cases[] = {
        { 0.0f, 0, { { 0.3f, 0.5f, groupColours[0] }, { -0.4f, -0.6f, groupColours[0] } } },
        { 1.0f, 2, { { 0.1f, 0.5f, groupColours[2] }, { 0.1f, -0.5f, midGrey } } },
        { -1.0f, 4, { { 0.1f, -0.5f, groupColours[4] }, { 0.1f, 0.5f, midGrey } } },
        { 0.75f, 3, { { 0.1f, 0.5f, groupColours[3] }, { 0.05f, -0.3f, midGrey } } },
    };

    for (const auto& c : cases)
    {
        set (ParameterIds::direction, c.direction);
        set (ParameterIds::group, (float) c.group);
        const auto image = display.createComponentSnapshot (display.getLocalBounds());

        for (const auto& p : c.pixels)
        {
            const auto point = at (p.x, p.y).toInt();
            const auto actual = image.getPixelAt (point.x, point.y);
            EXPECT_EQ (actual.getARGB(), p.colour.getARGB())
                << "direction " << c.direction << " group " << c.group << " at (" << p.x << ", " << p.y << "): "
                << describe (actual) << " instead of " << describe (p.colour);
        }
    }

    // With the output at its floor the pattern is a point: the whole grid shows. Along a ray
    // between two grid lines each ring is drawn in the grid colour, and nothing between them.
    set (ParameterIds::output, -50.0f);
    const auto image = display.createComponentSnapshot (display.getLocalBounds());
    const float angle = pi / 12.0f;

    // Steps outwards in quarter pixels over two pixels on either side and keeps the most opaque
    // pixel, because an antialiased ring may be spread over neighbours. The colour starts out
    // transparent, so a scan over nothing returns alpha 0.
    const auto strongestAround = [&] (float radius) {
        juce::Colour strongest;

        for (float r = radius - 2.0f; r <= radius + 2.0f; r += 0.25f)
        {
            const auto pixel = image.getPixelAt ((int) (centreX + r * std::cos (angle)), (int) (centreY - r * std::sin (angle)));

            if (pixel.getAlpha() > strongest.getAlpha())
                strongest = pixel;
        }

        return strongest;
    };

    // Grid radius 149 (the square of 300 less a pixel on each side); rings 38 pixels apart.
    for (const float ringRadius : { 149.0f, 111.0f, 73.0f, 35.0f })
    {
        const auto ring = strongestAround (ringRadius);
        EXPECT_GT (ring.getAlpha(), 100) << "no ring at radius " << ringRadius << ": " << describe (ring);
        EXPECT_TRUE (closeTo (ring, midGrey, 2)) << "ring at radius " << ringRadius << " is " << describe (ring);

        // Halfway to the next ring inwards: 149 - 19 = 130, with the scan covering 128 to 132. For
        // the innermost ring it is 16, between that ring and the centre.
        const auto between = strongestAround (ringRadius - 19.0f);
        EXPECT_EQ (between.getAlpha(), 0) << "something drawn between the rings at radius " << ringRadius - 19.0f;
    }
}

TEST_F (PolarDisplayTest, PatternIsTranslucentWhileHoveredAndWhileDragged)
{
    set (ParameterIds::group, 1.0f);
    // (0.42, 0.42) is 89 pixels from the centre, between the rings at 73 and 111, and at 45
    // degrees, between the lines at 30 and 60.
    const auto probe = at (0.42f, 0.42f).toInt(); // between the rings and the lines

    const auto lobePixel = [&] {
        return display.createComponentSnapshot (display.getLocalBounds()).getPixelAt (probe.x, probe.y);
    };

    // Also paints the pattern for the first time, which the move below needs in order to find it.
    const auto opaque = lobePixel();
    EXPECT_EQ (opaque.getARGB(), groupColours[1].getARGB()) << describe (opaque);

    move (at (0.0f, 0.0f));
    const auto hovered = lobePixel();
    // Nothing else is drawn at this spot, so the pixel's alpha is the pattern's opacity: 0.75 *
    // 255 = 191, and 0.65 * 255 = 166 during the drag, which takes over from the hover.
    EXPECT_NEAR (hovered.getAlpha(), 191, 2) << "hovered: " << describe (hovered);
    EXPECT_TRUE (closeTo (hovered, groupColours[1], 2)) << describe (hovered);

    press (at (0.0f, 0.0f));
    const auto dragged = lobePixel();
    EXPECT_NEAR (dragged.getAlpha(), 166, 2) << "dragged: " << describe (dragged);

    release (at (0.0f, 0.0f), at (0.0f, 0.0f));
    display.mouseExit (event ({ 0.0f, 0.0f }, { 0.0f, 0.0f }));
    EXPECT_EQ (lobePixel().getARGB(), groupColours[1].getARGB()) << "the pattern stayed translucent";
}

TEST_F (PolarDisplayTest, PaintingAllocatesNothingOnceThePathsHaveGrown)
{
    // juce::Path keeps its points in a HeapBlock, which calls malloc and realloc directly: only
    // a counter of the C allocator sees a path grow.
    if (! TestHelpers::ScopedAllocationCounter::countsCAllocations())
        GTEST_SKIP() << "the sanitizer's allocator cannot be counted";

    NullContext context;
    juce::Graphics g (context);

    // What the framework's own drawing of the grid costs: it builds a temporary path for every
    // ring and every line, whatever their size.
    int64_t gridAllocations = 0;
    {
        // Measures the same calls as the grid: four rings and six lines. The baseline is measured
        // rather than written down as a number, so it holds whatever the framework spends per
        // call.
        ScopedMallocCounter counter;

        for (int i = 0; i < 4; ++i)
            g.drawEllipse ({ 10.0f, 10.0f, 100.0f, 100.0f }, 1.0f);

        for (int i = 0; i < 6; ++i)
            g.drawLine ({ 0.0f, 50.0f, 100.0f, 50.0f }, 1.0f);

        gridAllocations = counter.getCount();
    }

    // Both lobes at their fullest: every later paint fits in the storage they now have.
    set (ParameterIds::direction, 1.0f);
    display.paint (g);

    // The order goes from a front lobe alone to both lobes and back, so the rear path is filled
    // and emptied again, and the output changes the scale as well.
    for (const float d : { 0.0f, 0.3f, -0.5f, 0.55f, -1.0f, 1.0f, 0.0f })
    {
        set (ParameterIds::direction, d);
        set (ParameterIds::output, d * -20.0f);

        // Started after the parameters are set, so that what their notifications allocate is not
        // counted. The exact match also fails a paint that left out part of the grid.
        ScopedMallocCounter counter;
        display.paint (g);
        EXPECT_EQ (counter.getCount(), gridAllocations) << "painting at direction " << d << " allocated beyond the grid's drawing";
    }
}

//==============================================================================
TEST_F (PolarDisplayTest, MainPanelPlacesTheDisplayOnTheProcessorsParameters)
{
    MainPanel panel (processor);
    panel.setSize (500, 400);

    // Second from the bottom of the z-order, above the polar slider.
    auto* placed = dynamic_cast<PolarDisplay*> (panel.getChildComponent (1));
    ASSERT_NE (placed, nullptr) << "the panel's second child is not the polar display";
    EXPECT_TRUE (placed->isVisible());
    EXPECT_EQ (placed->getBounds(), juce::Rectangle<int> (100, 30, 300, 238)) << placed->getBounds().toString();
    EXPECT_EQ (placed->getGridArea(), juce::Rectangle<int> (31, 0, 238, 238)) << placed->getGridArea().toString();

    set (ParameterIds::group, 4.0f);
    EXPECT_EQ (placed->getGroupColour(), groupColours[4]) << "the display does not follow the processor's group";

    // A drag on the painted pattern moves the processor's direction.
    juce::Image image (juce::Image::ARGB, 300, 238, true);
    juce::Graphics g (image);
    placed->paint (g);

    // The middle of the 300 x 238 display. The drag of 50 pixels up gives 50 / 250 = 0.2, the same
    // rate as on the larger display, so it does not depend on the size.
    const juce::Point<float> centre (150.0f, 119.0f);
    const auto drag = [&] (juce::Point<float> p) { return TestHelpers::mouseEventAt (*placed, p, centre); };

    placed->mouseDown (drag (centre));
    placed->mouseDrag (drag (centre - juce::Point<float> (0.0f, 50.0f)));
    placed->mouseUp (drag (centre - juce::Point<float> (0.0f, 50.0f)));
    EXPECT_NEAR (direction(), 0.2f, 1.0e-5f);
}
