#pragma once
// The MIDI input over the ALSA sequencer: one client "QUILLO Tamiro" with one
// input port, subscribed to the readable ports of every other client (the
// system client aside) and to the system's announcements of ports coming and
// going. A reader thread waits on the sequencer and only hands messages on.
#include "features/controls/midi_backend.h"

#include <array>
#include <memory>
#include <optional>

struct snd_seq_event;

namespace quillo::app {

std::unique_ptr<MidiBackend> makeAlsaMidiBackend();

// The channel message of one sequencer event as {status, data1, data2};
// nothing for system, clock, system-exclusive and other events.
std::optional<std::array<int, 3>> midiBytesFromSeqEvent(const snd_seq_event& event);

}  // namespace quillo::app
