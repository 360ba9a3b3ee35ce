#pragma once
// Packs that carry no stream data: the system header pack and the end pack.

#include "mux/CPacket.h"

namespace qelps {

class CPSSpecific;

// Pack header at the writer's scr, system header with the given bounds, then padding to the
// sector and the writer's PaddingSize zero bytes.
PacketPtr BuildSystemHeaderPack(const CPSSpecific& writer, int videoBound, int audioBound, bool withPrivate = false);

// One sector: pack header at the writer's scr, padding, program end code.
PacketPtr BuildEndPack(const CPSSpecific& writer);

}  // namespace qelps
