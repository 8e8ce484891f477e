/*
 * Lays out the two panels, reading the sidebar parameter only when resized() runs, so a switch
 * shows because PluginEditor answers it with a new width that resizes this component.
 */
#include "MainWindow.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

MainWindow::MainWindow (PluginProcessor& p)
    : processor (p)
{
    mainPanel = std::make_unique<MainPanel> (p);
    addAndMakeVisible (*mainPanel);

    secondaryPanel = std::make_unique<SecondaryPanel> (p);
    addAndMakeVisible (*secondaryPanel);
}

MainWindow::~MainWindow() = default;

//==============================================================================
void MainWindow::resized()
{
    auto bounds = getLocalBounds();

    if (processor.parameters.getParameter (ParameterIds::sidebar)->getValue() == 1.0f)
    {
        secondaryPanel->setVisible (true);
        // At 720 px the sidebar gets 220; removeFromRight leaves 500 in bounds, so the main panel
        // must come second.
        const auto sidebarWidth = juce::jmin (bounds.getWidth(), juce::roundToInt ((float) bounds.getWidth() * sidebarShare));
        secondaryPanel->setBounds (bounds.removeFromRight (sidebarWidth));
        mainPanel->setBounds (bounds);
    }
    else
    {
        secondaryPanel->setVisible (false);
        mainPanel->setBounds (bounds);
    }
}
