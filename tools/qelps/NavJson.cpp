/*
 * Turns one navigation packet into a JSON object by calling the getters of the library object it
 * carries. NavToJson writes three identifying keys, finds the packet's interface by query and
 * moves the started object into the matching builder, which appends the properties. The builders
 * share small helpers for scalars, indexed properties, flags and byte arrays. Keys appear in the
 * order of the assignments, because ordered_json keeps insertion order, so moving a line changes
 * the output.
 */
#include "NavJson.h"

#include <cstdio>
#include <string>

#include "qelps/NavData.h"

namespace qelps::tool {

namespace {

using Json = nlohmann::ordered_json;

// An owned byte array as lowercase hex; null for an empty property.
Json Hex(SAFEARRAY* a) {
  // Takes over the array and destroys it below, so callers must not use the pointer afterwards. A
  // null pointer gives JSON null, while an array without elements gives an empty string.
  if (!a) return nullptr;
  std::string s;
  // Room for two digits and the terminating zero snprintf writes. %02x keeps leading zeros, so the
  // bytes 0x0a and 0xff become "0aff".
  char two[3];
  const uint32_t n = SafeArrayCount(a);
  for (uint32_t k = 0; k < n; ++k) {
    std::snprintf(two, sizeof two, "%02x", static_cast<const uint8_t*>(a->pvData)[k]);
    s += two;
  }
  SafeArrayDestroy(a);
  return s;
}

// Both the interface and the value type are deduced from the getter, so one template serves
// integers of different widths and floating-point properties. The value starts at zero, which is
// what appears if the getter writes nothing.
template <class I, class T>
Json Get(I* object, HRESULT (I::*getter)(T*)) {
  T v{};
  (object->*getter)(&v);
  return v;
}

// Calls the getter for indexes 0 to count - 1 and keeps each result at its own index. The value is
// declared inside the loop, so an index for which nothing is written shows zero, not its
// neighbour's value.
template <class I, class T>
Json Indexed(I* object, HRESULT (I::*getter)(int32_t, T*), int32_t count) {
  Json a = Json::array();
  for (int32_t k = 0; k < count; ++k) {
    T v{};
    (object->*getter)(k, &v);
    a.push_back(v);
  }
  return a;
}

// VARIANT_TRUE is -1, so a flag read through Get would appear as a number; this makes it a JSON
// true or false.
Json Bool(VARIANT_BOOL b) { return b != VARIANT_FALSE; }

// Two properties bypass Get: the flag needs Bool, and the command is an array that Hex must
// convert and free. cmd starts as null, so a button without a command gives JSON null.
Json ButtonJson(IQELDVDButtonInfo* b) {
  Json j;
  VARIANT_BOOL flag = 0;
  SAFEARRAY* cmd = nullptr;
  j["ColorTable"] = Get(b, &IQELDVDButtonInfo::get_ColorTable);
  j["StartX"] = Get(b, &IQELDVDButtonInfo::get_StartX);
  j["EndX"] = Get(b, &IQELDVDButtonInfo::get_EndX);
  j["StartY"] = Get(b, &IQELDVDButtonInfo::get_StartY);
  j["EndY"] = Get(b, &IQELDVDButtonInfo::get_EndY);
  b->get_AutoAction(&flag);
  j["AutoAction"] = Bool(flag);
  j["Up"] = Get(b, &IQELDVDButtonInfo::get_Up);
  j["Down"] = Get(b, &IQELDVDButtonInfo::get_Down);
  j["Left"] = Get(b, &IQELDVDButtonInfo::get_Left);
  j["Right"] = Get(b, &IQELDVDButtonInfo::get_Right);
  b->get_VMCommand(&cmd);
  j["VMCommand"] = Hex(cmd);
  return j;
}

Json HighlightJson(IQELDVDHighlightPacket* h) {
  using H = IQELDVDHighlightPacket;
  Json j;
  j["HighlightStatus"] = Get(h, &H::get_HighlightStatus);
  j["HighlightStartPTS"] = Get(h, &H::get_HighlightStartPTS);
  j["HighlightEndPTS"] = Get(h, &H::get_HighlightEndPTS);
  j["ButtonSelectionEndPTS"] = Get(h, &H::get_ButtonSelectionEndPTS);
  j["StartButtonNumber"] = Get(h, &H::get_StartButtonNumber);
  j["ButtonsCount"] = Get(h, &H::get_ButtonsCount);
  j["NumSelectedButtonsCount"] = Get(h, &H::get_NumSelectedButtonsCount);
  j["ForceSelectButtonNumber"] = Get(h, &H::get_ForceSelectButtonNumber);
  j["ForceActionButtonNumber"] = Get(h, &H::get_ForceActionButtonNumber);
  // The four getters share one signature, so a table of names and member pointers lets one loop
  // read them. A further property of this shape needs just another row.
  const struct {
    const char* name;
    HRESULT (H::*get)(int32_t, int32_t, int32_t*);
  } colors[] = {{"SelectionColor", &H::GetSelectionColor},
                {"SelectionContr", &H::GetSelectionContr},
                {"ActionColor", &H::GetActionColor},
                {"ActionContr", &H::GetActionContr}};
  for (const auto& c : colors) {
    Json tables = Json::array();
    // The first index chooses the color table and the second the value within it, so the result is
    // an array of arrays: element [1][2] is value 2 of table 1.
    for (int32_t g = 0; g < kNavColorTables; ++g) {
      Json values = Json::array();
      for (int32_t t = 0; t < kNavColorValues; ++t) {
        int32_t v = 0;
        (h->*c.get)(g, t, &v);
        values.push_back(v);
      }
      tables.push_back(values);
    }
    j[c.name] = tables;
  }
  j["ButtonsGroupCount"] = Get(h, &H::get_ButtonsGroupCount);
  j["ButtonGroupType"] = Indexed(h, &H::ButtonGroupTypeGetAt, kNavButtonGroups);
  Json buttons = Json::array();
  for (int32_t k = 0; k < kNavButtons; ++k) {
    // Declared inside the loop so that each button object is released before the next is fetched.
    ComPtr<IQELDVDButtonInfo> b;
    h->ButtonInfoGetAt(k, b.Out());
    // A missing button is written as null instead of being skipped, so array positions keep
    // matching button indexes.
    buttons.push_back(b ? ButtonJson(b.Get()) : Json(nullptr));
  }
  j["Buttons"] = buttons;
  return j;
}

// Takes the started object by value and returns it, so the identifying keys stay in front and the
// caller can move it in without a copy.
Json PciJson(IQELDVDPCIPacket* p, Json j) {
  using P = IQELDVDPCIPacket;
  j["LBA"] = Get(p, &P::get_LBA);
  j["APSFlags"] = Get(p, &P::get_APSFlags);
  j["UserOperationsFlags"] = Get(p, &P::get_UserOperationsFlags);
  j["VOBUStartPTS"] = Get(p, &P::get_VOBUStartPTS);
  j["VOBUEndPTS"] = Get(p, &P::get_VOBUEndPTS);
  j["VOBUEndSeqPTS"] = Get(p, &P::get_VOBUEndSeqPTS);
  j["CellTime"] = Get(p, &P::get_CellTime);
  // Indexed properties need their count from the caller, because the getters take an index but do
  // not report how many there are. The kNav constants supply it.
  j["NonSeamlessAngleRelativeOffset"] = Indexed(p, &P::GetNonSeamlessAngleRelativeOffset, kNavAngles);
  ComPtr<IQELDVDHighlightPacket> h;
  p->GetDVDHighlightPacket(h.Out());
  // The key is written even when the packet has no highlight object, with null as its value, so
  // readers can rely on its presence.
  j["Highlight"] = h ? HighlightJson(h.Get()) : Json(nullptr);
  return j;
}

// Works like PciJson, with mostly scalar properties. Several array getters are also named get_,
// but they take an index first and therefore go through Indexed; Get would not compile with them.
Json DsiJson(IQELDVDDSIPacket* d, Json j) {
  using D = IQELDVDDSIPacket;
  j["SCR"] = Get(d, &D::get_SCR);
  j["LBA"] = Get(d, &D::get_LBA);
  j["VOBUSize"] = Get(d, &D::get_VOBUSize);
  j["Ref1EndBlock"] = Get(d, &D::get_Ref1EndBlock);
  j["Ref2EndBlock"] = Get(d, &D::get_Ref2EndBlock);
  j["Ref3EndBlock"] = Get(d, &D::get_Ref3EndBlock);
  j["VOBNumber"] = Get(d, &D::get_VOBNumber);
  j["CELLNumber"] = Get(d, &D::get_CELLNumber);
  j["CellTime"] = Get(d, &D::get_CellTime);
  j["InterleavedUnitFlag"] = Get(d, &D::get_InterleavedUnitFlag);
  j["ILVUSize"] = Get(d, &D::get_ILVUSize);
  j["ILVUNextOffset"] = Get(d, &D::get_ILVUNextOffset);
  j["ILVUNextSize"] = Get(d, &D::get_ILVUNextSize);
  j["VOBStartPTS"] = Get(d, &D::get_VOBStartPTS);
  j["VOBEndPTS"] = Get(d, &D::get_VOBEndPTS);
  // Array lengths differ by what the index means: audio stream, angle, search step or subpicture
  // stream. A wrong constant here would still compile, but would cut the array short or ask for
  // indexes out of range.
  j["AudioGap1PTS"] = Indexed(d, &D::get_AudioGap1PTS, kNavAudioStreams);
  j["AudioGap2PTS"] = Indexed(d, &D::get_AudioGap2PTS, kNavAudioStreams);
  j["AudioGap1Duration"] = Indexed(d, &D::get_AudioGap1Duration, kNavAudioStreams);
  j["AudioGap2Duration"] = Indexed(d, &D::get_AudioGap2Duration, kNavAudioStreams);
  j["AngleILVUOffset"] = Indexed(d, &D::get_AngleILVUOffset, kNavAngles);
  j["AngleILVUSize"] = Indexed(d, &D::get_AngleILVUSize, kNavAngles);
  j["NextVOBUVideoOffset"] = Get(d, &D::get_NextVOBUVideoOffset);
  j["PrevVOBUVideoOffset"] = Get(d, &D::get_PrevVOBUVideoOffset);
  j["NextVOBUOffset"] = Indexed(d, &D::get_NextVOBUOffset, kNavSearchSteps);
  j["PrevVOBUOffset"] = Indexed(d, &D::get_PrevVOBUOffset, kNavSearchSteps);
  j["NextVOBUPossibleVideo"] = Get(d, &D::get_NextVOBUPossibleVideo);
  j["PrevVOBUPossibleVideo"] = Get(d, &D::get_PrevVOBUPossibleVideo);
  j["VOBUAudioOffset"] = Indexed(d, &D::get_VOBUAudioOffset, kNavAudioStreams);
  j["VOBUSPOffset"] = Indexed(d, &D::get_VOBUSPOffset, kNavSubpictureStreams);
  return j;
}

Json RdiJson(IQELDVDRDIPacket* r, Json j) {
  using R = IQELDVDRDIPacket;
  VARIANT_BOOL flag = 0;
  SAFEARRAY* bytes = nullptr;
  j["VOBUStartPTS"] = Get(r, &R::get_VOBUStartPTS);
  j["VOBUStartPTSExt"] = Get(r, &R::get_VOBUStartPTSExt);
  j["RecordTimeYear"] = Get(r, &R::get_RecordTimeYear);
  j["RecordTimeMonth"] = Get(r, &R::get_RecordTimeMonth);
  j["RecordTimeDay"] = Get(r, &R::get_RecordTimeDay);
  j["RecordTimeHour"] = Get(r, &R::get_RecordTimeHour);
  j["RecordTimeMinute"] = Get(r, &R::get_RecordTimeMinute);
  j["RecordTimeSecond"] = Get(r, &R::get_RecordTimeSecond);
  // These flags share a getter signature and go through Bool, so they appear as true or false,
  // while the mode values further down stay numbers.
  const struct {
    const char* name;
    HRESULT (R::*get)(VARIANT_BOOL*);
  } flags[] = {{"AspectRatioInfoExist", &R::get_AspectRatioInfoExist}, {"SubTitleInfoExist", &R::get_SubTitleInfoExist},
               {"FilmCameraInfoExist", &R::get_FilmCameraInfoExist},   {"SourceInfoExist", &R::get_SourceInfoExist},
               {"APSInfoExist", &R::get_APSInfoExist},                 {"CGMSInfoExist", &R::get_CGMSInfoExist}};
  for (const auto& f : flags) {
    (r->*f.get)(&flag);
    j[f.name] = Bool(flag);
  }
  j["AspectRatioMode"] = Get(r, &R::get_AspectRatioMode);
  j["AspectRatioX"] = Get(r, &R::get_AspectRatioX);
  j["AspectRatioY"] = Get(r, &R::get_AspectRatioY);
  j["SubTitleMode"] = Get(r, &R::get_SubTitleMode);
  j["FilmCameraMode"] = Get(r, &R::get_FilmCameraMode);
  j["CGMSMode"] = Get(r, &R::get_CGMSMode);
  j["APSTBMode"] = Get(r, &R::get_APSTBMode);
  j["SourceMode"] = Get(r, &R::get_SourceMode);
  j["EPNMode"] = Get(r, &R::get_EPNMode);
  r->get_ManufactureID(&bytes);
  // Hex frees this array before the same variable receives the next one, so the two getter and Hex
  // pairs must not be interleaved.
  j["ManufactureID"] = Hex(bytes);
  r->get_ManufactureData(&bytes);
  j["ManufactureData"] = Hex(bytes);
  return j;
}

}  // namespace

nlohmann::ordered_json NavToJson(const NavPacket& packet) {
  Json j;
  j["stream"] = StreamIdText(packet.streamId);
  // Any kind other than PCI and DSI is labelled RDI. The label comes from the packet's kind,
  // whereas the builder below is chosen by the interface the object supports.
  j["type"] = packet.kind == StreamKind::kPci ? "PCI" : packet.kind == StreamKind::kDsi ? "DSI" : "RDI";
  j["index"] = packet.index;
  // A failed query gives an empty pointer and the next interface is tried. j is moved only inside
  // a branch that returns, so it is still intact for the later tests.
  if (auto p = ComPtr<IQELDVDPCIPacket>::Query(packet.object)) return PciJson(p.Get(), std::move(j));
  if (auto d = ComPtr<IQELDVDDSIPacket>::Query(packet.object)) return DsiJson(d.Get(), std::move(j));
  if (auto r = ComPtr<IQELDVDRDIPacket>::Query(packet.object)) return RdiJson(r.Get(), std::move(j));
  // An object with none of the three interfaces still yields its stream, type and index.
  return j;
}

}  // namespace qelps::tool
