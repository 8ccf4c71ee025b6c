#pragma once

#include <QString>

// The time ruler's text for `seconds` into a file of `duration` seconds, with `decimals`
// (0..3) digits after the point: "hh:mm:ss" for files over an hour, "mm:ss" for files
// over a minute, each with the fraction appended as ".25"; "12.5s" for shorter files.
// The time is rounded to the shown digits before it is split into fields, so 89.96 s
// at one decimal reads "01:30.0". Times below 0 read as 0.
QString rulerLabel(double seconds, double duration, int decimals);
