#pragma once

#include <cstdint>
#include <vector>

#include "bitstream/CBitStreamFind.h"
#include "platform/RefPtr.h"
#include "storage/CStreamStorage.h"

namespace qelps::test {

// A storage holding data cut into blocks at the given offsets (ascending, inside the data).
inline RefPtr<CStreamStorage> SplitStorage(const std::vector<uint8_t>& data,
                                           const std::vector<size_t>& cuts) {
  RefPtr<CStreamStorage> storage = CStreamStorage::Create();
  size_t from = 0;
  for (size_t cut : cuts) {
    storage->Append(data.data() + from, static_cast<int32_t>(cut - from));
    from = cut;
  }
  storage->Append(data.data() + from, static_cast<int32_t>(data.size() - from));
  return storage;
}

// Blocks of a fixed size.
inline RefPtr<CStreamStorage> ChunkedStorage(const std::vector<uint8_t>& data, size_t chunk) {
  std::vector<size_t> cuts;
  for (size_t at = chunk; at < data.size(); at += chunk) cuts.push_back(at);
  return SplitStorage(data, cuts);
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

}  // namespace qelps::test
