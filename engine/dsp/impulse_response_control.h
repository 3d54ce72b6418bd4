#pragma once

namespace quillo::dsp {

class QuilloEngineHandle;

// The engine's impulse-response selections, for the exported functions. Control
// thread only. "Prepared" means the engine's prepare has built the chain; files
// are read at the sample rate of that prepare.

// Reads a cabinet response and hands it to the cabinet node. False, with a
// "QUILLO CAB:" line on standard error, when the path is null, the engine was
// never prepared, the file is refused (the loader's own line) or the chain has
// no cabinet node; the response playing before stays. On Linux both cabinet
// exports pass their path here unchanged.
bool loadCabinetImpulseResponse(QuilloEngineHandle& handle, const char* path);

// Reads a body response, scales it to unit energy and hands it to the
// acoustic-IR node. A null or empty path clears the response and returns true,
// prepared or not. Otherwise false when the engine was never prepared, the chain
// has no acoustic-IR node or the file is refused; the response before stays.
bool loadAcousticImpulseResponse(QuilloEngineHandle& handle, const char* utf8Path);

}  // namespace quillo::dsp
