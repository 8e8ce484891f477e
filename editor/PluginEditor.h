#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "MainWindow.h"

class PluginProcessor;

/** The plug-in window. Its height is the user's (the corner handle, kept in the state as
    "UIsize"); its width follows from the height by an aspect ratio that depends on whether
    the sidebar is shown. */
class PluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit PluginEditor (PluginProcessor& p);
    ~PluginEditor() override;

    //==============================================================================
    void resized() override;

    /** The sidebar parameter's callback: 1 shows the sidebar, anything else hides it. */
    void onSidebarChanged (float value);

    /** Width over height while the sidebar is shown. */
    static constexpr float sidebarShownRatio = 1.8f;

    /** Width over height while it is hidden; the main panel keeps its width within a pixel. */
    static constexpr float sidebarHiddenRatio = 1.8f * (1.0f - MainWindow::sidebarShare);

    static constexpr int defaultHeight = 400;
    static constexpr int minimumDragHeight = 300;
    static constexpr int maximumDragHeight = 1000;

    /** The largest stored height the editor opens at: twice what the corner handle allows.
        A stored value above it, zero, negative or not a whole number cannot have been
        written by an editor, and the editor opens at defaultHeight instead. */
    static constexpr int maximumStoredHeight = 2 * maximumDragHeight;

    static constexpr int resizerSize = 16;

private:
    PluginProcessor& processor;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    std::unique_ptr<juce::ParameterAttachment> sidebarAttachment;
    float aspectRatio = sidebarShownRatio;

    /** The constrainer the framework's wrappers go through when they hand the editor a size
        (the LV2 client does so with its embedded window's size, which a host can leave at
        1 x 1). The editor is not resizable by the host, so it keeps its own size. */
    std::unique_ptr<juce::ComponentBoundsConstrainer> hostSizeConstrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
