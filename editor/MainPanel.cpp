/*
 * Builds the panel's children, lays them out as fractions of its size, and mirrors the sidebar and
 * group parameters in the toggle and the group label. A click on the toggle writes the sidebar
 * parameter, and the attachment's callback then updates the toggle and the label, so a change from
 * the host takes the same route. resized prepares the font and the label area that paint draws
 * with. paint in turn sets the logo area that mouseDown tests, so the logo takes no clicks before
 * the first paint.
 */
#include "MainPanel.h"

#include "Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    // Layout measures are fractions of the panel's size in double precision. Most are rounded
    // with halves away from zero; the two strips that split the panel vertically go to the
    // even neighbour, as juce::roundToInt does.
    int nearest (double value) { return (int) std::round (value); }
    // 2.5 gives 2 here but 3 with nearest; 3.5 gives 4 with both.
    int even (double value) { return juce::roundToInt (value); }

    std::unique_ptr<juce::Drawable> makeTriangle (bool pointingRight, juce::Colour colour)
    {
        // The tip lies at half the height, 75 of 150, on the side it points to. The button scales
        // the image to fit, so only the 2:3 proportion matters.
        juce::Path path;

        if (pointingRight)
            path.addTriangle (0.0f, 0.0f, 100.0f, 75.0f, 0.0f, 150.0f);
        else
            path.addTriangle (100.0f, 0.0f, 100.0f, 150.0f, 0.0f, 75.0f);

        auto drawable = std::make_unique<juce::DrawablePath>();
        drawable->setPath (path);
        drawable->setFill (colour);
        return drawable;
    }
}

//==============================================================================
MainPanel::MainPanel (PluginProcessor& p)
    : processor (p)
{
    polarSlider = std::make_unique<PolarSlider> (processor.parameters);
    addAndMakeVisible (*polarSlider);
    polarDisplay = std::make_unique<PolarDisplay> (processor.parameters);
    addAndMakeVisible (*polarDisplay);
    patternLabels = std::make_unique<PatternLabels> (processor.parameters);
    addAndMakeVisible (*patternLabels);

    sidebarToggle = std::make_unique<juce::DrawableButton> ("sidebarToggle", juce::DrawableButton::ImageFitted);
    sidebarToggle->setClickingTogglesState (true);
    sidebarToggle->addListener (this);
    addAndMakeVisible (*sidebarToggle);

    groupLabel = std::make_unique<juce::Label>();
    addAndMakeVisible (*groupLabel);
    groupLabel->setColour (juce::Label::textColourId, midGrey);
    groupLabel->setJustificationType (juce::Justification::centredRight);

    const auto hiddenNormal = makeTriangle (true, midGrey);
    const auto hiddenOver = makeTriangle (true, graphite);
    const auto shownNormal = makeTriangle (false, midGrey);
    const auto shownOver = makeTriangle (false, graphite);
    // The button keeps copies, so the local drawables may go when the constructor ends. The first
    // four images are for the off state (sidebar hidden), the last four for on; where the pressed
    // image is null, the hover image is used.
    sidebarToggle->setImages (hiddenNormal.get(), hiddenOver.get(), nullptr, nullptr,
                              shownNormal.get(), shownOver.get(), nullptr, nullptr);
    sidebarToggle->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentWhite);

    sidebarAttachment = std::make_unique<juce::ParameterAttachment> (
        *processor.parameters.getParameter (ParameterIds::sidebar),
        [this] (float value) { onSidebarChanged (value); },
        nullptr);
    // On the message thread this calls onSidebarChanged at once, so the toggle and the label must
    // already exist.
    sidebarAttachment->sendInitialUpdate();

    groupAttachment = std::make_unique<juce::ParameterAttachment> (
        *processor.parameters.getParameter (ParameterIds::group),
        [this] (float value) { onGroupChanged (value); },
        nullptr);
    groupAttachment->sendInitialUpdate();

    aboutBox = std::make_unique<AboutBox>();
    // Added last so that it lies above the other children; unlike addAndMakeVisible, this call
    // leaves it hidden.
    addChildComponent (*aboutBox);

    logo = loadSvgDrawable (BinaryData::QuorvaneORVIX_svg);
    font = regularFont();
}

MainPanel::~MainPanel() = default;

//==============================================================================
void MainPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.fillAll (offWhite);

    logoArea = { 0.05f * w, 0.0f * h, 0.2f * w, 0.2f * h };
    logo->drawWithin (g, logoArea, juce::RectanglePlacement::centred, 1.0f);

    // The toggle is placed while painting, so it has no size until the first paint.
    sidebarToggle->setBounds (nearest (0.93 * w), nearest (0.47 * h), nearest (0.06 * w), nearest (0.06 * h));

    g.setColour (midGrey);
    g.setFont (font);
    g.drawText ("front", frontLabelArea, juce::Justification::centredBottom, true);
}

void MainPanel::resized()
{
    const auto w = (double) getWidth();
    const auto h = (double) getHeight();

    auto bounds = getLocalBounds();
    // Each removeFrom call cuts its strip off the rectangle it is called on, so the order decides
    // the layout. At 1000 by 1000 the bottom strip takes 300 and the front label 60, leaving 640
    // for the middle.
    auto bottomStrip = bounds.removeFromBottom (even (0.3 * h));
    frontLabelArea = bounds.removeFromTop (even (0.06 * h));
    auto middleArea = bounds;

    const auto sideMargin = nearest (0.07 * w);
    polarSlider->setBounds (bottomStrip.removeFromTop (nearest (0.15 * h)).withTrimmedLeft (sideMargin).withTrimmedRight (sideMargin));
    // The returned strip is dropped: the call only skips a gap between the slider and the pattern
    // buttons.
    bottomStrip.removeFromTop (nearest (0.03 * h));
    patternLabels->setBounds (bottomStrip.removeFromTop (nearest (0.07 * h)).withTrimmedLeft (sideMargin).withTrimmedRight (sideMargin));

    // In a panel of 1000 by 1000 this trims 200 from each side, leaving the display 600 wide and,
    // after 15 above and 30 below, 595 high.
    const auto displaySide = nearest (0.2 * middleArea.getWidth());
    polarDisplay->setBounds (middleArea.withTrimmedTop (nearest (0.015 * h))
                                 .withTrimmedBottom (nearest (0.03 * h))
                                 .withTrimmedLeft (displaySide)
                                 .withTrimmedRight (displaySide));

    const auto pointHeight = (float) (0.024 * h);
    font = font.withPointHeight (pointHeight);

    groupLabel->setBounds (nearest (0.75 * w), nearest (0.96 * h), nearest (0.168 * w), nearest (0.03 * h));
    groupLabel->setFont (regularFont().withPointHeight (pointHeight));

    // The children are used here without null checks, so the panel may be given a size only once
    // its constructor has built them all.
    aboutBox->setBounds (getLocalBounds());
}

void MainPanel::mouseDown (const juce::MouseEvent& event)
{
    if (aboutBox->isVisible())
    {
        // Returning here keeps the same click from showing the box again when it falls on the
        // logo.
        aboutBox->setVisible (false);
        return;
    }

    // Rectangle::contains takes the left and top edges and leaves out the right and bottom.
    if (logoArea.contains (event.position))
        aboutBox->setVisible (true);
}

//==============================================================================
void MainPanel::buttonClicked (juce::Button* button)
{
    // The button has already flipped its state when this runs, so getToggleState gives the new
    // one. The complete gesture lets the host see the click as a single change.
    if (button == sidebarToggle.get())
        sidebarAttachment->setValueAsCompleteGesture (sidebarToggle->getToggleState() ? 1.0f : 0.0f);
}

void MainPanel::onSidebarChanged (float value)
{
    const auto shown = (value == 1.0f);
    // Without notification, or setting the state here would call buttonClicked and write the
    // parameter again.
    sidebarToggle->setToggleState (shown, juce::dontSendNotification);
    groupLabel->setVisible (! shown);
}

void MainPanel::onGroupChanged (float)
{
    // The argument is ignored because the attachment passes the value in the parameter's own
    // range, while getText expects the normalised one that getValue returns.
    const auto* group = processor.parameters.getParameter (ParameterIds::group);
    groupLabel->setText (group->getText (group->getValue(), 100), juce::dontSendNotification);
}
