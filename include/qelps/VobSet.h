#pragma once

// Reading DVD-Video folders: the sets a folder holds (the manager menu VIDEO_TS.VOB, each title
// set's menu VTS_xx_0.VOB and title VTS_xx_1.VOB, VTS_xx_2.VOB, ...) and one set read as a
// single run of 2048-byte sectors, with a reading preset choosing how unreadable sectors are
// treated:
//   0 play: a read that meets one is passed over with zeros, up to 128 such reads in a row
//   1 shrink: up to 1024 unreadable sectors in a row are zeros, then reading fails
//   2 plain: never fails, unreadable sectors are zeros
//   3, 4 play with 5 and 1 reads in a row
// While a set is open the reader writes the set's log (<set name>.log) into the folder named
// by the environment variable QELPS_LOG_DIR, else into the system's temporary folder.
//
// Paths are UTF-8; file names are found without regard to case. Strings handed out stay valid
// until the next ListFolder or OpenSet call or the object's release.

#include <cstdint>

#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

inline constexpr IID IID_IQELVobSetReader = MakeGuid("{5B0F7A52-3C7E-4E0B-9D7A-2B6E41C1A917}");

// Kinds of set, typed; the integer constants are the same.
enum class EVobSetKind : int32_t { ManagerMenu = 0, TitleMenu = 1, Title = 2 };
inline constexpr int32_t kVobSetManagerMenu = static_cast<int32_t>(EVobSetKind::ManagerMenu);
inline constexpr int32_t kVobSetTitleMenu = static_cast<int32_t>(EVobSetKind::TitleMenu);
inline constexpr int32_t kVobSetTitle = static_cast<int32_t>(EVobSetKind::Title);

// Reading presets of SetPreset (see the top of this header).
enum class EVobSetPreset : int32_t { Play = 0, Shrink = 1, Plain = 2, PlayFew = 3, PlayOnce = 4 };
constexpr int32_t QelValue(EVobSetKind kind) noexcept { return static_cast<int32_t>(kind); }
constexpr int32_t QelValue(EVobSetPreset preset) noexcept { return static_cast<int32_t>(preset); }

struct IQELVobSetReader : IUnknown {
  static constexpr const IID& Iid() noexcept { return IID_IQELVobSetReader; }
  // Lists the sets of folder (the folder holding VIDEO_TS.IFO): S_OK with count > 0;
  // S_FALSE (count 0) when it holds no readable DVD structure. Writes no log.
  virtual HRESULT ListFolder(const char* folder, int32_t* count) = 0;                         // slot 3
  // Set index of the list: its name, kind, files found for it (first to the first missing
  // or short one), the sectors they hold and the sectors the structure addresses (more
  // than the files hold means files are missing or cut short). E_INVALIDARG out of range.
  virtual HRESULT GetSet(int32_t index, const char** name, int32_t* kind, int32_t* files, uint32_t* sectors,
                         uint32_t* addressed) = 0;                                                  // slot 4
  // File of set index: its path and whole sectors. E_INVALIDARG out of range.
  virtual HRESULT GetSetFile(int32_t index, int32_t file, const char** path, uint32_t* sectors) = 0;  // slot 5
  // Opens the set whose first file is path (VIDEO_TS/VTS_01_1.VOB ...), closing one open
  // before: S_OK; E_INVALIDARG when its folder lists no set of that name; E_FAIL when the
  // set's files cannot be opened; E_OUTOFMEMORY.
  virtual HRESULT OpenSet(const char* path) = 0;                                               // slot 6
  virtual HRESULT SetPreset(int32_t preset) = 0;                                               // slot 7
  // Bytes of the open set (0 when none is open).
  virtual HRESULT GetSize(int64_t* bytes) = 0;                                                 // slot 8
  // Copies count bytes from position: S_OK; E_INVALIDARG outside the set (or none open);
  // E_FAIL when the preset gave up on unreadable sectors there.
  virtual HRESULT Read(int64_t position, uint8_t* buffer, int32_t count) = 0;                 // slot 9
};

// Creates a reader (one reference in *out). E_POINTER, E_OUTOFMEMORY.
HRESULT QelCreateVobSetReader(IQELVobSetReader** out) noexcept;

}  // namespace qelps
