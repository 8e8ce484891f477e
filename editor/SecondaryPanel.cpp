#include "SecondaryPanel.h"

#include "Palette.h"

SecondaryPanel::SecondaryPanel (PluginProcessor&)
{
    setOpaque (true);
}

SecondaryPanel::~SecondaryPanel() = default;

//==============================================================================
void SecondaryPanel::paint (juce::Graphics& g)
{
    g.fillAll (charcoal);
}
