#pragma once
// Feeds planar signals through a node block by block, as the audio thread would,
// with the allocation guard armed around every process call only.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "allocation_guard.h"
#include "node_rig.h"
#include "audio_node.h"

namespace quillo::test::ir {

using Signal = Channels;  // channel, frame
using quillo::test::AudioThreadCounts;
using quillo::test::runBlocks;

}  // namespace quillo::test::ir
