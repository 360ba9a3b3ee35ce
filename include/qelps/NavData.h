/*
 * Declares the binary contract of five COM value objects for DVD navigation data: class, interface
 * and dispatch ids, index limits, and the abstract interfaces themselves. Data flows through
 * paired setters and getters, so whatever fills an object and whatever reads it meet in its stored
 * values. Two interfaces lead to further objects: a PCI object returns its highlight, and a
 * highlight returns its buttons, which are then edited in place. Early-bound callers depend on the
 * order of the virtual methods and late-bound callers on the dispatch numbers, so reordering,
 * inserting or renumbering breaks clients that are already built.
 */
#pragma once

// DVD navigation data objects: the PCI packet (CQELDVDPCIPacket), the DSI packet
// (CQELDVDDSIPacket), the real-time data packet (CQELDVDRDIPacket), the highlight information
// (CQELDVDHighlightPacket) and one button (CQELDVDButtonInfo). The demultiplexer hands out a
// PCI, DSI or RDI object for every such packet it reads (streams 0xBF00, 0xBF01, 0xBF50); a
// host fills a highlight object for the DVD multiplexer.
//
// Plain value holders: a setter keeps the bits of the property's storage width (noted "16" or
// "8" below; otherwise all 32) and never fails; the getter returns them zero-extended.
// Booleans are VARIANT_BOOL: the setter stores true when the low 16 bits of its argument are
// nonzero. Byte arrays are owned copies (lower bound 0); a getter hands out a new copy the
// caller destroys, or null when the property is empty; a setter that cannot allocate the copy
// leaves the property empty and answers S_FALSE. An indexed accessor ignores an index outside
// its range: setters do nothing; PCI and highlight getters answer 0, DSI getters leave the
// output as it was. Every other case answers S_OK. The objects take no lock.
//
// Dual interfaces: IUnknown (slots 0-2), IDispatch (slots 3-6), then the operations below in
// table order. Late binding reaches every member below by name (case-insensitive, also in its
// "get_" and "put_" forms) and by dispatch identifier.

#include <cstdint>

#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"
#include "qelps/Variant.h"

namespace qelps {

// These ids name the classes, while the IID constants below name the interfaces; the two sets
// differ even where the names match, so one cannot stand in for the other. As inline constexpr
// variables they are evaluated at compile time and are one object across all translation units.
inline constexpr CLSID CLSID_QELDVDButtonInfo = MakeGuid("{5BE98D1D-B21A-4B6D-B5E1-112C4862B9AD}");
inline constexpr CLSID CLSID_QELDVDHighlightPacket = MakeGuid("{4CC88323-CBF8-4182-99BF-DAA67CFE27BA}");
inline constexpr CLSID CLSID_QELDVDPCIPacket = MakeGuid("{A587DD83-B8B5-4650-A5D3-9AE7DBC62247}");
inline constexpr CLSID CLSID_QELDVDDSIPacket = MakeGuid("{3B1C3D97-F1CC-403B-B8F5-E62C753953BC}");
inline constexpr CLSID CLSID_QELDVDRDIPacket = MakeGuid("{3C37ABFC-D4EA-4F37-8042-701129E3A107}");

// An IID stands for an exact method table. By COM rules a changed table needs a new IID, since a
// client that obtains this id calls by slot number without any further check. Iid() in each
// interface returns a reference to the matching constant here, which stays valid for the life of
// the program.
inline constexpr IID IID_IQELDVDPCIPacket = MakeGuid("{0D158573-D3B1-47C4-AA1C-DEBE037CF973}");
inline constexpr IID IID_IQELDVDDSIPacket = MakeGuid("{7C2EE984-1B1B-44F6-958C-A6FBE5C7ED2E}");
inline constexpr IID IID_IQELDVDRDIPacket = MakeGuid("{6565314C-67AA-4350-BA52-3864F11D7F71}");
inline constexpr IID IID_IQELDVDHighlightPacket = MakeGuid("{DF97CE0E-D83A-419B-88AA-1B9D9F482F0C}");
inline constexpr IID IID_IQELDVDButtonInfo = MakeGuid("{24ECF52D-8201-4D33-BA23-DE96EFB93BC7}");

// Stream ids of the navigation packets on the demultiplexer side.
inline constexpr uint16_t kStreamIdPci = 0xBF00;
// The three ids share the high byte 0xBF, the MPEG private stream 2 id, and differ in the low
// byte, which selects the substream: 0xBF01 splits into 0xBF and 0x01. Compare the full 16 bits,
// because the high byte alone does not tell PCI from DSI.
inline constexpr uint16_t kStreamIdDsi = 0xBF01;
inline constexpr uint16_t kStreamIdRdi = 0xBF50;

// Sizes of the indexed properties.
inline constexpr int32_t kNavAngles = 9;           // angle 0 to 8
// Bounds the Stream argument of the four audio gap properties and of VOBUAudioOffset. VOBUSPOffset
// takes an argument of the same name but runs to 31, so a loop over streams has to pick its limit
// by property.
inline constexpr int32_t kNavAudioStreams = 8;     // audio stream 0 to 7
inline constexpr int32_t kNavSubpictureStreams = 32;
// The next and previous offset tables share this size and the same step numbering, so one index
// means the same distance in time in both directions.
inline constexpr int32_t kNavSearchSteps = 19;     // time step 0 (0.5 s) to 18 (120 s)
// Number of button objects a highlight owns, whatever its ButtonsCount says.
inline constexpr int32_t kNavButtons = 36;
// Each of the four color and contrast properties is a table of 3 x 4 = 12 values, which makes 48
// values per highlight.
inline constexpr int32_t kNavColorTables = 3;      // BTNGroup 0 to 2
inline constexpr int32_t kNavColorValues = 4;      // Type 0 to 3
// Equal to kNavColorTables, yet a separate dimension: this one bounds nIndex of the button group
// type, while the argument called BTNGroup selects a color table. Keep the two constants apart.
inline constexpr int32_t kNavButtonGroups = 3;
inline constexpr int32_t kNavCommandSize = 8;      // bytes of a button's navigation command

// Dispatch identifiers, one namespace per interface.
namespace pci_dispid {
// A readable and writable property has one id for both directions, and the invoke flags choose
// between get and put. The ids are therefore not slot numbers: LBA is id 1 but occupies slots 7
// and 8. The numbering has gaps (8, 9 and 12 to 19), so code must not assume a continuous range.
inline constexpr DISPID LBA = 1;
inline constexpr DISPID APSFlags = 2;
inline constexpr DISPID UserOperationsFlags = 3;
inline constexpr DISPID VOBUStartPTS = 4;
inline constexpr DISPID VOBUEndPTS = 5;
inline constexpr DISPID VOBUEndSeqPTS = 6;
inline constexpr DISPID CellTime = 7;
// The angle offset is exposed as two methods, so reading and writing have separate ids, unlike the
// indexed DSI properties, where one id serves both.
inline constexpr DISPID GetNonSeamlessAngleRelativeOffset = 10;
inline constexpr DISPID SetNonSeamlessAngleRelativeOffset = 11;
// There is no matching setter id: the highlight belongs to its PCI object and is changed through
// the returned interface. Reaching a button takes two calls, this one and then ButtonInfoGetAt,
// and each hands out a reference that the caller must release.
inline constexpr DISPID GetDVDHighlightPacket = 20;
}  // namespace pci_dispid

namespace highlight_dispid {
// Numbering starts at 9 here. Ids 9 to 17 and 30 are properties that cover two slots apiece; 18 to
// 26, 31 and 32 are methods with one slot apiece. Ids 27 to 29 are not assigned.
inline constexpr DISPID HighlightStatus = 9;
inline constexpr DISPID HighlightStartPTS = 10;
inline constexpr DISPID HighlightEndPTS = 11;
inline constexpr DISPID ButtonSelectionEndPTS = 12;
inline constexpr DISPID StartButtonNumber = 13;
inline constexpr DISPID ButtonsCount = 14;
inline constexpr DISPID NumSelectedButtonsCount = 15;
inline constexpr DISPID ForceSelectButtonNumber = 16;
inline constexpr DISPID ForceActionButtonNumber = 17;
inline constexpr DISPID GetSelectionColor = 18;
inline constexpr DISPID SetSelectionColor = 19;
inline constexpr DISPID GetSelectionContr = 20;
inline constexpr DISPID SetSelectionContr = 21;
inline constexpr DISPID GetActionColor = 22;
inline constexpr DISPID SetActionColor = 23;
inline constexpr DISPID GetActionContr = 24;
inline constexpr DISPID SetActionContr = 25;
inline constexpr DISPID ButtonInfoGetAt = 26;
inline constexpr DISPID ButtonsGroupCount = 30;
inline constexpr DISPID ButtonGroupTypeGetAt = 31;
inline constexpr DISPID ButtonGroupSetAt = 32;
}  // namespace highlight_dispid

namespace button_dispid {
// Every id here is a read and write pair in table order, so the getter of id n sits in slot 7 + 2
// * (n - 1) and the setter in the slot after it. Up, id 7, gives 7 + 12 = 19 and 20.
inline constexpr DISPID ColorTable = 1;
inline constexpr DISPID StartX = 2;
inline constexpr DISPID EndX = 3;
inline constexpr DISPID StartY = 4;
inline constexpr DISPID EndY = 5;
inline constexpr DISPID AutoAction = 6;
inline constexpr DISPID Up = 7;
inline constexpr DISPID Down = 8;
inline constexpr DISPID Left = 9;
inline constexpr DISPID Right = 10;
inline constexpr DISPID VMCommand = 11;
}  // namespace button_dispid

namespace dsi_dispid {
// Indexed values are properties here, with one id for both directions and the index passed as an
// extra argument. The 29 ids fill slots 7 to 64 in pairs: VOBUSPOffset, id 29, gives 7 + 2 * 28 =
// 63 and 64. Names such as LBA and CellTime also exist for PCI under other numbers, which is why
// each interface has its own namespace.
inline constexpr DISPID SCR = 1;
inline constexpr DISPID LBA = 2;
inline constexpr DISPID VOBUSize = 3;
inline constexpr DISPID Ref1EndBlock = 4;
inline constexpr DISPID Ref2EndBlock = 5;
inline constexpr DISPID Ref3EndBlock = 6;
inline constexpr DISPID VOBNumber = 7;
inline constexpr DISPID CELLNumber = 8;
inline constexpr DISPID CellTime = 9;
inline constexpr DISPID InterleavedUnitFlag = 10;
inline constexpr DISPID ILVUSize = 11;
inline constexpr DISPID ILVUNextOffset = 12;
inline constexpr DISPID ILVUNextSize = 13;
inline constexpr DISPID VOBStartPTS = 14;
inline constexpr DISPID VOBEndPTS = 15;
inline constexpr DISPID AudioGap1PTS = 16;
inline constexpr DISPID AudioGap2PTS = 17;
inline constexpr DISPID AudioGap1Duration = 18;
inline constexpr DISPID AudioGap2Duration = 19;
inline constexpr DISPID AngleILVUOffset = 20;
inline constexpr DISPID AngleILVUSize = 21;
inline constexpr DISPID NextVOBUVideoOffset = 22;
inline constexpr DISPID PrevVOBUVideoOffset = 23;
inline constexpr DISPID NextVOBUOffset = 24;
inline constexpr DISPID PrevVOBUOffset = 25;
inline constexpr DISPID NextVOBUPossibleVideo = 26;
inline constexpr DISPID PrevVOBUPossibleVideo = 27;
inline constexpr DISPID VOBUAudioOffset = 28;
inline constexpr DISPID VOBUSPOffset = 29;
}  // namespace dsi_dispid

namespace rdi_dispid {
inline constexpr DISPID VOBUStartPTS = 1;
inline constexpr DISPID VOBUStartPTSExt = 2;
inline constexpr DISPID RecordTimeYear = 3;
inline constexpr DISPID RecordTimeMonth = 4;
inline constexpr DISPID RecordTimeDay = 5;
inline constexpr DISPID RecordTimeHour = 6;
inline constexpr DISPID RecordTimeMinute = 7;
inline constexpr DISPID RecordTimeSecond = 8;
inline constexpr DISPID AspectRatioInfoExist = 9;
inline constexpr DISPID SubTitleInfoExist = 10;
inline constexpr DISPID FilmCameraInfoExist = 11;
inline constexpr DISPID SourceInfoExist = 12;
inline constexpr DISPID APSInfoExist = 13;
inline constexpr DISPID CGMSInfoExist = 14;
inline constexpr DISPID AspectRatioMode = 15;
// AspectRatioX and AspectRatioY have a getter but no setter, so they take one slot each instead of
// two. From SubTitleMode on, the getter slot is therefore 7 + 2 * (id - 1) - 2: id 18 gives 39.
inline constexpr DISPID AspectRatioX = 16;
inline constexpr DISPID AspectRatioY = 17;
inline constexpr DISPID SubTitleMode = 18;
inline constexpr DISPID FilmCameraMode = 19;
inline constexpr DISPID CGMSMode = 20;
inline constexpr DISPID APSTBMode = 21;
inline constexpr DISPID SourceMode = 22;
inline constexpr DISPID EPNMode = 23;
inline constexpr DISPID ManufactureID = 24;
inline constexpr DISPID ManufactureData = 25;
}  // namespace rdi_dispid

// One button of a highlight.
struct IQELDVDButtonInfo : IDispatch {
  // Lets templates find the interface id from the type alone. Being static, it takes no place in
  // the method table, so the first virtual method below still lands in slot 7, right after
  // IUnknown and IDispatch. A virtual method added above the others would shift them all.
  static constexpr const IID& Iid() noexcept { return IID_IQELDVDButtonInfo; }
  virtual HRESULT get_ColorTable(int32_t* pVal) = 0;       // 7
  virtual HRESULT put_ColorTable(int32_t newVal) = 0;      // 8
  // The four edges are stored independently. No setter compares a start with its end, so a reader
  // that needs an ordered rectangle has to check that itself, and a button changed edge by edge
  // passes through mixed states.
  virtual HRESULT get_StartX(int32_t* pVal) = 0;           // 9
  virtual HRESULT put_StartX(int32_t newVal) = 0;          // 10
  virtual HRESULT get_EndX(int32_t* pVal) = 0;             // 11
  virtual HRESULT put_EndX(int32_t newVal) = 0;            // 12
  virtual HRESULT get_StartY(int32_t* pVal) = 0;           // 13
  virtual HRESULT put_StartY(int32_t newVal) = 0;          // 14
  virtual HRESULT get_EndY(int32_t* pVal) = 0;             // 15
  virtual HRESULT put_EndY(int32_t newVal) = 0;            // 16
  // VARIANT_BOOL is a 16-bit type whose true value is -1, not 1. Test the result against zero; a
  // comparison with 1 fails for a true value.
  virtual HRESULT get_AutoAction(VARIANT_BOOL* pVal) = 0;  // 17
  virtual HRESULT put_AutoAction(VARIANT_BOOL newVal) = 0; // 18
  virtual HRESULT get_Up(int32_t* pVal) = 0;               // 19
  virtual HRESULT put_Up(int32_t newVal) = 0;              // 20
  virtual HRESULT get_Down(int32_t* pVal) = 0;             // 21
  virtual HRESULT put_Down(int32_t newVal) = 0;            // 22
  virtual HRESULT get_Left(int32_t* pVal) = 0;             // 23
  virtual HRESULT put_Left(int32_t newVal) = 0;            // 24
  virtual HRESULT get_Right(int32_t* pVal) = 0;            // 25
  virtual HRESULT put_Right(int32_t newVal) = 0;           // 26
  // 27, 28: the 8-byte navigation command.
  virtual HRESULT get_VMCommand(SAFEARRAY** pVal) = 0;
  // The array is copied, so the caller still owns newVal and may destroy it after the call. A
  // failed copy answers S_FALSE, which SUCCEEDED() accepts, and the previous command is gone by
  // then; compare with S_OK to notice it. Each array obtained from the getter is likewise the
  // caller's to destroy.
  virtual HRESULT put_VMCommand(SAFEARRAY* newVal) = 0;
};

// Highlight information of a PCI packet; owns 36 button objects.
struct IQELDVDHighlightPacket : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IQELDVDHighlightPacket; }
  virtual HRESULT get_HighlightStatus(uint16_t* pVal) = 0;          // 7 (16)
  virtual HRESULT put_HighlightStatus(uint16_t newVal) = 0;         // 8
  // MPEG presentation times count at 90 kHz, so half a second is 45000 ticks. A 32-bit value wraps
  // after about 13.2 hours; compare times as unsigned numbers.
  virtual HRESULT get_HighlightStartPTS(uint32_t* pVal) = 0;        // 9
  virtual HRESULT put_HighlightStartPTS(uint32_t newVal) = 0;       // 10
  virtual HRESULT get_HighlightEndPTS(uint32_t* pVal) = 0;          // 11
  virtual HRESULT put_HighlightEndPTS(uint32_t newVal) = 0;         // 12
  virtual HRESULT get_ButtonSelectionEndPTS(uint32_t* pVal) = 0;    // 13
  virtual HRESULT put_ButtonSelectionEndPTS(uint32_t newVal) = 0;   // 14
  virtual HRESULT get_StartButtonNumber(int32_t* pVal) = 0;         // 15
  virtual HRESULT put_StartButtonNumber(int32_t newVal) = 0;        // 16
  // 17, 18: how many buttons the packet uses; independent of the 36 button objects.
  virtual HRESULT get_ButtonsCount(int32_t* pVal) = 0;
  // Changing the count neither creates nor removes button objects. With a count of 12,
  // ButtonInfoGetAt(20) still returns a button, so a reader should stop at ButtonsCount rather
  // than wait for a null pointer.
  virtual HRESULT put_ButtonsCount(int32_t newVal) = 0;
  virtual HRESULT get_NumSelectedButtonsCount(int32_t* pVal) = 0;   // 19
  virtual HRESULT put_NumSelectedButtonsCount(int32_t newVal) = 0;  // 20
  virtual HRESULT get_ForceSelectButtonNumber(int32_t* pVal) = 0;   // 21
  virtual HRESULT put_ForceSelectButtonNumber(int32_t newVal) = 0;  // 22
  virtual HRESULT get_ForceActionButtonNumber(int32_t* pVal) = 0;   // 23
  virtual HRESULT put_ForceActionButtonNumber(int32_t newVal) = 0;  // 24
  // 25 to 32: value Type (0-3) of button color table BTNGroup (0-2).
  virtual HRESULT GetSelectionColor(int32_t BTNGroup, int32_t Type, int32_t* pVal) = 0;
  // Both indexes have to be in range. A call with BTNGroup 3 or Type 4 changes nothing and still
  // answers S_OK, and the matching getter then gives 0, which looks the same as a stored 0.
  // Callers must check the indexes themselves to tell the two apart.
  virtual HRESULT SetSelectionColor(int32_t BTNGroup, int32_t Type, int32_t nVal) = 0;
  virtual HRESULT GetSelectionContr(int32_t BTNGroup, int32_t Type, int32_t* pVal) = 0;
  virtual HRESULT SetSelectionContr(int32_t BTNGroup, int32_t Type, int32_t nVal) = 0;
  // The action tables are addressed exactly like the selection tables, with table first and value
  // second. Swapping the two arguments goes unnoticed for pairs such as (1, 2), since both orders
  // are in range.
  virtual HRESULT GetActionColor(int32_t BTNGroup, int32_t Type, int32_t* pVal) = 0;
  virtual HRESULT SetActionColor(int32_t BTNGroup, int32_t Type, int32_t nVal) = 0;
  virtual HRESULT GetActionContr(int32_t BTNGroup, int32_t Type, int32_t* pVal) = 0;
  virtual HRESULT SetActionContr(int32_t BTNGroup, int32_t Type, int32_t nVal) = 0;
  // 33: button nIndex (0-35), the same object on every call, with a reference; null otherwise.
  virtual HRESULT ButtonInfoGetAt(int32_t nIndex, IQELDVDButtonInfo** ppButton) = 0;
  // A stored number that does not limit the group index: groups 0 to 2 can be read and written
  // whatever the count is.
  virtual HRESULT get_ButtonsGroupCount(int32_t* pVal) = 0;                // 34
  virtual HRESULT put_ButtonsGroupCount(int32_t newVal) = 0;               // 35
  // 36, 37: display type of button group nIndex (0-2).
  virtual HRESULT ButtonGroupTypeGetAt(int32_t nIndex, int32_t* pVal) = 0;
  // Writes the value that ButtonGroupTypeGetAt reads, although the two names do not match as a
  // pair. An index of 3 or more, or a negative one, is ignored and still answers S_OK.
  virtual HRESULT ButtonGroupSetAt(int32_t nIndex, int32_t Type) = 0;
};

// Presentation control information.
struct IQELDVDPCIPacket : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IQELDVDPCIPacket; }
  virtual HRESULT get_LBA(uint32_t* pVal) = 0;                    // 7
  virtual HRESULT put_LBA(uint32_t newVal) = 0;                   // 8
  // This order is part of the table. Swapping the two lines to match the other pairs would make
  // built clients pass a value where a pointer is expected, and the reverse.
  virtual HRESULT put_APSFlags(int16_t newVal) = 0;               // 9: the setter comes first
  // The 16 flag bits come back in a signed type, so a set top bit reads as a negative number:
  // 0x8000 becomes -32768. Convert to uint16_t before widening or shifting, otherwise the sign
  // fills the upper bits.
  virtual HRESULT get_APSFlags(int16_t* pVal) = 0;                // 10
  virtual HRESULT get_UserOperationsFlags(uint32_t* pVal) = 0;    // 11
  virtual HRESULT put_UserOperationsFlags(uint32_t newVal) = 0;   // 12
  virtual HRESULT get_VOBUStartPTS(uint32_t* pVal) = 0;           // 13
  virtual HRESULT put_VOBUStartPTS(uint32_t newVal) = 0;          // 14
  virtual HRESULT get_VOBUEndPTS(uint32_t* pVal) = 0;             // 15
  virtual HRESULT put_VOBUEndPTS(uint32_t newVal) = 0;            // 16
  virtual HRESULT get_VOBUEndSeqPTS(uint32_t* pVal) = 0;          // 17
  virtual HRESULT put_VOBUEndSeqPTS(uint32_t newVal) = 0;         // 18
  // 19, 20: cell elapsed time in its 4-byte form (hours, minutes, seconds, rate and frame),
  // first byte most significant.
  virtual HRESULT get_CellTime(uint32_t* pVal) = 0;
  // The bytes 01 02 03 04 are stored as 0x01020304, so the hours are the value shifted right by
  // 24. The number is a packed set of fields, not a tick count: split it before doing arithmetic,
  // because the difference of two values is not a duration.
  virtual HRESULT put_CellTime(uint32_t newVal) = 0;
  // 21, 22: Angle 0 to 8.
  virtual HRESULT GetNonSeamlessAngleRelativeOffset(int32_t Angle, uint32_t* pVal) = 0;
  // Angle 9 is the first one ignored. The getter answers 0 for it, so a zero offset alone does not
  // prove that the angle is valid.
  virtual HRESULT SetNonSeamlessAngleRelativeOffset(int32_t Angle, uint32_t nVal) = 0;
  // 23: the PCI object's own highlight object, with a reference; the same on every call.
  virtual HRESULT GetDVDHighlightPacket(IQELDVDHighlightPacket** pVal) = 0;
};

// Data search information.
struct IQELDVDDSIPacket : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IQELDVDDSIPacket; }
  virtual HRESULT get_SCR(uint32_t* pVal) = 0;                     // 7
  virtual HRESULT put_SCR(uint32_t newVal) = 0;                    // 8
  virtual HRESULT get_LBA(uint32_t* pVal) = 0;                     // 9
  virtual HRESULT put_LBA(uint32_t newVal) = 0;                    // 10
  virtual HRESULT get_VOBUSize(uint32_t* pVal) = 0;                // 11
  virtual HRESULT put_VOBUSize(uint32_t newVal) = 0;               // 12
  virtual HRESULT get_Ref1EndBlock(uint32_t* pVal) = 0;            // 13
  virtual HRESULT put_Ref1EndBlock(uint32_t newVal) = 0;           // 14
  virtual HRESULT get_Ref2EndBlock(uint32_t* pVal) = 0;            // 15
  virtual HRESULT put_Ref2EndBlock(uint32_t newVal) = 0;           // 16
  virtual HRESULT get_Ref3EndBlock(uint32_t* pVal) = 0;            // 17
  virtual HRESULT put_Ref3EndBlock(uint32_t newVal) = 0;           // 18
  // The parameter is 32 bits wide but 16 are kept. Putting 0x12345 reads back as 0x2345, and
  // putting -1 reads back as 65535, because the getter does not extend the sign.
  virtual HRESULT get_VOBNumber(int32_t* pVal) = 0;                // 19 (16)
  virtual HRESULT put_VOBNumber(int32_t newVal) = 0;               // 20
  // Keeps 8 bits: 300 reads back as 44 (300 - 256), and -1 as 255.
  virtual HRESULT get_CELLNumber(int32_t* pVal) = 0;               // 21 (8)
  virtual HRESULT put_CELLNumber(int32_t newVal) = 0;              // 22
  virtual HRESULT get_CellTime(uint32_t* pVal) = 0;                // 23
  virtual HRESULT put_CellTime(uint32_t newVal) = 0;               // 24
  virtual HRESULT get_InterleavedUnitFlag(uint16_t* pVal) = 0;     // 25 (16)
  virtual HRESULT put_InterleavedUnitFlag(uint16_t newVal) = 0;    // 26
  virtual HRESULT get_ILVUSize(uint32_t* pVal) = 0;                // 27
  virtual HRESULT put_ILVUSize(uint32_t newVal) = 0;               // 28
  virtual HRESULT get_ILVUNextOffset(uint32_t* pVal) = 0;          // 29
  virtual HRESULT put_ILVUNextOffset(uint32_t newVal) = 0;         // 30
  // Half as wide as ILVUSize, so the output must be a uint16_t, and a size copied over from there
  // loses its upper bits: 70000 becomes 4464.
  virtual HRESULT get_ILVUNextSize(uint16_t* pVal) = 0;            // 31 (16)
  virtual HRESULT put_ILVUNextSize(uint16_t newVal) = 0;           // 32
  virtual HRESULT get_VOBStartPTS(uint32_t* pVal) = 0;             // 33
  virtual HRESULT put_VOBStartPTS(uint32_t newVal) = 0;            // 34
  virtual HRESULT get_VOBEndPTS(uint32_t* pVal) = 0;               // 35
  virtual HRESULT put_VOBEndPTS(uint32_t newVal) = 0;              // 36
  // 37 to 44: Stream 0 to 7.
  virtual HRESULT get_AudioGap1PTS(int32_t Stream, uint32_t* pVal) = 0;
  virtual HRESULT put_AudioGap1PTS(int32_t Stream, uint32_t newVal) = 0;
  // For a stream outside 0 to 7 the call answers S_OK and leaves *pVal untouched, where the PCI
  // and highlight getters write 0. Initialize the output before the call, or an out-of-range index
  // hands back whatever was in the variable.
  virtual HRESULT get_AudioGap2PTS(int32_t Stream, uint32_t* pVal) = 0;
  virtual HRESULT put_AudioGap2PTS(int32_t Stream, uint32_t newVal) = 0;
  // Durations use the same stream index as the gap times, so a complete gap is read with two
  // calls, for example AudioGap1PTS(3) and AudioGap1Duration(3).
  virtual HRESULT get_AudioGap1Duration(int32_t Stream, uint32_t* pVal) = 0;
  virtual HRESULT put_AudioGap1Duration(int32_t Stream, uint32_t newVal) = 0;
  virtual HRESULT get_AudioGap2Duration(int32_t Stream, uint32_t* pVal) = 0;
  virtual HRESULT put_AudioGap2Duration(int32_t Stream, uint32_t newVal) = 0;
  // 45 to 48: Angle 0 to 8.
  virtual HRESULT get_AngleILVUOffset(int32_t Angle, uint32_t* pVal) = 0;
  virtual HRESULT put_AngleILVUOffset(int32_t Angle, uint32_t newVal) = 0;
  // Sizes are 16 bits while the offsets for the same angle are 32, so the two outputs need
  // variables of different types.
  virtual HRESULT get_AngleILVUSize(int32_t Angle, uint16_t* pVal) = 0;   // (16)
  virtual HRESULT put_AngleILVUSize(int32_t Angle, uint16_t newVal) = 0;
  // Not indexed, unlike NextVOBUOffset below. All 32 bits pass through unmasked in both
  // directions.
  virtual HRESULT get_NextVOBUVideoOffset(uint32_t* pVal) = 0;     // 49
  virtual HRESULT put_NextVOBUVideoOffset(uint32_t newVal) = 0;    // 50
  virtual HRESULT get_PrevVOBUVideoOffset(uint32_t* pVal) = 0;     // 51
  virtual HRESULT put_PrevVOBUVideoOffset(uint32_t newVal) = 0;    // 52
  // 53 to 56: IndexTime = search time step 0 (0.5 s) to 18 (120 s).
  virtual HRESULT get_NextVOBUOffset(int32_t IndexTime, uint32_t* pVal) = 0;
  virtual HRESULT put_NextVOBUOffset(int32_t IndexTime, uint32_t newVal) = 0;
  virtual HRESULT get_PrevVOBUOffset(int32_t IndexTime, uint32_t* pVal) = 0;
  // Index 0 is the entry 0.5 s back and index 18 the one 120 s back, so a higher index means
  // further away here as well as in the forward table.
  virtual HRESULT put_PrevVOBUOffset(int32_t IndexTime, uint32_t newVal) = 0;
  virtual HRESULT get_NextVOBUPossibleVideo(uint32_t* pVal) = 0;   // 57
  virtual HRESULT put_NextVOBUPossibleVideo(uint32_t newVal) = 0;  // 58
  virtual HRESULT get_PrevVOBUPossibleVideo(uint32_t* pVal) = 0;   // 59
  virtual HRESULT put_PrevVOBUPossibleVideo(uint32_t newVal) = 0;  // 60
  // 61, 62: Stream 0 to 7 (16).
  virtual HRESULT get_VOBUAudioOffset(int32_t Stream, uint16_t* pVal) = 0;
  virtual HRESULT put_VOBUAudioOffset(int32_t Stream, uint16_t newVal) = 0;
  // 63, 64: Stream 0 to 31.
  virtual HRESULT get_VOBUSPOffset(int32_t Stream, uint32_t* pVal) = 0;
  virtual HRESULT put_VOBUSPOffset(int32_t Stream, uint32_t newVal) = 0;
};

// Real-time data information.
struct IQELDVDRDIPacket : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IQELDVDRDIPacket; }
  virtual HRESULT get_VOBUStartPTS(uint32_t* pVal) = 0;                 // 7
  virtual HRESULT put_VOBUStartPTS(uint32_t newVal) = 0;                // 8
  virtual HRESULT get_VOBUStartPTSExt(uint16_t* pVal) = 0;              // 9 (16)
  virtual HRESULT put_VOBUStartPTSExt(uint16_t newVal) = 0;             // 10
  // The date is six separate values with no calendar check, so month 13 is stored as given.
  // Nothing groups the six calls: without a lock held by the caller, a reader on another thread
  // can see a mix of old and new fields.
  virtual HRESULT get_RecordTimeYear(int32_t* pVal) = 0;                // 11
  virtual HRESULT put_RecordTimeYear(int32_t newVal) = 0;               // 12
  virtual HRESULT get_RecordTimeMonth(int32_t* pVal) = 0;               // 13
  virtual HRESULT put_RecordTimeMonth(int32_t newVal) = 0;              // 14
  virtual HRESULT get_RecordTimeDay(int32_t* pVal) = 0;                 // 15
  virtual HRESULT put_RecordTimeDay(int32_t newVal) = 0;                // 16
  virtual HRESULT get_RecordTimeHour(int32_t* pVal) = 0;                // 17
  virtual HRESULT put_RecordTimeHour(int32_t newVal) = 0;               // 18
  virtual HRESULT get_RecordTimeMinute(int32_t* pVal) = 0;              // 19
  virtual HRESULT put_RecordTimeMinute(int32_t newVal) = 0;             // 20
  virtual HRESULT get_RecordTimeSecond(int32_t* pVal) = 0;              // 21
  virtual HRESULT put_RecordTimeSecond(int32_t newVal) = 0;             // 22
  // Each of these flags is a stored value of its own. AspectRatioX and AspectRatioY are computed
  // from the mode alone, so they can give a ratio while this flag is false; a reader that cares
  // has to check the flag as well.
  virtual HRESULT get_AspectRatioInfoExist(VARIANT_BOOL* pVal) = 0;     // 23
  virtual HRESULT put_AspectRatioInfoExist(VARIANT_BOOL newVal) = 0;    // 24
  virtual HRESULT get_SubTitleInfoExist(VARIANT_BOOL* pVal) = 0;        // 25
  virtual HRESULT put_SubTitleInfoExist(VARIANT_BOOL newVal) = 0;       // 26
  virtual HRESULT get_FilmCameraInfoExist(VARIANT_BOOL* pVal) = 0;      // 27
  virtual HRESULT put_FilmCameraInfoExist(VARIANT_BOOL newVal) = 0;     // 28
  virtual HRESULT get_SourceInfoExist(VARIANT_BOOL* pVal) = 0;          // 29
  virtual HRESULT put_SourceInfoExist(VARIANT_BOOL newVal) = 0;         // 30
  virtual HRESULT get_APSInfoExist(VARIANT_BOOL* pVal) = 0;             // 31
  virtual HRESULT put_APSInfoExist(VARIANT_BOOL newVal) = 0;            // 32
  virtual HRESULT get_CGMSInfoExist(VARIANT_BOOL* pVal) = 0;            // 33
  virtual HRESULT put_CGMSInfoExist(VARIANT_BOOL newVal) = 0;           // 34
  virtual HRESULT get_AspectRatioMode(int32_t* pVal) = 0;               // 35
  // Takes effect on the ratio at once, since nothing is cached: after putting 2 the getters below
  // give 16 and 9, and after putting 3 they give 0 and 0.
  virtual HRESULT put_AspectRatioMode(int32_t newVal) = 0;              // 36
  // 37, 38: from AspectRatioMode on every call: 0 -> 4:3; 1, 2, 11, 13 -> 16:9;
  // 4, 7, 8 -> 14:9; any other -> 0:0.
  virtual HRESULT get_AspectRatioX(int32_t* pVal) = 0;
  // Zero for any mode outside the table, so check it before dividing X by Y.
  virtual HRESULT get_AspectRatioY(int32_t* pVal) = 0;
  virtual HRESULT get_SubTitleMode(int32_t* pVal) = 0;                  // 39
  virtual HRESULT put_SubTitleMode(int32_t newVal) = 0;                 // 40
  virtual HRESULT get_FilmCameraMode(int32_t* pVal) = 0;                // 41
  virtual HRESULT put_FilmCameraMode(int32_t newVal) = 0;               // 42
  virtual HRESULT get_CGMSMode(int32_t* pVal) = 0;                      // 43
  virtual HRESULT put_CGMSMode(int32_t newVal) = 0;                     // 44
  virtual HRESULT get_APSTBMode(int32_t* pVal) = 0;                     // 45
  virtual HRESULT put_APSTBMode(int32_t newVal) = 0;                    // 46
  virtual HRESULT get_SourceMode(int32_t* pVal) = 0;                    // 47
  virtual HRESULT put_SourceMode(int32_t newVal) = 0;                   // 48
  // Has no matching InfoExist flag in this interface, so a stored 0 cannot be told from a value
  // that was never set.
  virtual HRESULT get_EPNMode(int32_t* pVal) = 0;                       // 49
  virtual HRESULT put_EPNMode(int32_t newVal) = 0;                      // 50
  // 51 to 54: 32 and 1936 bytes when read from a packet.
  virtual HRESULT get_ManufactureID(SAFEARRAY** pVal) = 0;
  // The sizes noted above hold for arrays read from a packet. A host can store an array of its
  // own, or none, so take the length from the returned array's bounds and expect null.
  virtual HRESULT put_ManufactureID(SAFEARRAY* newVal) = 0;
  virtual HRESULT get_ManufactureData(SAFEARRAY** pVal) = 0;
  // Every read of this property allocates and copies the whole array. Fetch it once before looping
  // over the bytes, then destroy that copy.
  virtual HRESULT put_ManufactureData(SAFEARRAY* newVal) = 0;
};

}  // namespace qelps
