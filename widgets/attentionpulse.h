#pragma once

#include <QObject>
#include <QTimer>

// The attention pulse of the skinned switches: an opacity that rises from 0 to 1 and
// back in steps of 0.2 every 50 ms, twice, then rests for 1.5 s, for as long as its
// owner lives. The owner paints its highlight image at opacity() and repaints on
// ticked() when the highlight is showing. GUI thread only.
class AttentionPulse : public QObject
{
    Q_OBJECT

public:
    // Starts in the pause.
    explicit AttentionPulse(QObject *parent = nullptr);

    double opacity() const { return pulseOpacity; }
    bool isPausing() const { return pausing; }

    // Begins a new cycle with its pause; does nothing while a pause runs.
    void restart();
    // Starts the pause timer over (whether or not a pause runs).
    void restartPauseTimer();

signals:
    // A pulse tick changed the opacity.
    void ticked();

private:
    void enterPause();
    void tick();

    double pulseOpacity = 0;
    double pulseStep = 0.2;
    double pulseCount = 0;
    bool pausing = false;
    QTimer pulseTimer;
    QTimer pauseTimer;
};
