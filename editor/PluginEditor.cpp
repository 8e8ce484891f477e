#include "PluginEditor.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <juce_analytics/juce_analytics.h>

#include <cmath>
#include <optional>

namespace
{
    const juce::Identifier uiSizeProperty { "UIsize" };

    /** The height kept in "UIsize", when it is one that an editor can have had. A restored
        state gives it as text, a live one as a number. */
    std::optional<int> storedHeight (const juce::var& value)
    {
        double height = 0.0;

        if (value.isInt() || value.isInt64() || value.isDouble())
        {
            height = (double) value;
        }
        else if (value.isString())
        {
            const auto text = value.toString().trim();
            const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

            if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
                return std::nullopt;

            height = (double) text.getLargeIntValue();
        }
        else
        {
            return std::nullopt;
        }

        if (! std::isfinite (height) || height != std::floor (height)
            || height < 1.0 || height > (double) PluginEditor::maximumStoredHeight)
            return std::nullopt;

        return (int) height;
    }

    /** Answers every size proposed for the editor with the size the editor has: only the
        editor itself (its sidebar, its corner handle, its stored height) chooses its size. */
    class OwnSizeConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit OwnSizeConstrainer (juce::Component& c)
            : component (c)
        {
        }

        void checkBounds (juce::Rectangle<int>& bounds,
                          const juce::Rectangle<int>&,
                          const juce::Rectangle<int>&,
                          bool,
                          bool,
                          bool,
                          bool) override
        {
            bounds.setSize (component.getWidth(), component.getHeight());
        }

    private:
        juce::Component& component;
    };
}

//==============================================================================
PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
{
    sidebarAttachment = std::make_unique<juce::ParameterAttachment> (
        *processor.parameters.getParameter (ParameterIds::sidebar),
        [this] (float value) { onSidebarChanged (value); },
        nullptr);
    sidebarAttachment->sendInitialUpdate();

    mainWindow = std::make_unique<MainWindow> (p);
    addAndMakeVisible (*mainWindow);

    constrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
    constrainer->setMinimumHeight (minimumDragHeight);
    constrainer->setMaximumHeight (maximumDragHeight);

    // The framework's minimum width of 0 lets a drag past the window's left edge propose an
    // empty width, which the constrainer then applies as it is, ratio unchecked: a window
    // 0 pixels wide. From a width of 1 up it restores the ratio from the height.
    constrainer->setMinimumWidth (1);

    resizer = std::make_unique<juce::ResizableCornerComponent> (this, constrainer.get());
    addAndMakeVisible (*resizer);

    constrainer->setFixedAspectRatio ((double) aspectRatio);

    // Attaching a constrainer marks the editor resizable by the host when its limits differ;
    // it is not.
    hostSizeConstrainer = std::make_unique<OwnSizeConstrainer> (*this);
    setConstrainer (hostSizeConstrainer.get());
    setResizable (false, false);

    juce::var stored;
    {
        const juce::ScopedLock sl (processor.stateLock);
        stored = processor.parameters.state.getProperty (uiSizeProperty);
    }

    const auto height = storedHeight (stored).value_or (defaultHeight);
    setSize ((int) ((float) height * aspectRatio), height);

    juce::Analytics::getInstance()->logEvent ("screenview", {}, 0);
}

PluginEditor::~PluginEditor() = default;

//==============================================================================
void PluginEditor::resized()
{
    {
        // A host may save or restore the state on another thread meanwhile.
        const juce::ScopedLock sl (processor.stateLock);
        processor.parameters.state.setProperty (uiSizeProperty, getHeight(), nullptr);
    }

    resizer->setBounds (getWidth() - resizerSize, getHeight() - resizerSize, resizerSize, resizerSize);
    mainWindow->setBounds (getLocalBounds());
}

void PluginEditor::onSidebarChanged (float value)
{
    const auto height = getHeight();
    int width = 0;

    if (value == 1.0f)
    {
        aspectRatio = sidebarShownRatio;
        width = (int) ((float) height * aspectRatio);
    }
    else
    {
        aspectRatio = sidebarHiddenRatio;
        width = juce::roundToInt ((float) height * aspectRatio);
    }

    setSize (width, height);

    if (constrainer != nullptr)
        constrainer->setFixedAspectRatio ((double) aspectRatio);
}
