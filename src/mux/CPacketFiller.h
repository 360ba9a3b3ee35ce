#pragma once
// Turns a stream's access units into sector-sized packets: where a packet ends, which unit's
// time stamps its PES header carries, how the rest of the sector is filled, and which decoding
// time removes each run of bytes from the buffer model. Also holds the units collected before
// multiplexing starts.

#include <cstdint>
#include <memory>

#include "esparse/CFrame.h"
#include "esparse/CQuery.h"
#include "mux/CPacket.h"

namespace qelps {

class CPSSpecific;
class IFillerHost;

// AlignMode values.
inline constexpr int32_t kAlignNone = 0;      // a packet ends only when it is full
inline constexpr int32_t kAlignEveryUnit = 1; // every unit starts a packet
inline constexpr int32_t kAlignTypeI = 2;     // every unit of type 1 starts a packet

class CPacketFiller {
 public:
  CPacketFiller(CPSSpecific* writer, IFillerHost* host, int32_t alignMode, int32_t zeroStuffing);

  // Packs every available unit (frame queue first, then the parser), leaving the last
  // packet open.
  void Fill();
  // Fill, then close the open packet and drop the parser's incomplete unit.
  void Flush();
  // Fill, then close the open packet; the parser keeps its place. Used when a starving stream's
  // partial packet must become visible to the scheduler while its input continues.
  void CloseOpenPacket();

  CPSSpecific* packWriter;
  IFillerHost* host;
  int32_t alignMode;
  int32_t zeroStuffing;
  std::unique_ptr<CFrame> currentFrame;
  PacketPtr openPacket;
  CQuery<CFrame> frameQueue;

 private:
  std::unique_ptr<CFrame> TakeNextFrame();
  // Places n bytes of frame into packet as one run timed at runTime.
  void Move(CFrame& frame, CPacket& packet, int32_t n, int64_t runTime);
  // Records the finished unit in packet and destroys it.
  static void Finish(std::unique_ptr<CFrame>& frame, CPacket& packet);
  bool OpenPacket();
  void WriteUnstampedHeader(CPacket& packet);
  void ClosePacket();
  // ClosePacket from the PES_packet_length on: fill the sector, hand the packet on.
  void CompletePacket();
};

}  // namespace qelps
