#pragma once
// The navigation pack that opens a VOBU: pack header, system header, PCI and DSI packets. Its
// values are gathered while the VOBU's packs go out and serialised when the VOBU is completed,
// before the pack itself is written.

#include <cstdint>

#include "dvd/NavPackWriter.h"
#include "dvd/TNavPackValues.h"
#include "mux/CPacket.h"
#include "syntax/StreamIds.h"

namespace qelps {

// Stream identifier the navigation packs carry in the output queue (private stream 2).
inline constexpr uint16_t kNavPackStreamId = MakeStreamId(kPrivateStream2, kPciSubId);

class CPacketNavi final : public CPacket {
 public:
  // The payload holds the PCI and DSI packets (then any padding the sector needs).
  CPacketNavi();

  uint8_t* Pci() { return payload.data(); }
  uint8_t* Dsi() { return payload.data() + kPciPacketSize; }
  // Writes the current values into the PCI and DSI packets.
  void Serialise() { WriteNavPacketsDirect(pci, dsi, Pci(), Dsi()); }

  TPciValues pci;
  TDsiValues dsi;

  // The VOBU's time span (90 kHz, -1 until known) and video frame periods.
  int64_t vobuStartPtm = -1;
  int64_t vobuEndPtm = -1;
  double vobuFrames = 0;
  // Pack number of the VOBU's last pack minus this pack's number.
  int32_t lastOffset = 0;

  // How the start time follows from the output's time stamps: the PTS of the picture that
  // opened the VOBU, less the pictures shown before it (the B pictures coded right after it).
  int64_t anchorPts = -1;
  double framePeriod = 0;
  int32_t leadingB = 0;
  bool anchorSeen = false;
  bool leadingDone = false;
  int32_t referencesFilled = 0;
  bool hasVideo = false;
  bool sequenceEnd = false;
  // Start and end are final (the VOBU is closed).
  bool complete = false;
  // Where the pack's bytes lie in the multiplexer's held output (-1: not written there yet).
  int64_t bytePosition = -1;

 protected:
  ~CPacketNavi() override = default;
};

}  // namespace qelps
