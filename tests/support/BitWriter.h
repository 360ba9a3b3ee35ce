#pragma once
// The tests' bit writer: fields most significant bit first, as the MPEG syntax tables list
// them. Written for the tests alone, sharing no code with the library's readers and writers.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qelps::test {

class CBitWriter {
 public:
  // The low `bits` bits of value.
  void Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80u >> used_);
      used_ = (used_ + 1) & 7;
    }
  }
  void Marker() { Put(1, 1); }
  // 33-bit time stamp as 3 bits, marker, 15 bits, marker, 15 bits, marker (ISO/IEC 13818-1 2.4.3.7).
  void TimeStamp(int64_t t) {
    Put(static_cast<uint64_t>(t) >> 30 & 7, 3);
    Marker();
    Put(static_cast<uint64_t>(t) >> 15 & 0x7FFF, 15);
    Marker();
    Put(static_cast<uint64_t>(t) & 0x7FFF, 15);
    Marker();
  }
  // Zero bits up to the next byte boundary.
  void Align() { used_ = 0; }
  // MPEG-4 next_start_code(): a '0' bit, then '1' bits up to the byte boundary.
  void Stuff() {
    Put(0, 1);
    while (used_ != 0) Put(1, 1);
  }
  // 00 00 01 code, from the next byte boundary.
  void StartCode(uint8_t code) {
    Align();
    Put(0x000001, 24);
    Put(code, 8);
  }
  // Whole bytes, from the next byte boundary.
  void Append(const std::vector<uint8_t>& more) {
    Align();
    bytes_.insert(bytes_.end(), more.begin(), more.end());
  }

  // Bytes so far; a byte begun is included, its remaining bits zero.
  std::vector<uint8_t>& Bytes() { return bytes_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }
  std::vector<uint8_t> Take() {
    Align();
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;  // bits used of the last byte, 0 when it is complete
};

}  // namespace qelps::test
