#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of the group selector: a dark box with a light pill outline, a down arrow and a
    colour dot, and a dark popup list with a colour dot at the right of each item.

    Each item carries its colour in its own text, behind colourSeparator():
    "Group A$§ff27b29d". Only the part before the separator is ever shown; the dot's colour
    is read from the part after it. Message thread only. */
class OrvixComboBox : public juce::LookAndFeel_V4
{
public:
    OrvixComboBox();
    ~OrvixComboBox() override;

    /** "$§" (a dollar sign and U+00A7). */
    static juce::String colourSeparator();

    /** name + separator + the colour as juce::Colour::toString writes it. */
    static juce::String makeItemText (const juce::String& name, juce::Colour colour);

    /** The text before the first separator, or the whole text when it has none. */
    static juce::String shownText (const juce::String& itemText);

    /** The colour after the first separator, or fallback when the text has none. An empty
        colour text gives transparent black. */
    static juce::Colour dotColour (const juce::String& itemText, juce::Colour fallback);

    /** Where drawComboBox draws, for a box of width × height whose bounds in its parent are
        boxBounds (the dot is placed from those). */
    struct BoxGeometry
    {
        juce::Rectangle<float> outline;
        float outlineCornerSize;
        float outlineThickness;
        juce::Point<float> arrowStart, arrowTip, arrowEnd;
        float arrowThickness;
        juce::Rectangle<float> dot;
    };

    static BoxGeometry boxGeometry (int width, int height, juce::Rectangle<int> boxBounds);

    /** The label's bounds inside a box of this size (positionComboBoxText). */
    static juce::Rectangle<int> labelBounds (int boxWidth, int boxHeight);

    /** Where drawLabel puts the text, in the label's coordinates: its bounds in the box less
        a tenth of the box width on the left and 2 px at the top. */
    static juce::Rectangle<int> labelTextArea (juce::Rectangle<int> labelBoundsInBox, int boxWidth);

    /** Where drawPopupMenuItem draws a plain item (no icon, no sub-menu) in this area. */
    struct ItemGeometry
    {
        juce::Rectangle<int> background;
        float maxFontHeight;
        juce::Rectangle<int> iconArea;
        juce::Rectangle<int> textArea;
        juce::Rectangle<float> dot;
    };

    static ItemGeometry itemGeometry (juce::Rectangle<int> area);

    //==============================================================================
    void drawPopupMenuItem (juce::Graphics& g,
                            const juce::Rectangle<int>& area,
                            bool isSeparator,
                            bool isActive,
                            bool isHighlighted,
                            bool isTicked,
                            bool hasSubMenu,
                            const juce::String& text,
                            const juce::String& shortcutKeyText,
                            const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics& g,
                       int width,
                       int height,
                       bool isButtonDown,
                       int buttonX,
                       int buttonY,
                       int buttonW,
                       int buttonH,
                       juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    void drawLabel (juce::Graphics& g, juce::Label& label) override;

    //==============================================================================
    const juce::Colour textColour;
    const juce::Colour boxColour;
    const juce::Colour menuBackgroundColour;
    const juce::Colour highlightColour;
    const juce::Colour disabledTextColour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvixComboBox)
};
