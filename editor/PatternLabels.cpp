/*
 * Builds a row of buttons that write the direction parameter and do not follow its value. A
 * button's index in buttons links the steps: it picks the image in the constructor, the slot in
 * resized() and the value in buttonClicked(). Placement is split, with resized() filling
 * buttonBounds and paint() moving the buttons there, so both arrays must keep the same order.
 */
#include "PatternLabels.h"

#include "Palette.h"
#include "processor/Parameters.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    constexpr int numButtons = 9;

    // Normal and hover images of the even buttons 0, 2, 4, 6 and 8.
    const char* const iconImages[][2] = {
        { BinaryData::figEightInv_svg, BinaryData::figEightInv_hover_svg },
        { BinaryData::cardoidInv_svg, BinaryData::cardoidInv_hover_svg },
        { BinaryData::omni_svg, BinaryData::omni_hover_svg },
        { BinaryData::cardoid_svg, BinaryData::cardoid_hover_svg },
        { BinaryData::figEight_svg, BinaryData::figEight_hover_svg },
    };
}

//==============================================================================
PatternLabels::PatternLabels (juce::AudioProcessorValueTreeState& parameterTree)
    : parameters (parameterTree)
{
    for (int i = 0; i < numButtons; ++i)
    {
        auto* button = buttons.add (new juce::DrawableButton ("button" + juce::String (i), juce::DrawableButton::ImageFitted));
        addAndMakeVisible (button);
        button->addListener (this);
    }

    auto* direction = parameters.getParameter (ParameterIds::direction);
    jassert (direction != nullptr);
    // No callback and no undo manager are passed: the attachment serves for writing only.
    directionAttachment = std::make_unique<juce::ParameterAttachment> (*direction, nullptr);

    juce::Path dot;
    dot.addEllipse (0.0f, 0.0f, 5.0f, 5.0f);

    juce::DrawablePath greyDot;
    greyDot.setPath (dot);
    greyDot.setFill (midGrey);

    juce::DrawablePath darkDot (greyDot);
    darkDot.setFill (graphite);

    for (int i = 1; i < numButtons; i += 2)
        buttons[i]->setImages (&greyDot, &darkDot);

    for (int i = 0; i < numButtons; i += 2)
    {
        // setImages copies the drawables, so these may be destroyed after each pass; button 6 uses
        // row 3 of iconImages.
        const auto normal = loadSvgDrawable (iconImages[i / 2][0]);
        const auto over = loadSvgDrawable (iconImages[i / 2][1]);
        buttons[i]->setImages (normal.get(), over.get());
    }
}

PatternLabels::~PatternLabels() = default;

//==============================================================================
void PatternLabels::paint (juce::Graphics&)
{
    // Setting unchanged bounds does nothing, so moving children here does not set off one repaint
    // after another.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (buttonBounds[i]);
}

void PatternLabels::resized()
{
    buttonBounds.clearQuick();

    const auto width = (float) getWidth();
    const auto height = getHeight();
    const auto n = buttons.size();
    const auto margin = width * 0.04f;
    const auto spacing = (width - 2.0f * margin) / (float) (n - 1);

    for (int i = 0; i < n; ++i)
    {
        // For 500 by 30 the margin is 20 and the spacing 57.5: button 0 lands at x 5 and button 4,
        // centred on 250, at 235.
        const auto centre = (float) i * spacing + margin;
        const auto x = (int) std::roundf (centre - (float) height * 0.5f);

        if (i % 2 == 0)
        {
            buttonBounds.add ({ x, 0, height, height });
        }
        else
        {
            // At height 30 the inset is 10, so a dot's slot is as wide as an icon's but 10 px
            // high.
            const auto inset = (int) std::round ((double) height * 0.33);
            buttonBounds.add ({ x, inset, juce::jmax (0, height), juce::jmax (0, height - 2 * inset) });
        }
    }
}

//==============================================================================
void PatternLabels::buttonClicked (juce::Button* button)
{
    const auto index = buttons.indexOf (static_cast<juce::DrawableButton*> (button));

    jassert (index >= 0);

    // Button 6 gives n = 0.75. The attachment expects the parameter's own units, hence the
    // conversion, which makes it 0.5 on a range of -1 to 1.
    const auto n = (float) index / (float) (buttons.size() - 1);
    auto* direction = parameters.getParameter (ParameterIds::direction);
    directionAttachment->setValueAsCompleteGesture (direction->convertFrom0to1 (n));
}
