/*
 * Builds a changed copy of a Song: the status is always replaced, and each change that holds a
 * value overwrites its field.
 */
#include "features/song_separation/song.h"

namespace quillo::app {

Song Song::copyWith(SongProcessingStatus newStatus, const Changes& changes) const
{
    Song next = *this;
    next.status = newStatus;
    // An empty optional means unchanged, so a field once set cannot be cleared here; the plain
    // bool separationIsApproximation takes the optional's contained value.
    if (changes.durationSeconds) next.durationSeconds = changes.durationSeconds;
    if (changes.errorMessage) next.errorMessage = changes.errorMessage;
    if (changes.guitarProxyStemPath) next.guitarProxyStemPath = changes.guitarProxyStemPath;
    if (changes.restStemPath) next.restStemPath = changes.restStemPath;
    if (changes.sampleRate) next.sampleRate = changes.sampleRate;
    if (changes.separationIsApproximation) next.separationIsApproximation = *changes.separationIsApproximation;
    return next;
}

}  // namespace quillo::app
