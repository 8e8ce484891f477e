/*
 * Fills a drop-down with the groups, ties it to the group parameter and places it in the upper
 * part of an inset area.
 */
#include "ButtonPanel.h"

#include "Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
    // Halves go away from zero.
    int roundHalfAway (double value)
    {
        return (int) std::round (value);
    }
}

ButtonPanel::ButtonPanel (PluginProcessor& processor)
    : groupBox (juce::String())
{
    const juce::StringArray names { "No Group", "Group A", "Group B", "Group C", "Group D" };

    // The item index equals the group index of the parameter.
    for (int i = 0; i < names.size(); ++i)
        groupBox.addItem (OrvixComboBox::makeItemText (names[i], groupColours[(size_t) i]), i + 1);

    groupBox.setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (groupBox);

    // Made after the items are in: the attachment selects the current item on construction,
    // scaling the normalised value by the item count less one. With five items, 0.5 gives index 2,
    // "Group B".
    groupAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*processor.parameters.getParameter (ParameterIds::group),
                                                                           groupBox,
                                                                           nullptr);
}

ButtonPanel::~ButtonPanel()
{
    // The attachment listens to the box, so it is released while the box still exists.
    groupAttachment.reset();
    groupBox.setLookAndFeel (nullptr);
}

//==============================================================================
void ButtonPanel::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto dx = roundHalfAway (0.15 * width);
    const auto dy = roundHalfAway (0.1 * height);

    // For a panel of 200 by 100 the margins are 30 and 10, the area is 140 by 80, and the box gets
    // 0.42 of 80, rounded to 34.
    const juce::Rectangle<int> area (dx, dy, juce::jmax (0, width - 2 * dx), juce::jmax (0, height - 2 * dy));

    groupBox.setBounds (area.getX(),
                        area.getY(),
                        area.getWidth(),
                        juce::jmin (area.getHeight(), roundHalfAway (0.42 * area.getHeight())));
}
