#pragma once
// Writes small MPEG-4 visual headers (ISO/IEC 14496-2 6.2) field by field for tests: visual
// object sequence, visual object, video object, video object layer, GOV and VOP headers.
// Written from the standard directly, sharing no code with the readers under test.

#include <cstdint>
#include <vector>

#include "support/BitWriter.h"

namespace qelps::test::m4v {

using Bytes = std::vector<uint8_t>;

inline Bytes StartCode(uint8_t id) { return {0x00, 0x00, 0x01, id}; }

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline Bytes Vos(uint8_t profileAndLevel = 0x01) {
  Bytes b = StartCode(0xB0);
  b.push_back(profileAndLevel);
  return b;
}

inline Bytes VisualObject(uint32_t type = 1) {
  Bytes b = StartCode(0xB5);
  CBitWriter w;
  w.Put(0, 1);     // is_visual_object_identifier
  w.Put(type, 4);  // visual_object_type
  if (type == 1) w.Put(0, 1);  // video_signal_type
  w.Stuff();
  Append(b, w.Take());
  return b;
}

inline Bytes VideoObject() { return StartCode(0x00); }

struct VolParams {
  uint32_t verid = 1;  // other than 1: is_object_layer_identifier with this verid
  uint32_t aspect = 1;
  bool vbv = false;
  uint32_t bitRate = 0;  // in 400 bit/s units, with vbv
  uint32_t shape = 0;
  uint32_t resolution = 25;
  bool fixedRate = true;
  uint32_t fixedIncrement = 1;
  uint32_t width = 176;
  uint32_t height = 144;
  bool interlaced = false;
  uint32_t sprite = 0;  // sprite_enable
  bool quantType = false;
  int intraMatrixValues = 0;  // with quantType: a loaded intra matrix of this many values
  bool quarterSample = false;  // needs verid 2
  bool complexityEstimation = false;
  bool scalability = false;
  bool trailingVop = true;  // room after the header (a following start code)
};

inline int IncrementBits(uint32_t resolution) {
  int bits = 0;
  for (uint32_t v = resolution - 1; v != 0; v >>= 1) ++bits;
  return bits < 1 ? 1 : bits;
}

inline Bytes Vol(const VolParams& p) {
  Bytes b = StartCode(0x20);
  CBitWriter w;
  w.Put(0, 1);     // random_accessible_vol
  w.Put(1, 8);     // video_object_type_indication: simple
  if (p.verid != 1) {
    w.Put(1, 1);
    w.Put(p.verid, 4);
    w.Put(1, 3);
  } else {
    w.Put(0, 1);
  }
  w.Put(p.aspect, 4);
  if (p.aspect == 0xF) {
    w.Put(12, 8);
    w.Put(11, 8);
  }
  w.Put(p.vbv ? 1 : 0, 1);  // vol_control_parameters
  if (p.vbv) {
    w.Put(1, 2);  // chroma_format
    w.Put(0, 1);  // low_delay
    w.Put(1, 1);  // vbv_parameters
    w.Put(p.bitRate >> 15, 15);
    w.Put(1, 1);
    w.Put(p.bitRate & 0x7FFF, 15);
    w.Put(1, 1);
    w.Put(0, 15);
    w.Put(1, 1);
    w.Put(7, 3);
    w.Put(0, 11);
    w.Put(1, 1);
    w.Put(0, 15);
    w.Put(1, 1);
  }
  w.Put(p.shape, 2);
  if (p.shape == 3 && p.verid != 1) w.Put(0, 4);
  w.Put(1, 1);
  w.Put(p.resolution, 16);
  w.Put(1, 1);
  w.Put(p.fixedRate ? 1 : 0, 1);
  if (p.fixedRate) w.Put(p.fixedIncrement, IncrementBits(p.resolution));
  if (p.shape != 2) {
    if (p.shape == 0) {
      w.Put(1, 1);
      w.Put(p.width, 13);
      w.Put(1, 1);
      w.Put(p.height, 13);
      w.Put(1, 1);
    }
    w.Put(p.interlaced ? 1 : 0, 1);
    w.Put(1, 1);  // obmc_disable
    w.Put(p.sprite, p.verid == 1 ? 1 : 2);
    if (p.sprite == 1 || p.sprite == 2) {
      if (p.sprite != 2) {
        for (int i = 0; i < 4; ++i) {
          w.Put(0x155, 13);
          w.Put(1, 1);
        }
      }
      w.Put(3, 6);  // no_of_sprite_warping_points
      w.Put(0, 2);
      w.Put(0, 1);
      if (p.sprite != 2) w.Put(0, 1);
    }
    if (p.verid != 1 && p.shape != 0) w.Put(0, 1);
    w.Put(0, 1);  // not_8_bit
    if (p.shape == 3) w.Put(0, 3);
    w.Put(p.quantType ? 1 : 0, 1);
    if (p.quantType && p.shape != 3) {
      w.Put(p.intraMatrixValues > 0 ? 1 : 0, 1);
      for (int i = 0; i < p.intraMatrixValues; ++i) w.Put(i == p.intraMatrixValues - 1 && i < 63 ? 0 : 8 + i, 8);
      w.Put(0, 1);  // load_nonintra_quant_mat
    }
    if (p.verid != 1) w.Put(p.quarterSample ? 1 : 0, 1);
    w.Put(p.complexityEstimation ? 0 : 1, 1);  // complexity_estimation_disable
    if (p.complexityEstimation) {
      w.Put(0, 2);  // estimation_method
      w.Put(0, 1);  // shape set enabled: six flags
      w.Put(0x3F, 6);
      w.Put(0, 1);
      w.Put(0xF, 4);
      w.Put(1, 1);  // marker
      w.Put(0, 1);
      w.Put(0xF, 4);
      w.Put(0, 1);
      w.Put(0x3F, 6);
      w.Put(1, 1);  // marker
    }
    w.Put(1, 1);  // resync_marker_disable
    w.Put(0, 1);  // data_partitioned
    if (p.verid != 1) {
      w.Put(0, 1);  // newpred_enable
      w.Put(0, 1);  // reduced_resolution_vop_enable
    }
    w.Put(p.scalability ? 1 : 0, 1);
    if (p.scalability) {
      w.Put(0, 1);
      w.Put(0, 4);
      w.Put(0, 1);
      for (int i = 0; i < 4; ++i) w.Put(1, 5);
      w.Put(0, 1);
    }
  } else {
    if (p.verid != 1) w.Put(p.scalability ? 1 : 0, 1);
    w.Put(1, 1);
  }
  w.Stuff();
  Append(b, w.Take());
  return b;
}

inline Bytes Gov(uint32_t h, uint32_t m, uint32_t s, bool closed = true) {
  Bytes b = StartCode(0xB3);
  CBitWriter w;
  w.Put(h, 5);
  w.Put(m, 6);
  w.Put(1, 1);
  w.Put(s, 6);
  w.Put(closed ? 1 : 0, 1);
  w.Put(0, 1);
  w.Stuff();
  Append(b, w.Take());
  return b;
}

// A VOP with its header and `payload` bytes of coded data that hold no start code.
inline Bytes Vop(uint32_t codingType, uint32_t moduloSeconds, uint32_t increment, int incrementBits,
                 size_t payload = 40) {
  Bytes b = StartCode(0xB6);
  CBitWriter w;
  w.Put(codingType, 2);
  for (uint32_t i = 0; i < moduloSeconds; ++i) w.Put(1, 1);
  w.Put(0, 1);
  w.Put(1, 1);
  w.Put(increment, incrementBits);
  w.Put(1, 1);
  w.Put(1, 1);  // vop_coded
  w.Put(0, 1);
  w.Stuff();
  Append(b, w.Take());
  for (size_t i = 0; i < payload; ++i) b.push_back(static_cast<uint8_t>(0x40 + (i % 0x3F)));
  return b;
}

// The headers that open a stream: VOS, visual object, video object and the VOL.
inline Bytes SequenceStart(const VolParams& p) {
  Bytes b = Vos();
  Append(b, VisualObject());
  Append(b, VideoObject());
  Append(b, Vol(p));
  return b;
}

}  // namespace qelps::test::m4v
