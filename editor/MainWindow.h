#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "MainPanel.h"
#include "SecondaryPanel.h"

class PluginProcessor;

/** Fills the editor: the main panel, and the sidebar on the right while it is shown. */
class MainWindow : public juce::Component
{
public:
    explicit MainWindow (PluginProcessor& p);
    ~MainWindow() override;

    //==============================================================================
    void resized() override;

    /** The sidebar's share of the width while it is shown. */
    static constexpr float sidebarShare = 0.305f;

private:
    std::unique_ptr<MainPanel> mainPanel;
    std::unique_ptr<SecondaryPanel> secondaryPanel;
    PluginProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
