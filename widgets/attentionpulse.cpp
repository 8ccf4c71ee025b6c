/*
 * Runs the pulse on two timers: the single-shot pause timer ends a pause by starting the 50 ms
 * pulse timer, and each pulse tick moves the opacity by the step, turns it down at 1 and counts
 * its returns to 0. After the second return it stops the pulse timer and enters the pause again.
 */
#include "widgets/attentionpulse.h"

#include <QtMath>

AttentionPulse::AttentionPulse(QObject *parent) : QObject(parent)
{
    pulseTimer.setInterval(50);
    pauseTimer.setInterval(1500);
    pauseTimer.setSingleShot(true);
    connect(&pulseTimer, &QTimer::timeout, this, &AttentionPulse::tick);
    connect(&pauseTimer, &QTimer::timeout, this, [this] {
        pausing = false;
        pulseTimer.start(50);
    });
    enterPause();
}

void AttentionPulse::restart()
{
    // Restarting during a pause would only push the pause's end further out, so it is skipped.
    if (pausing)
        return;
    pulseTimer.stop();
    enterPause();
}

void AttentionPulse::restartPauseTimer()
{
    pauseTimer.start();
}

void AttentionPulse::enterPause()
{
    pulseOpacity = 0;
    pulseStep = 0.2;
    pulseCount = 0;
    pausing = true;
    pauseTimer.start();
}

void AttentionPulse::tick()
{
    pulseOpacity += pulseStep;
    // Steps of 0.2 in floating point come back near 0, not exactly on it, so zero is tested with a
    // tolerance.
    if (qAbs(pulseOpacity) < 1e-5) {
        pulseOpacity = 0;
        pulseStep = 0.2;
        pulseCount += 1;
        if (pulseCount >= 2) {
            if (!pulseTimer.isActive())
                return;
            pulseTimer.stop();
            if (!pausing)
                enterPause();
        }
    }
    if (pulseOpacity > 1) {
        pulseOpacity = 1;
        pulseStep = -0.2;
    }
    emit ticked();
}
