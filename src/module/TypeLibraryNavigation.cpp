// The navigation data interfaces of the type library, one row per operation in table order.

#include "module/TypeLibrary.h"
#include "module/TypeLibraryInterfaces.h"
#include "module/TypeLibraryRows.h"
#include "qelps/NavData.h"

namespace qelps {

namespace {

using namespace typelib_rows;

// Turns an indexed property into two rows that share one dispatch id, with the index typed VT_I4.
// AudioGap1PTS with "Stream" and VT_UI4, for instance, becomes a kGet row for get_AudioGap1PTS
// taking Stream (VT_I4) and pVal (VT_UI4), then a kPut row for put_AudioGap1PTS taking Stream
// (VT_I4) and newVal (VT_UI4). The expansion is two initialisers joined by a comma, so it fits
// only inside a braced list, and one source line counts as two rows.
#define QELPS_INDEXED(I, Name, id, index, vt) QELPS_INDEXED_PROPERTY(I, Name, id, index, VT_I4, vt)
// A Get.../Set... pair over a colour table entry.
#define QELPS_TABLE_PAIR(I, Name, getId, setId)                                                         \
  Member<&I::Get##Name>("Get" #Name, getId, kMethod, {{"BTNGroup", VT_I4}, {"Type", VT_I4}, {"pVal", VT_I4}}), \
      Member<&I::Set##Name>("Set" #Name, setId, kMethod, {{"BTNGroup", VT_I4}, {"Type", VT_I4}, {"nVal", VT_I4}})

namespace pd = pci_dispid;
// Row order is part of the content. APSFlags is spelled out because its put row comes before its
// get row, while QELPS_PROPERTY emits get first; folding the two lines into the macro would swap
// them. Seven properties give 14 rows and three methods one each, 17 in all. The angle offsets are
// methods with separate ids for Get and Set, whereas the two rows of a property share an id and
// are told apart by kGet and kPut. A row names its member by pointer, so a name the interface
// lacks does not compile.
constexpr TMemberInfo kPCIMembers[] = {
    QELPS_PROPERTY(IQELDVDPCIPacket, LBA, pd::LBA, VT_UI4),
    Member<&IQELDVDPCIPacket::put_APSFlags>("APSFlags", pd::APSFlags, kPut, {{"newVal", VT_I2}}),
    Member<&IQELDVDPCIPacket::get_APSFlags>("APSFlags", pd::APSFlags, kGet, {{"pVal", VT_I2}}),
    QELPS_PROPERTY(IQELDVDPCIPacket, UserOperationsFlags, pd::UserOperationsFlags, VT_UI4),
    QELPS_PROPERTY(IQELDVDPCIPacket, VOBUStartPTS, pd::VOBUStartPTS, VT_UI4),
    QELPS_PROPERTY(IQELDVDPCIPacket, VOBUEndPTS, pd::VOBUEndPTS, VT_UI4),
    QELPS_PROPERTY(IQELDVDPCIPacket, VOBUEndSeqPTS, pd::VOBUEndSeqPTS, VT_UI4),
    QELPS_PROPERTY(IQELDVDPCIPacket, CellTime, pd::CellTime, VT_UI4),
    Member<&IQELDVDPCIPacket::GetNonSeamlessAngleRelativeOffset>(
        "GetNonSeamlessAngleRelativeOffset", pd::GetNonSeamlessAngleRelativeOffset, kMethod,
        {{"Angle", VT_I4}, {"pVal", VT_UI4}}),
    Member<&IQELDVDPCIPacket::SetNonSeamlessAngleRelativeOffset>(
        "SetNonSeamlessAngleRelativeOffset", pd::SetNonSeamlessAngleRelativeOffset, kMethod,
        {{"Angle", VT_I4}, {"nVal", VT_UI4}}),
    Member<&IQELDVDPCIPacket::GetDVDHighlightPacket>("GetDVDHighlightPacket", pd::GetDVDHighlightPacket, kMethod,
                                                     {{"pVal", VT_DISPATCH}}),
};

namespace hd = highlight_dispid;
// Ten properties and four table pairs expand to 28 rows, and the three single methods bring the
// table to 31. A table pair differs from a property: each half has its own id, is of kind kMethod,
// and takes BTNGroup and Type ahead of the value, so SelectionColor is reached as
// GetSelectionColor or SetSelectionColor. ButtonsGroupCount stands between the indexed methods and
// not with the other counts; moving it up would renumber the rows after it. ButtonInfoGetAt hands
// back an object (VT_DISPATCH), not a plain number.
constexpr TMemberInfo kHighlightMembers[] = {
    QELPS_PROPERTY(IQELDVDHighlightPacket, HighlightStatus, hd::HighlightStatus, VT_UI2),
    QELPS_PROPERTY(IQELDVDHighlightPacket, HighlightStartPTS, hd::HighlightStartPTS, VT_UI4),
    QELPS_PROPERTY(IQELDVDHighlightPacket, HighlightEndPTS, hd::HighlightEndPTS, VT_UI4),
    QELPS_PROPERTY(IQELDVDHighlightPacket, ButtonSelectionEndPTS, hd::ButtonSelectionEndPTS, VT_UI4),
    QELPS_PROPERTY(IQELDVDHighlightPacket, StartButtonNumber, hd::StartButtonNumber, VT_I4),
    QELPS_PROPERTY(IQELDVDHighlightPacket, ButtonsCount, hd::ButtonsCount, VT_I4),
    QELPS_PROPERTY(IQELDVDHighlightPacket, NumSelectedButtonsCount, hd::NumSelectedButtonsCount, VT_I4),
    QELPS_PROPERTY(IQELDVDHighlightPacket, ForceSelectButtonNumber, hd::ForceSelectButtonNumber, VT_I4),
    QELPS_PROPERTY(IQELDVDHighlightPacket, ForceActionButtonNumber, hd::ForceActionButtonNumber, VT_I4),
    QELPS_TABLE_PAIR(IQELDVDHighlightPacket, SelectionColor, hd::GetSelectionColor, hd::SetSelectionColor),
    QELPS_TABLE_PAIR(IQELDVDHighlightPacket, SelectionContr, hd::GetSelectionContr, hd::SetSelectionContr),
    QELPS_TABLE_PAIR(IQELDVDHighlightPacket, ActionColor, hd::GetActionColor, hd::SetActionColor),
    QELPS_TABLE_PAIR(IQELDVDHighlightPacket, ActionContr, hd::GetActionContr, hd::SetActionContr),
    Member<&IQELDVDHighlightPacket::ButtonInfoGetAt>("ButtonInfoGetAt", hd::ButtonInfoGetAt, kMethod,
                                                     {{"nIndex", VT_I4}, {"ppButton", VT_DISPATCH}}),
    QELPS_PROPERTY(IQELDVDHighlightPacket, ButtonsGroupCount, hd::ButtonsGroupCount, VT_I4),
    Member<&IQELDVDHighlightPacket::ButtonGroupTypeGetAt>("ButtonGroupTypeGetAt", hd::ButtonGroupTypeGetAt, kMethod,
                                                          {{"nIndex", VT_I4}, {"pVal", VT_I4}}),
    Member<&IQELDVDHighlightPacket::ButtonGroupSetAt>("ButtonGroupSetAt", hd::ButtonGroupSetAt, kMethod,
                                                      {{"nIndex", VT_I4}, {"Type", VT_I4}}),
};

namespace bd = button_dispid;
// Eleven properties, hence 22 rows, with each getter at an even position and its setter right
// after it. The coordinates run StartX, EndX, StartY, EndY, so both X values come before both Y
// values. AutoAction is VT_BOOL, whose automation true is -1 and not 1. VMCommand uses kBytes, a
// SAFEARRAY of VT_UI1, so the whole command travels as one array value instead of byte by byte
// behind an index.
constexpr TMemberInfo kButtonMembers[] = {
    QELPS_PROPERTY(IQELDVDButtonInfo, ColorTable, bd::ColorTable, VT_I4),
    QELPS_PROPERTY(IQELDVDButtonInfo, StartX, bd::StartX, VT_I4),
    QELPS_PROPERTY(IQELDVDButtonInfo, EndX, bd::EndX, VT_I4),
    QELPS_PROPERTY(IQELDVDButtonInfo, StartY, bd::StartY, VT_I4),
    QELPS_PROPERTY(IQELDVDButtonInfo, EndY, bd::EndY, VT_I4),
    QELPS_PROPERTY(IQELDVDButtonInfo, AutoAction, bd::AutoAction, VT_BOOL),
    QELPS_PROPERTY(IQELDVDButtonInfo, Up, bd::Up, VT_I4),
    QELPS_PROPERTY(IQELDVDButtonInfo, Down, bd::Down, VT_I4),
    QELPS_PROPERTY(IQELDVDButtonInfo, Left, bd::Left, VT_I4),
    QELPS_PROPERTY(IQELDVDButtonInfo, Right, bd::Right, VT_I4),
    QELPS_PROPERTY(IQELDVDButtonInfo, VMCommand, bd::VMCommand, kBytes),
};

namespace dd = dsi_dispid;
// Nineteen plain and ten indexed properties make 58 rows. Widths differ between neighbours and
// must not be evened out by analogy: ILVUSize is VT_UI4 but ILVUNextSize and AngleILVUSize are
// VT_UI2, and VOBUAudioOffset is VT_UI2 while VOBUSPOffset is VT_UI4. In the indexed rows the
// index precedes the value. Since IDispatch passes arguments in reverse, a late-bound put of such
// a property carries the new value in rgvarg[0] and the index in rgvarg[1]. The index name is part
// of the row too: Stream, Angle or IndexTime.
constexpr TMemberInfo kDSIMembers[] = {
    QELPS_PROPERTY(IQELDVDDSIPacket, SCR, dd::SCR, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, LBA, dd::LBA, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, VOBUSize, dd::VOBUSize, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, Ref1EndBlock, dd::Ref1EndBlock, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, Ref2EndBlock, dd::Ref2EndBlock, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, Ref3EndBlock, dd::Ref3EndBlock, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, VOBNumber, dd::VOBNumber, VT_I4),
    QELPS_PROPERTY(IQELDVDDSIPacket, CELLNumber, dd::CELLNumber, VT_I4),
    QELPS_PROPERTY(IQELDVDDSIPacket, CellTime, dd::CellTime, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, InterleavedUnitFlag, dd::InterleavedUnitFlag, VT_UI2),
    QELPS_PROPERTY(IQELDVDDSIPacket, ILVUSize, dd::ILVUSize, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, ILVUNextOffset, dd::ILVUNextOffset, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, ILVUNextSize, dd::ILVUNextSize, VT_UI2),
    QELPS_PROPERTY(IQELDVDDSIPacket, VOBStartPTS, dd::VOBStartPTS, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, VOBEndPTS, dd::VOBEndPTS, VT_UI4),
    QELPS_INDEXED(IQELDVDDSIPacket, AudioGap1PTS, dd::AudioGap1PTS, "Stream", VT_UI4),
    QELPS_INDEXED(IQELDVDDSIPacket, AudioGap2PTS, dd::AudioGap2PTS, "Stream", VT_UI4),
    QELPS_INDEXED(IQELDVDDSIPacket, AudioGap1Duration, dd::AudioGap1Duration, "Stream", VT_UI4),
    QELPS_INDEXED(IQELDVDDSIPacket, AudioGap2Duration, dd::AudioGap2Duration, "Stream", VT_UI4),
    QELPS_INDEXED(IQELDVDDSIPacket, AngleILVUOffset, dd::AngleILVUOffset, "Angle", VT_UI4),
    QELPS_INDEXED(IQELDVDDSIPacket, AngleILVUSize, dd::AngleILVUSize, "Angle", VT_UI2),
    QELPS_PROPERTY(IQELDVDDSIPacket, NextVOBUVideoOffset, dd::NextVOBUVideoOffset, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, PrevVOBUVideoOffset, dd::PrevVOBUVideoOffset, VT_UI4),
    QELPS_INDEXED(IQELDVDDSIPacket, NextVOBUOffset, dd::NextVOBUOffset, "IndexTime", VT_UI4),
    QELPS_INDEXED(IQELDVDDSIPacket, PrevVOBUOffset, dd::PrevVOBUOffset, "IndexTime", VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, NextVOBUPossibleVideo, dd::NextVOBUPossibleVideo, VT_UI4),
    QELPS_PROPERTY(IQELDVDDSIPacket, PrevVOBUPossibleVideo, dd::PrevVOBUPossibleVideo, VT_UI4),
    QELPS_INDEXED(IQELDVDDSIPacket, VOBUAudioOffset, dd::VOBUAudioOffset, "Stream", VT_UI2),
    QELPS_INDEXED(IQELDVDDSIPacket, VOBUSPOffset, dd::VOBUSPOffset, "Stream", VT_UI4),
};

namespace rd = rdi_dispid;
// AspectRatioX and AspectRatioY have only a get row, which is why they are written out:
// QELPS_PROPERTY would also demand put_AspectRatioX and put_AspectRatioY. The other 23 entries are
// read-write, so the table holds 23 * 2 + 2 = 48 rows. The record time is split into six VT_I4
// properties, each with its own id, so a client changes it one part at a time. The Exist entries
// are VT_BOOL, while the Mode entries are VT_I4.
constexpr TMemberInfo kRDIMembers[] = {
    QELPS_PROPERTY(IQELDVDRDIPacket, VOBUStartPTS, rd::VOBUStartPTS, VT_UI4),
    QELPS_PROPERTY(IQELDVDRDIPacket, VOBUStartPTSExt, rd::VOBUStartPTSExt, VT_UI2),
    QELPS_PROPERTY(IQELDVDRDIPacket, RecordTimeYear, rd::RecordTimeYear, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, RecordTimeMonth, rd::RecordTimeMonth, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, RecordTimeDay, rd::RecordTimeDay, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, RecordTimeHour, rd::RecordTimeHour, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, RecordTimeMinute, rd::RecordTimeMinute, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, RecordTimeSecond, rd::RecordTimeSecond, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, AspectRatioInfoExist, rd::AspectRatioInfoExist, VT_BOOL),
    QELPS_PROPERTY(IQELDVDRDIPacket, SubTitleInfoExist, rd::SubTitleInfoExist, VT_BOOL),
    QELPS_PROPERTY(IQELDVDRDIPacket, FilmCameraInfoExist, rd::FilmCameraInfoExist, VT_BOOL),
    QELPS_PROPERTY(IQELDVDRDIPacket, SourceInfoExist, rd::SourceInfoExist, VT_BOOL),
    QELPS_PROPERTY(IQELDVDRDIPacket, APSInfoExist, rd::APSInfoExist, VT_BOOL),
    QELPS_PROPERTY(IQELDVDRDIPacket, CGMSInfoExist, rd::CGMSInfoExist, VT_BOOL),
    QELPS_PROPERTY(IQELDVDRDIPacket, AspectRatioMode, rd::AspectRatioMode, VT_I4),
    Member<&IQELDVDRDIPacket::get_AspectRatioX>("AspectRatioX", rd::AspectRatioX, kGet, {{"pVal", VT_I4}}),
    Member<&IQELDVDRDIPacket::get_AspectRatioY>("AspectRatioY", rd::AspectRatioY, kGet, {{"pVal", VT_I4}}),
    QELPS_PROPERTY(IQELDVDRDIPacket, SubTitleMode, rd::SubTitleMode, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, FilmCameraMode, rd::FilmCameraMode, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, CGMSMode, rd::CGMSMode, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, APSTBMode, rd::APSTBMode, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, SourceMode, rd::SourceMode, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, EPNMode, rd::EPNMode, VT_I4),
    QELPS_PROPERTY(IQELDVDRDIPacket, ManufactureID, rd::ManufactureID, kBytes),
    QELPS_PROPERTY(IQELDVDRDIPacket, ManufactureData, rd::ManufactureData, kBytes),
};

#undef QELPS_INDEXED
#undef QELPS_TABLE_PAIR

}  // namespace

// The explicit extern matters: a const object at namespace scope otherwise has internal linkage,
// and other source files could not refer to these descriptions. The types do not tie a name, an
// IID and a row table together, so mixing two interfaces on one line would still compile; all
// three must belong to the same interface.
extern const TInterfaceInfo kIQELDVDPCIPacket{"IQELDVDPCIPacket", &IID_IQELDVDPCIPacket, nullptr, true, kPCIMembers};
extern const TInterfaceInfo kIQELDVDHighlightPacket{"IQELDVDHighlightPacket", &IID_IQELDVDHighlightPacket, nullptr,
                                                    true, kHighlightMembers};
extern const TInterfaceInfo kIQELDVDButtonInfo{"IQELDVDButtonInfo", &IID_IQELDVDButtonInfo, nullptr, true,
                                               kButtonMembers};
// Takes the longest table, 58 rows; the rows stay private to this file and are reached from
// outside through this object.
extern const TInterfaceInfo kIQELDVDDSIPacket{"IQELDVDDSIPacket", &IID_IQELDVDDSIPacket, nullptr, true, kDSIMembers};
extern const TInterfaceInfo kIQELDVDRDIPacket{"IQELDVDRDIPacket", &IID_IQELDVDRDIPacket, nullptr, true, kRDIMembers};

// Each navigation class: its one interface, whose own members are all late binding reaches.
namespace {
// IMPLTYPEFLAG_FDEFAULT marks the interface a client gets when it asks for the class without
// naming one. With a single entry per class, that entry has to carry the flag.
constexpr TImplType kPCIImpl[] = {{&kIQELDVDPCIPacket, IMPLTYPEFLAG_FDEFAULT}};
// Points at the same description as kPCIImpl, so the declared interface and the late-bound one
// share a single set of rows and cannot drift apart.
constexpr TLateBound kPCILate[] = {{&kIQELDVDPCIPacket, false}};
constexpr TImplType kHighlightImpl[] = {{&kIQELDVDHighlightPacket, IMPLTYPEFLAG_FDEFAULT}};
constexpr TLateBound kHighlightLate[] = {{&kIQELDVDHighlightPacket, false}};
constexpr TImplType kButtonImpl[] = {{&kIQELDVDButtonInfo, IMPLTYPEFLAG_FDEFAULT}};
constexpr TLateBound kButtonLate[] = {{&kIQELDVDButtonInfo, false}};
constexpr TImplType kDSIImpl[] = {{&kIQELDVDDSIPacket, IMPLTYPEFLAG_FDEFAULT}};
constexpr TLateBound kDSILate[] = {{&kIQELDVDDSIPacket, false}};
constexpr TImplType kRDIImpl[] = {{&kIQELDVDRDIPacket, IMPLTYPEFLAG_FDEFAULT}};
constexpr TLateBound kRDILate[] = {{&kIQELDVDRDIPacket, false}};
}  // namespace

// The Impl and Late arrays of the five classes have identical types, so pairing one class's Impl
// with another's Late would go unnoticed by the compiler.
extern const TCoClassInfo kCoQELDVDPCIPacket{kPCIImpl, kPCILate, false, nullptr};
extern const TCoClassInfo kCoQELDVDHighlightPacket{kHighlightImpl, kHighlightLate, false, nullptr};
extern const TCoClassInfo kCoQELDVDButtonInfo{kButtonImpl, kButtonLate, false, nullptr};
extern const TCoClassInfo kCoQELDVDDSIPacket{kDSIImpl, kDSILate, false, nullptr};
extern const TCoClassInfo kCoQELDVDRDIPacket{kRDIImpl, kRDILate, false, nullptr};

}  // namespace qelps
