/*
 * Draws a combo box and its popup list, with each item's colour travelling inside the item's text.
 * The painting methods split that text with shownText and dotColour and take positions from static
 * geometry functions that depend only on their arguments. Layout has to come before painting:
 * positionComboBoxText sizes the label and stores the popup colours in this object, where
 * drawPopupMenuItem looks them up. Boxes that use the same instance share those colours, so the
 * box laid out last decides them.
 */
#include "OrvixComboBox.h"

#include "Palette.h"

// The colours are copied from globals in Palette.cpp, so an instance must not be created during
// static initialisation, when those may not be constructed yet.
OrvixComboBox::OrvixComboBox()
    : textColour (offWhite)
    , boxColour (charcoal)
    , menuBackgroundColour (charcoal)
    , highlightColour (slate)
    , disabledTextColour (slate)
{
}

OrvixComboBox::~OrvixComboBox() = default;

//==============================================================================
juce::String OrvixComboBox::colourSeparator()
{
    return juce::String (juce::CharPointer_UTF8 ("$\xc2\xa7"));
}

juce::String OrvixComboBox::makeItemText (const juce::String& name, juce::Colour colour)
{
    // The name must not contain the separator itself: both readers split at the first occurrence,
    // so the name would be cut there and its remainder parsed as a colour.
    return name + colourSeparator() + colour.toString();
}

juce::String OrvixComboBox::shownText (const juce::String& itemText)
{
    const auto separator = colourSeparator();

    if (itemText.contains (separator))
        return itemText.upToFirstOccurrenceOf (separator, false, false);

    return itemText;
}

juce::Colour OrvixComboBox::dotColour (const juce::String& itemText, juce::Colour fallback)
{
    const auto separator = colourSeparator();

    // Without this test a plain text would give an empty string, which parses as transparent
    // black, and the fallback would never be used.
    if (itemText.contains (separator))
        return juce::Colour::fromString (itemText.fromFirstOccurrenceOf (separator, false, false));

    return fallback;
}

//==============================================================================
OrvixComboBox::BoxGeometry OrvixComboBox::boxGeometry (int width, int height, juce::Rectangle<int> boxBounds)
{
    BoxGeometry geometry;

    geometry.outline = { 0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1) };
    geometry.outlineCornerSize = (float) (height / 2);
    geometry.outlineThickness = (float) ((double) boxBounds.getWidth() * 0.006);

    // For a 200 by 40 box arrowX is 158 and arrowWidth 30: the line runs from (163.5, 18) down to
    // (173, 24) and up to (181.4, 18), about 1.4 thick.
    const auto arrowX = (int) ((float) width * 0.79f);
    const auto arrowWidth = (int) ((float) width * 0.15f);
    const auto halfHeight = (float) (height / 2);

    geometry.arrowStart = { (float) arrowX * 1.035f, halfHeight * 0.9f };
    geometry.arrowTip = { (float) (arrowX + arrowWidth / 2), halfHeight * 1.2f };
    geometry.arrowEnd = { (float) (arrowX + arrowWidth) * 0.965f, halfHeight * 0.9f };
    geometry.arrowThickness = (float) arrowX * 0.009f;

    // Placed from the box's position in its parent, not from its own bounds: inside the
    // group selector's layout that puts the dot near the box's left end, vertically centred.
    const auto diameter = (float) boxBounds.getWidth() * 0.04f;
    // Moving the box 20 px right in its parent shifts the dot 7 px right inside the box.
    geometry.dot = { (float) boxBounds.getX() * 0.35f, (float) boxBounds.getY() * 1.2f, diameter, diameter };

    return geometry;
}

juce::Rectangle<int> OrvixComboBox::labelBounds (int boxWidth, int boxHeight)
{
    return { (int) ((float) boxWidth * 0.03f), 0, (int) ((double) boxWidth * 0.8), boxHeight };
}

juce::Rectangle<int> OrvixComboBox::labelTextArea (juce::Rectangle<int> labelBoundsInBox, int boxWidth)
{
    auto area = labelBoundsInBox;
    // A 200 px box has its label at x 6, 160 wide, so the text area starts at 6 + 20 = 26 in the
    // label and therefore 32 px into the box.
    area.removeFromLeft ((int) ((float) boxWidth * 0.1f));
    area.removeFromTop (2);
    return area;
}

// Trace for an area of 200 by 24 at the origin: background (1, 1, 198, 22), font limit 22 / 1.3 =
// 16.9, icon strip 17 wide from x 6, text area (23, 3, 168, 20), dot 8.4 across at (170, 8.5).
// drawPopupMenuItem takes background, maxFontHeight and dot from here but cuts its icon and text
// rectangles itself with the same steps, so an inset has to be changed in both.
OrvixComboBox::ItemGeometry OrvixComboBox::itemGeometry (juce::Rectangle<int> area)
{
    ItemGeometry geometry;

    geometry.background = area.reduced (1);

    auto r = geometry.background.reduced (juce::jmin (5, area.getWidth() / 20), 0);
    geometry.maxFontHeight = (float) r.getHeight() / 1.3f;
    geometry.iconArea = r.removeFromLeft (juce::roundToInt (geometry.maxFontHeight));

    r.removeFromRight (3);
    r.removeFromTop (2);
    geometry.textArea = r;

    // The top is placed for a diameter d while the dot is drawn 1.2 d across.
    const auto diameter = (float) ((double) area.getWidth() * 0.035);
    geometry.dot = { (float) ((double) area.getWidth() * 0.85),
                     (float) area.getY() + (float) area.getHeight() * 0.5f - diameter * 0.5f,
                     diameter * 1.2f,
                     diameter * 1.2f };

    return geometry;
}

//==============================================================================
void OrvixComboBox::drawPopupMenuItem (juce::Graphics& g,
                                       const juce::Rectangle<int>& area,
                                       bool isSeparator,
                                       bool isActive,
                                       bool isHighlighted,
                                       bool /*isTicked*/,
                                       bool hasSubMenu,
                                       const juce::String& text,
                                       const juce::String& shortcutKeyText,
                                       const juce::Drawable* icon,
                                       const juce::Colour* /*textColour*/)
{
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        r.removeFromTop (juce::roundToInt ((float) r.getHeight() * 0.5f - 0.5f));

        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.3f));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    // textColour is the member here, because the parameter of that name is commented out; naming
    // it would hide the member behind a pointer.
    const auto itemDotColour = dotColour (text, textColour);
    const auto geometry = itemGeometry (area);
    auto r = geometry.background;

    auto colourOfText = offWhite.withMultipliedAlpha (isActive ? 1.0f : 0.5f);

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        colourOfText = findColour (juce::PopupMenu::highlightedTextColourId);
    }

    g.setColour (colourOfText);

    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont().withPointHeight ((float) area.getHeight() * 0.5f);
    const auto maxFontHeight = geometry.maxFontHeight;

    if (font.getHeight() > maxFontHeight)
        font = font.withPointHeight (maxFontHeight);

    g.setFont (font);

    // The icon strip is cut off even without an icon, so all names start at the same x.
    const auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();

    // The combo box ticks its selected item; this look shows no tick.
    if (icon != nullptr)
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    if (hasSubMenu)
    {
        // The arrow is sized from the unscaled menu font, so it stays the same whatever the item's
        // height. Its strip leaves r before the text is placed, which keeps name and shortcut
        // clear of it.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) (r.getY() + r.getHeight() / 2);

        juce::Path path;
        path.startNewSubPath (x, halfH - arrowH * 0.5f);
        path.lineTo (x + arrowH * 0.6f, halfH);
        path.lineTo (x, halfH + arrowH * 0.5f);

        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    r.removeFromTop (2);
    // A minimum scale of 0 selects the framework's default: a long name is squeezed to that limit,
    // then shortened with an ellipsis.
    g.drawFittedText (shownText (text), r, juce::Justification::centredLeft, 1, 0.0f);

    g.setColour (itemDotColour);
    g.fillEllipse (geometry.dot);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (colourOfText);
        g.setFont (font.withPointHeight (font.getHeight() * 0.75f).withHorizontalScale (0.95f));
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

juce::Font OrvixComboBox::getPopupMenuFont()
{
    return regularFont();
}

void OrvixComboBox::drawComboBox (juce::Graphics& g,
                                  int width,
                                  int height,
                                  bool /*isButtonDown*/,
                                  int /*buttonX*/,
                                  int /*buttonY*/,
                                  int /*buttonW*/,
                                  int /*buttonH*/,
                                  juce::ComboBox& box)
{
    const auto geometry = boxGeometry (width, height, box.getBounds());
    const auto enabled = box.isEnabled();

    g.setColour (boxColour);
    g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, width, height).toFloat(), 3.0f);

    g.setColour (enabled ? textColour : disabledTextColour);
    g.drawRoundedRectangle (geometry.outline, geometry.outlineCornerSize, geometry.outlineThickness);

    juce::Path arrow;
    arrow.startNewSubPath (geometry.arrowStart);
    arrow.lineTo (geometry.arrowTip);
    arrow.lineTo (geometry.arrowEnd);

    g.setColour (textColour.withAlpha (enabled ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (geometry.arrowThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // box.getText() is the full item text with its colour; an empty text has no separator, so the
    // dot is then offWhite.
    g.setColour (dotColour (box.getText(), offWhite));
    g.fillEllipse (geometry.dot);
}

void OrvixComboBox::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (labelBounds (box.getWidth(), box.getHeight()));
    // drawLabel paints with this font through getLabelFont, so the size is decided here: 20 points
    // in a 40 px high box.
    label.setFont (regularFont().withPointHeight ((float) box.getHeight() * 0.5f));

    const auto colour = box.isEnabled() ? textColour : disabledTextColour;
    label.setColour (juce::Label::textColourId, colour);

    // The popup list reads its colours from this look-and-feel, so they follow the box's
    // state as of its last layout.
    setColour (juce::PopupMenu::textColourId, colour);
    // Both text ids get one colour, so a highlight shows in the background. drawPopupMenuItem uses
    // textColourId just for separator lines; the text of other items starts from offWhite.
    setColour (juce::PopupMenu::highlightedTextColourId, colour);
    setColour (juce::PopupMenu::backgroundColourId, menuBackgroundColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, highlightColour);
}

void OrvixComboBox::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto text = shownText (label.getText());

    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        // A label without a parent counts as sitting in a box of width 0 and loses the left inset.
        const auto* box = label.getParentComponent();

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (getLabelFont (label));
        g.drawFittedText (text,
                          labelTextArea (label.getBounds(), box != nullptr ? box->getWidth() : 0),
                          juce::Justification::centredLeft,
                          1,
                          0.0f);

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}
