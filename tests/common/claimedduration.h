#pragma once

#include <QString>

// Fixtures whose headers claim a far longer duration than the audio they hold.
namespace ClaimedDuration {

// The honest 2 s AAC sine at 48 kHz, mono, in M4A.
QString m4aTwoSeconds();

// The same file with a movie header that claims 4294967.295 s (the largest
// 32-bit duration at a 1 ms time scale). Empty when it could not be made.
QString m4aClaimingDays();

} // namespace ClaimedDuration
