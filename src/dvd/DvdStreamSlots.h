#pragma once
// Which entry of the DSI's synchronisation tables a stream of the multiplexer owns: audio
// streams 0 to 7 by their stream number, subpicture streams 0 to 31 by their 5-bit number.

#include <cstdint>

namespace qelps {

// -1 when the stream is no audio stream or its number has no entry.
int AudioSyncSlot(uint16_t streamId);
// -1 when the stream is no subpicture stream.
int SubpictureSyncSlot(uint16_t streamId);

}  // namespace qelps
