/*
 * Turns the oldest queued packet into a data object: its bytes are copied to a reused buffer, the
 * derived ReadPacket parses them, and the result leaves through sample_.
 */
#include "framing/CBitStreamDVDNav.h"

#include "framing/CPESPacket.h"
#include "qelps/Factory.h"
#include "storage/CStreamStorage.h"

namespace qelps {

HRESULT CBitStreamDVDNav::TakeSample(IUnknown** out) {
  if (PacketCount() == 0) return S_OK;
  const RefPtr<CPESPacket> packet = packets_.front();
  packets_.pop_front();
  RefPtr<IUnknown> object;
  // Creation comes before the size checks, so its failure is reported even for an empty packet.
  if (Failed(QelCreateInstance(clsid_, nullptr, IID_IUnknown, object.OutVoid())) || !object) return QEL_E_SAMPLE_CREATE;
  const int32_t size = packet->Size();
  if (!packet->HasBytes() || size <= 0) return S_OK;
  bytes_.resize(static_cast<std::size_t>(size));
  if (packet->ReadBytes(bytes_.data(), 0, size) != 0) return S_OK;
  if (!ReadPacket(bytes_, object.Get())) return S_OK;
  sample_ = std::move(object);
  return CBitStreamFrameParser::TakeSample(out);
}

}  // namespace qelps
