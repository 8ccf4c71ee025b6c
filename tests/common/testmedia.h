#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Test fixtures made at test time with the ffmpeg and sox command lines, cached in the
// build tree (MIRELUNE_TEST_MEDIA) and named by what they are ("ramp-48000-2-s16.wav").
namespace TestMedia {

// The fixture folder, created on first use.
QString dir();

// Path of fixture `name`. When it does not exist yet, runs `program` with `args`, in
// which "{out}" stands for the file to write; the file appears under its name only when
// the command succeeded, so parallel tests never see half a fixture. Empty on failure
// (the command's output goes to the test log).
QString make(const QString &name, const QString &program, const QStringList &args);

// Shorthand for an ffmpeg fixture: make(name, "ffmpeg", {"-v","error","-y", args..., "{out}"}).
QString ffmpeg(const QString &name, const QStringList &args);

// Runs a command to its end; returns its exit code (-1 when it did not start or timed out).
int run(const QString &program, const QStringList &args, QByteArray *out = nullptr,
        QByteArray *err = nullptr, int timeoutMs = 300000, const QByteArray &input = {});

} // namespace TestMedia
