// The interfaces of the type library, one row per operation in table order.

#include "module/TypeLibrary.h"
#include "module/TypeLibraryInterfaces.h"
#include "module/TypeLibraryRows.h"
#include "qelps/Demuxer.h"
#include "qelps/Module.h"
#include "qelps/Muxer.h"

namespace qelps {

namespace {

using namespace typelib_rows;

// A per-stream property: its get and put rows behind the StreamID.
#define QELPS_STREAM_PROPERTY(I, Name, id, vt) QELPS_INDEXED_PROPERTY(I, Name, id, "StreamID", VT_UI2, vt)

// ---- multiplexers ---------------------------------------------------------------------------
namespace md = mux_dispid;

// Direction is not written in a row: an out-parameter is declared by the type it points to, and
// Member takes hasRetval from the operation's signature. StreamsCount's {"pVal", VT_I4} therefore
// stands for an int32_t*, giving paramCount 1, hasRetval true and InCount() 0. VT_BOOL fits only
// an int16_t. A changed signature in IQELMuxerTemplate stops this table from compiling until its
// row follows.
constexpr TMemberInfo kMuxerTemplateMembers[] = {
    Member<&IQELMuxerTemplate::Reset>("Reset", md::Reset, kMethod, {{"StreamPreset", VT_I4}}),
    Member<&IQELMuxerTemplate::ReceiveData>("ReceiveData", md::ReceiveData, kMethod,
                                            {{"Mode", VT_I4}, {"pData", VT_UNKNOWN}}),
    Member<&IQELMuxerTemplate::SendData>("SendData", md::SendData, kMethod,
                                         {{"StreamID", VT_UI2}, {"pData", VT_UNKNOWN}}),
    Member<&IQELMuxerTemplate::get_StreamsCount>("StreamsCount", md::StreamsCount, kGet, {{"pVal", VT_I4}}),
    Member<&IQELMuxerTemplate::GetStreamID>("GetStreamID", md::GetStreamID, kMethod,
                                            {{"Index", VT_I4}, {"pVal", VT_UI2}}),
    Member<&IQELMuxerTemplate::AddStream>("AddStream", md::AddStream, kMethod,
                                          {{"StreamID", VT_UI2}, {"ExtType", VT_I4}}),
    Member<&IQELMuxerTemplate::RemoveStreamByIndex>("RemoveStreamByIndex", md::RemoveStreamByIndex, kMethod,
                                                    {{"Index", VT_I4}}),
    Member<&IQELMuxerTemplate::RemoveStreamByID>("RemoveStreamByID", md::RemoveStreamByID, kMethod,
                                                 {{"StreamID", VT_UI2}}),
    Member<&IQELMuxerTemplate::RemoveAllStreams>("RemoveAllStreams", md::RemoveAllStreams, kMethod, {}),
    QELPS_STREAM_PROPERTY(IQELMuxerTemplate, StreamEnabled, md::StreamEnabled, VT_BOOL),
    Member<&IQELMuxerTemplate::get_StreamNoData>("StreamNoData", md::StreamNoData, kGet,
                                                 {{"StreamID", VT_UI2}, {"pVal", VT_BOOL}}),
};

// Only the operations this interface adds stand here; those of IQELMuxerTemplate are reached
// through the base pointer of kIQELPSMuxer. The first four properties take a StreamID before the
// value, so their get has two parameters of which one is passed in, while the rest apply to the
// whole multiplexer and take none.
constexpr TMemberInfo kPSMuxerMembers[] = {
    QELPS_STREAM_PROPERTY(IQELPSMuxer, PSTDBufferScale, md::PSTDBufferScale, VT_I4),
    QELPS_STREAM_PROPERTY(IQELPSMuxer, PSTDBufferSize, md::PSTDBufferSize, VT_I4),
    QELPS_STREAM_PROPERTY(IQELPSMuxer, AlignMode, md::AlignMode, VT_I4),
    QELPS_STREAM_PROPERTY(IQELPSMuxer, TimestampsMode, md::TimestampsMode, VT_I4),
    QELPS_PROPERTY(IQELPSMuxer, SectorSize, md::SectorSize, VT_I4),
    QELPS_PROPERTY(IQELPSMuxer, PaddingSize, md::PaddingSize, VT_I4),
    QELPS_PROPERTY(IQELPSMuxer, VideoDelay, md::VideoDelay, VT_I4),
    QELPS_PROPERTY(IQELPSMuxer, AudioDelay, md::AudioDelay, VT_I4),
    QELPS_PROPERTY(IQELPSMuxer, PrivateDelay, md::PrivateDelay, VT_I4),
    QELPS_PROPERTY(IQELPSMuxer, SectorsDelay, md::SectorsDelay, VT_I4),
    QELPS_PROPERTY(IQELPSMuxer, InsertSysPacket, md::InsertSysPacket, VT_BOOL),
    QELPS_PROPERTY(IQELPSMuxer, Original, md::Original, VT_BOOL),
    QELPS_PROPERTY(IQELPSMuxer, InsertEndPaket, md::InsertEndPaket, VT_BOOL),
    QELPS_PROPERTY(IQELPSMuxer, MuxRate, md::MuxRate, VT_I4),
};

// A property get may have several indexes: VOBUStartPTM has paramCount 3 and hasRetval true, so
// InCount() is 2 and the VT_I8 value comes back in the result. LastPTM has a put row only, so
// reading it finds no row here, and its value is a VT_I4, narrower than the VT_I8 that
// VOBUStartPTM answers.
constexpr TMemberInfo kDVDMuxerMembers[] = {
    QELPS_PROPERTY(IQELDVDMuxer, VOBID, md::VOBID, VT_I4),
    QELPS_PROPERTY(IQELDVDMuxer, CELLID, md::CELLID, VT_I4),
    QELPS_PROPERTY(IQELDVDMuxer, CurrentSector, md::CurrentSector, VT_I4),
    QELPS_PROPERTY(IQELDVDMuxer, AnalogProtectionSystem, md::AnalogProtectionSystem, VT_I4),
    QELPS_PROPERTY(IQELDVDMuxer, UserOperationMask, md::UserOperationMask, VT_I4),
    Member<&IQELDVDMuxer::CellAdd>("CellAdd", md::CellAdd, kMethod, {{"VOBID", VT_I4}, {"CELLID", VT_I4}}),
    Member<&IQELDVDMuxer::FinalizeCell>("FinalizeCell", md::FinalizeCell, kMethod,
                                        {{"Discontinuity", VT_BOOL}, {"Finalized", VT_BOOL}}),
    Member<&IQELDVDMuxer::get_CELLsCount>("CELLsCount", md::CELLsCount, kGet, {{"pVal", VT_I4}}),
    Member<&IQELDVDMuxer::get_VOBUsCount>("VOBUsCount", md::VOBUsCount, kGet,
                                          {{"CellIndex", VT_I4}, {"pVal", VT_I4}}),
    Member<&IQELDVDMuxer::get_VOBUStartPTM>("VOBUStartPTM", md::VOBUStartPTM, kGet,
                                            {{"CellIndex", VT_I4}, {"VobuIndex", VT_I4}, {"pVal", VT_I8}}),
    Member<&IQELDVDMuxer::get_VOBUStartSector>("VOBUStartSector", md::VOBUStartSector, kGet,
                                               {{"CellIndex", VT_I4}, {"VobuIndex", VT_I4}, {"pVal", VT_I4}}),
    Member<&IQELDVDMuxer::get_VOBUSectorsCount>("VOBUSectorsCount", md::VOBUSectorsCount, kGet,
                                                {{"CellIndex", VT_I4}, {"VobuIndex", VT_I4}, {"pVal", VT_I4}}),
    Member<&IQELDVDMuxer::get_VOBUFramesCount>("VOBUFramesCount", md::VOBUFramesCount, kGet,
                                               {{"CellIndex", VT_I4}, {"VobuIndex", VT_I4}, {"pVal", VT_I4}}),
    Member<&IQELDVDMuxer::put_LastPTM>("LastPTM", md::LastPTM, kPut, {{"newVal", VT_I4}}),
};

// Both rows read alike because VT_VARIANT matches a VARIANT passed by value as well as a VARIANT*
// in last place. For the pointer form the binding hands over the caller's result directly, reset
// to VT_EMPTY, and the operation itself sets the type of what it answers.
constexpr TMemberInfo kPSMuxerParamsMembers[] = {
    Member<&IQELPSMuxerParams::SetAdditionalParam>("SetAdditionalParam", md::SetAdditionalParam, kMethod,
                                                   {{"ParamName", VT_BSTR}, {"ParamValue", VT_VARIANT}}),
    Member<&IQELPSMuxerParams::GetAdditionalParam>("GetAdditionalParam", md::GetAdditionalParam, kMethod,
                                                   {{"ParamName", VT_BSTR}, {"ParamValue", VT_VARIANT}}),
};

// Names and ids equal those of kPSMuxerParamsMembers, yet the rows cannot be shared: each thunk
// casts its void* to the interface named in Member, so a pointer to one interface must not reach
// the other's thunk. A class offering both interfaces has each id twice, and the id alone does not
// tell them apart.
constexpr TMemberInfo kDVDMuxerParamsMembers[] = {
    Member<&IQELDVDMuxerParams::SetAdditionalParam>("SetAdditionalParam", md::SetAdditionalParam, kMethod,
                                                    {{"ParamName", VT_BSTR}, {"ParamValue", VT_VARIANT}}),
    Member<&IQELDVDMuxerParams::GetAdditionalParam>("GetAdditionalParam", md::GetAdditionalParam, kMethod,
                                                    {{"ParamName", VT_BSTR}, {"ParamValue", VT_VARIANT}}),
};

// EventMember leaves invoke null and hasRetval false and compares nothing with a signature. A
// change to the count, order or types of these parameters is not caught by the compiler, so the
// place that raises the event has to be changed along with it.
constexpr TMemberInfo kDVDMuxerEventsMembers[] = {
    EventMember("OnFinalizeCell", md::OnFinalizeCell, {{"VOBID", VT_I4}, {"CELLID", VT_I4}}),
};

// ---- demultiplexers -------------------------------------------------------------------------
namespace dd = demux_dispid;

// The ids come from demux_dispid, so SendData and ReceiveData here are separate from the
// multiplexer operations of the same name, and their parameters are ordered differently too.
// StreamPresent and the ByID lookups are bound as methods, not property gets; a method may also
// answer a result through its last parameter.
constexpr TMemberInfo kDemuxerTemplateMembers[] = {
    Member<&IQELDemuxerTemplate::Restart>("Restart", dd::Restart, kMethod, {}),
    Member<&IQELDemuxerTemplate::Clear>("Clear", dd::Clear, kMethod, {}),
    Member<&IQELDemuxerTemplate::ClearStream>("ClearStream", dd::ClearStream, kMethod, {{"StreamID", VT_UI2}}),
    Member<&IQELDemuxerTemplate::SendData>("SendData", dd::SendData, kMethod,
                                           {{"pData", VT_UNKNOWN}, {"pNewStreamsCount", VT_I4}}),
    Member<&IQELDemuxerTemplate::ReceiveData>("ReceiveData", dd::ReceiveData, kMethod,
                                              {{"StreamID", VT_UI2}, {"pData", VT_UNKNOWN}}),
    Member<&IQELDemuxerTemplate::get_StreamsCount>("StreamsCount", dd::StreamsCount, kGet, {{"pVal", VT_I4}}),
    Member<&IQELDemuxerTemplate::StreamIDGetAt>("StreamIDGetAt", dd::StreamIDGetAt, kMethod,
                                                {{"Index", VT_I4}, {"pVal", VT_UI2}}),
    Member<&IQELDemuxerTemplate::StreamPresent>("StreamPresent", dd::StreamPresent, kMethod,
                                                {{"StreamID", VT_UI2}, {"pVal", VT_BOOL}}),
    Member<&IQELDemuxerTemplate::StreamMediaTypeByID>("StreamMediaTypeByID", dd::StreamMediaTypeByID, kMethod,
                                                      {{"StreamID", VT_UI2}, {"pVal", VT_I4}}),
    Member<&IQELDemuxerTemplate::StreamSettingByID>("StreamSettingByID", dd::StreamSettingByID, kMethod,
                                                    {{"StreamID", VT_UI2}, {"pVal", VT_UNKNOWN}}),
    QELPS_STREAM_PROPERTY(IQELDemuxerTemplate, StreamEnabled, dd::StreamEnabled, VT_BOOL),
};

// Duration goes in by value: the binding accepts an out-pointer in last place only, so a double*
// in the middle would fail to compile against VT_R8.
constexpr TMemberInfo kPSDemuxerMembers[] = {
    QELPS_PROPERTY(IQELPSDemuxer, SearchState, dd::SearchState, VT_I4),
    QELPS_PROPERTY(IQELPSDemuxer, AutoCorrect, dd::AutoCorrect, VT_BOOL),
    Member<&IQELPSDemuxer::ReceiveAudio>("ReceiveAudio", dd::ReceiveAudio, kMethod,
                                         {{"StreamID", VT_UI2}, {"Duration", VT_R8}, {"pData", VT_UNKNOWN}}),
    Member<&IQELPSDemuxer::get_SystemTime>("SystemTime", dd::SystemTime, kGet, {{"pVal", VT_R8}}),
};

// IQELm2vDemuxer and IQELPSDemuxer are siblings under IQELDemuxerTemplate, so the two properties
// they share by name and id need rows in both tables, each bound to its own interface.
constexpr TMemberInfo kM2vDemuxerMembers[] = {
    QELPS_PROPERTY(IQELm2vDemuxer, SearchState, dd::SearchState, VT_I4),
    QELPS_PROPERTY(IQELm2vDemuxer, AutoCorrect, dd::AutoCorrect, VT_BOOL),
};

// VT_UI4 requires a uint32_t; VT_I4 would be rejected at compile time. The name parameter is
// spelled aParamName here but ParamName in the multiplexer tables, and these strings are the names
// the library describes.
constexpr TMemberInfo kPSDemuxerExMembers[] = {
    Member<&IQELPSDemuxerEx::GetStreamParams>("GetStreamParams", dd::GetStreamParams, kMethod,
                                              {{"aStreamID", VT_UI2}, {"aData", VT_UI4}}),
    Member<&IQELPSDemuxerEx::SetStreamParams>("SetStreamParams", dd::SetStreamParams, kMethod,
                                              {{"aStreamID", VT_UI2}, {"aData", VT_UI4}}),
    Member<&IQELPSDemuxerEx::SetAdditionalParam>("SetAdditionalParam", dd::SetAdditionalParam, kMethod,
                                                 {{"aParamName", VT_BSTR}, {"ParamValue", VT_VARIANT}}),
    Member<&IQELPSDemuxerEx::GetAdditionalParam>("GetAdditionalParam", dd::GetAdditionalParam, kMethod,
                                                 {{"aParamName", VT_BSTR}, {"ParamValue", VT_VARIANT}}),
};

#undef QELPS_STREAM_PROPERTY

}  // namespace

// ---- interfaces -----------------------------------------------------------------------------
extern const TInterfaceInfo kIQELMuxerTemplate{"IQELMuxerTemplate", &IID_IQELMuxerTemplate, nullptr, true,
                                               kMuxerTemplateMembers};
// The base pointer must mirror the C++ inheritance, since it is how inherited rows are found for a
// TLateBound entry with withBases set.
extern const TInterfaceInfo kIQELPSMuxer{"IQELPSMuxer", &IID_IQELPSMuxer, &kIQELMuxerTemplate, true, kPSMuxerMembers};
// Completes the longest chain: IQELDVDMuxer, IQELPSMuxer, IQELMuxerTemplate, then null.
extern const TInterfaceInfo kIQELDVDMuxer{"IQELDVDMuxer", &IID_IQELDVDMuxer, &kIQELPSMuxer, true, kDVDMuxerMembers};
// A null base means no other description leads here, so a class has to list this interface itself.
extern const TInterfaceInfo kIQELPSMuxerParams{"IQELPSMuxerParams", &IID_IQELPSMuxerParams, nullptr, true,
                                               kPSMuxerParamsMembers};
extern const TInterfaceInfo kIQELDVDMuxerParams{"IQELDVDMuxerParams", &IID_IQELDVDMuxerParams, nullptr, true,
                                                kDVDMuxerParamsMembers};
// With dual false this is a dispatch-only interface, matching its rows, which have no thunk to
// call.
extern const TInterfaceInfo k_IQELDVDMuxerEvents{"_IQELDVDMuxerEvents", &IID__IQELDVDMuxerEvents, nullptr, false,
                                                 kDVDMuxerEventsMembers};
extern const TInterfaceInfo kIQELDemuxerTemplate{"IQELDemuxerTemplate", &IID_IQELDemuxerTemplate, nullptr, true,
                                                 kDemuxerTemplateMembers};
extern const TInterfaceInfo kIQELPSDemuxer{"IQELPSDemuxer", &IID_IQELPSDemuxer, &kIQELDemuxerTemplate, true,
                                           kPSDemuxerMembers};
extern const TInterfaceInfo kIQELm2vDemuxer{"IQELm2vDemuxer", &IID_IQELm2vDemuxer, &kIQELDemuxerTemplate, true,
                                            kM2vDemuxerMembers};
// Despite its name it does not extend IQELPSDemuxer: base is null, so it needs its own entries in
// the class tables below.
extern const TInterfaceInfo kIQELPSDemuxerEx{"IQELPSDemuxerEx", &IID_IQELPSDemuxerEx, nullptr, true,
                                             kPSDemuxerExMembers};

// ---- classes: interfaces implemented (first = default) and what late binding reaches ---------
namespace {
// The default interface has to stay first and carry IMPLTYPEFLAG_FDEFAULT, as both mark it.
constexpr TImplType kPSMuxerImpl[] = {{&kIQELPSMuxer, IMPLTYPEFLAG_FDEFAULT},
                                      {&kIQELMuxerTemplate, 0},
                                      {&kIQELPSMuxerParams, 0}};
// The true flag brings in the IQELMuxerTemplate rows through the base, which is why that interface
// has no entry of its own.
constexpr TLateBound kPSMuxerLate[] = {{&kIQELPSMuxer, true}, {&kIQELPSMuxerParams, false}};

// Two entries are marked as default without conflict: one is the default interface the class
// implements, the other, with IMPLTYPEFLAG_FSOURCE, the default one it calls out on.
constexpr TImplType kDVDMuxerImpl[] = {{&kIQELDVDMuxer, IMPLTYPEFLAG_FDEFAULT},
                                       {&kIQELPSMuxer, 0},
                                       {&kIQELMuxerTemplate, 0},
                                       {&kIQELPSMuxerParams, 0},
                                       {&kIQELDVDMuxerParams, 0},
                                       {&k_IQELDVDMuxerEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
// The first entry covers three member tables through its bases. The event interface is left out
// because its rows cannot be invoked.
constexpr TLateBound kDVDMuxerLate[] = {
    {&kIQELDVDMuxer, true}, {&kIQELPSMuxerParams, false}, {&kIQELDVDMuxerParams, false}};

constexpr TImplType kM2vDemuxerImpl[] = {{&kIQELm2vDemuxer, IMPLTYPEFLAG_FDEFAULT}, {&kIQELDemuxerTemplate, 0}};
// With withBases false only SearchState and AutoCorrect are reached late bound; inherited
// operations such as Restart are not, although the class implements their interface.
constexpr TLateBound kM2vDemuxerLate[] = {{&kIQELm2vDemuxer, false}};

constexpr TImplType kPSDemuxerImpl[] = {
    {&kIQELPSDemuxer, IMPLTYPEFLAG_FDEFAULT}, {&kIQELDemuxerTemplate, 0}, {&kIQELPSDemuxerEx, 0}};
// Again only the interfaces' own rows count, so the IQELDemuxerTemplate operations stay outside
// late binding here too.
constexpr TLateBound kPSDemuxerLate[] = {{&kIQELPSDemuxer, false}, {&kIQELPSDemuxerEx, false}};
}  // namespace

extern const TCoClassInfo kCoQELPSMuxer{kPSMuxerImpl, kPSMuxerLate, true, nullptr};
// The source IID has to name the same interface as the IMPLTYPEFLAG_FSOURCE entry in
// kDVDMuxerImpl; nothing checks that the two agree.
extern const TCoClassInfo kCoQELDVDMuxer{kDVDMuxerImpl, kDVDMuxerLate, true, &IID__IQELDVDMuxerEvents};
// False here and for kCoQELPSDemuxer: late binding on the demultiplexers is not resolved through
// the type library, unlike on the multiplexers above.
extern const TCoClassInfo kCoQELm2vDemuxer{kM2vDemuxerImpl, kM2vDemuxerLate, false, nullptr};
extern const TCoClassInfo kCoQELPSDemuxer{kPSDemuxerImpl, kPSDemuxerLate, false, nullptr};

// ---- the library ----------------------------------------------------------------------------
namespace {
// An interface missing from this list is unknown to FindInterfaceInfo even if a class table refers
// to it. Only addresses are stored, so the list can be constexpr although the descriptions are
// not.
constexpr const TInterfaceInfo* kInterfaces[] = {
    &kIQELMuxerTemplate, &kIQELPSMuxer,     &kIQELDVDMuxer,   &kIQELPSMuxerParams, &kIQELDVDMuxerParams,
    &k_IQELDVDMuxerEvents, &kIQELDemuxerTemplate, &kIQELPSDemuxer, &kIQELm2vDemuxer, &kIQELPSDemuxerEx,
    &kIQELDVDPCIPacket, &kIQELDVDDSIPacket, &kIQELDVDRDIPacket, &kIQELDVDHighlightPacket, &kIQELDVDButtonInfo,
};
// The version is held twice, as major 1 and minor 0 and as text in the help string, so both change
// together. 1033 is the locale identifier of US English.
constexpr TTypeLibraryInfo kLibrary{"QELPSCore3", "QELPSCore3 1.0 Type Library", &LIBID_QELPSCore3, 1, 0, 1033,
                                    kInterfaces};
}  // namespace

// The reference is to constant static data: it stays valid for the whole run and the caller frees
// nothing.
const TTypeLibraryInfo& TypeLibrary() noexcept { return kLibrary; }

// Compares identifiers by value, so a copy of an IID is found as well. The result points into the
// static descriptions.
const TInterfaceInfo* FindInterfaceInfo(const IID& iid) noexcept {
  for (const TInterfaceInfo* itf : kLibrary.interfaces)
    if (*itf->iid == iid) return itf;
  // Reached for identifiers outside the list, IDispatch's own among them, so callers must handle
  // null.
  return nullptr;
}

}  // namespace qelps
