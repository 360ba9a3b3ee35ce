/*
 * Gives a new navigation pack its zeroed payload, serialised from default values.
 */
#include "dvd/CPacketNavi.h"

namespace qelps {

CPacketNavi::CPacketNavi() {
  payload.assign(static_cast<size_t>(kPciPacketSize + kDsiPacketSize), 0);
  Serialise();
}

}  // namespace qelps
