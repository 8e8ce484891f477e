#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct InputMeter;

/** One capsule's weight in the sidebar: a vertical slider for a gain from 0 to 1 with an
    inverted state (the capsule enters with a negative sign), drawn over the level meter of
    that capsule's input on a -50..0 dB scale.

    It knows nothing of parameters: the owner sets what it shows (setGain, setColours), and
    every user action reaches the listeners between sliderDragStarted and sliderDragEnded.

    While it exists it keeps its input meter switched on and does the editor's share of the
    meter's bookkeeping in paint: it adds the samples due since its last paint and, when no
    audio has come for two blocks, asks the audio side for a reset and lets the shown peak fall
    by itself. Message thread only; the audio thread shares the meter record through its
    atomics. */
class VerticalMeterSlider : public juce::Component
{
public:
    /** Receives the slider's user actions; every operation does nothing by default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void sliderValueChanged (float gain, bool inverted, juce::String name);
        virtual void sliderDragged (float gain, juce::String name);
        virtual void sliderDragStarted (juce::String name);
        virtual void sliderDragEnded (juce::String name);
    };

    /** index 1 puts the meter strip at the right and the readout at the left, index 2 the
        reverse, index 0 the strip over the whole width without a readout. The meter is not
        owned and may be null; when given, it is metered from now until the destructor. */
    VerticalMeterSlider (int index, InputMeter* meter);
    ~VerticalMeterSlider() override;

    /** Adds a listener once; null or one already present is ignored. The listener added last
        is called first. */
    void addListener (Listener* listener);

    /** Shows a gain and inverted state without calling any listener; repaints only on a change. */
    void setGain (float newGain, bool newInverted);

    /** The handle colours while not inverted: normal, under the mouse, while dragged. */
    void setColours (juce::Colour normal, juce::Colour hover, juce::Colour drag);

    /** Calls sliderValueChanged on every listener with the current gain. */
    void notifyListeners (bool newInverted);

    //==============================================================================
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    // Read-only views for the tests.
    float getGain() const noexcept { return gain; }
    bool isInverted() const noexcept { return inverted; }
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }
    const juce::Path& getHandlePath() const noexcept { return handlePath; }
    const juce::Path& getReadoutPath() const noexcept { return readoutPath; }
    const juce::Font& getFont() const noexcept { return font; }

    /** The readout's text for a gain: one decimal in dB, "-INF dB" at -50 dB or below,
        "0.0 dB" at 0 dB. */
    static juce::String readoutTextFor (float gain);

protected:
    /** The millisecond clock of the meter bookkeeping (juce::Time::getMillisecondCounter);
        tests give their own. */
    virtual juce::uint32 getMillisecondCounter() const;

private:
    float updateMeter();
    bool isOnHandle (juce::Point<float> point) const;
    bool isOnReadout (juce::Point<float> point) const;

    int index;
    float meterWidthPercent = 25.0f;
    float handleHeightPercent = 12.0f;
    float readoutWidthPercent = 60.0f;
    bool dragging = false;
    bool hovering = false;
    float dragStartGain = 0.0f;
    float gain = 0.0f;
    bool inverted = false;
    juce::Rectangle<int> meterArea;
    juce::Path handlePath;
    juce::Path readoutPath;
    juce::Colour normalColour;
    juce::Colour hoverColour;
    juce::Colour dragColour;

public:
    /** The key passed to the listeners; the owner assigns it right after construction. */
    juce::String sliderName;

private:
    juce::ListenerList<Listener> listeners;
    InputMeter* meter = nullptr;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalMeterSlider)
};
