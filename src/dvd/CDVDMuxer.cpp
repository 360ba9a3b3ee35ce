#include "dvd/CDVDMuxer.h"

#include <algorithm>
#include <cmath>

#include "esparse/CParser.h"
#include "esparse/ParserFactory.h"
#include "mux/CESStream.h"
#include "mux/CMuxer.h"
#include "mux/MuxPresets.h"
#include "qelps/NavData.h"
#include "qelps/Samples.h"
#include "qelps/Variant.h"
#include "syntax/MPEG12VideoSyntax.h"
#include "syntax/StreamIds.h"

namespace qelps {

namespace {

constexpr int32_t kDvdPreset = 4;
constexpr int32_t kContinuationPreset = 1;
// Held video samples after which a cell ends without waiting for audio.
constexpr size_t kMaxHeldBeforeCellEnd = 20;
constexpr int32_t kFormatMpeg12Video = 0;
constexpr uint8_t kGroupStartCode = StartCodeValue(mpeg12::kGroupStartCode);
constexpr uint8_t kPictureStartCode = 0x00;

// MPEG-1/2 video: a group header before the sample's first picture.
bool GroupHeaderBeforePicture(const uint8_t* p, int32_t size) {
  for (int32_t i = 0; i + 3 < size; ++i) {
    if (p[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    if (p[i + 3] == kGroupStartCode) return true;
    if (p[i + 3] == kPictureStartCode) return false;
  }
  return false;
}

}  // namespace

CDVDMuxer::CDVDMuxer(CMuxer& engine) : nav(engine), mux(engine) {
  mux.navHooks = &nav;
  nav.highlightSource = this;
  Reset(-1);
}

CDVDMuxer::~CDVDMuxer() {
  if (mux.navHooks == &nav) mux.navHooks = nullptr;
}

void CDVDMuxer::MakeCurrent(std::unique_ptr<TCellRecord> cell) {
  nav.vobId = cell->vobId;
  nav.cellId = cell->cellId;
  cells.push_back(std::move(cell));
  currentCell = cells.back().get();
  nav.cellVobus = &currentCell->vobus;
}

void CDVDMuxer::Reset(int32_t preset) {
  const double frames = nav.frameCount;
  const int64_t sector = mux.packCounter;
  const int64_t cellStart = nav.cellStartFrames;
  const uint16_t vob = nav.vobId;
  const uint8_t cell = nav.cellId;
  mux.Reset(kDvdPreset);
  nav.Reset();
  holding = false;
  heldVideo = false;
  nav.cellVobus = nullptr;
  currentCell = nullptr;
  cells.clear();
  heldSamples.clear();
  highlight = nullptr;
  nav.newHighlight = true;
  if (preset == kContinuationPreset) {
    mux.packCounter = sector;
    nav.cellStartFrames = cellStart;
    nav.frameCount = std::trunc(frames);
    nav.vobId = vob;
    nav.cellId = cell;
  }
}

bool CDVDMuxer::StartsGroup(const CESStream& s, IUnknown* sample) {
  RefPtr<ISampleData> data = QueryAs<ISampleData>(sample);
  if (!data) return false;
  if (s.formatCode == kFormatMpeg12Video) {
    int32_t size = 0;
    uint8_t* buffer = nullptr;
    if (Failed(data->get_DataSize(&size)) || Failed(data->get_Buffer(&buffer)) || !buffer) return false;
    return GroupHeaderBeforePicture(buffer, size);
  }
  // Other video formats: the host's picture type says where a group starts.
  RefPtr<ICompressedVideoSample> video = QueryAs<ICompressedVideoSample>(sample);
  int32_t type = 0;
  return video && Succeeded(video->get_PictureType(&type)) && type == kUnitTypeI;
}

void CDVDMuxer::SendData(uint16_t streamId, IUnknown* sample) {
  if (!sample) return;
  if (RefPtr<IQELDVDHighlightPacket> h = QueryAs<IQELDVDHighlightPacket>(sample)) {
    // Read when the next VOBU is completed; produces no output by itself.
    highlight = std::move(h);
    nav.newHighlight = true;
    return;
  }
  if (!holding) {
    FeedHeld();
    mux.SendData(streamId, sample);
    return;
  }
  CESStream* s = mux.FindStream(streamId);
  if (!s) return;
  if (s->IsVideo() && (!heldSamples.empty() || StartsGroup(*s, sample))) {
    heldSamples.emplace_back(streamId, RefPtr<IUnknown>(sample));
    heldVideo = true;
    return;
  }
  mux.SendData(streamId, sample);
}

void CDVDMuxer::FeedHeld() {
  std::vector<std::pair<uint16_t, RefPtr<IUnknown>>> held;
  held.swap(heldSamples);
  for (auto& [id, sample] : held) mux.SendData(id, sample.Get());
}

bool CDVDMuxer::AudioAwaited() const {
  if (heldSamples.size() >= kMaxHeldBeforeCellEnd) return false;
  for (const auto& s : mux.streams) {
    if (s->enabled && s->IsAudio() && !s->mayBeEmpty && s->buffer->queued.empty()) return true;
  }
  return false;
}

void CDVDMuxer::Report(TCellRecord& cell, std::vector<TFinishedCell>& finished) {
  if (cell.reported == cell.vobus.size() && cell.reported != 0) return;
  if (cell.vobus.empty()) return;
  cell.reported = cell.vobus.size();
  finished.push_back({cell.vobId, cell.cellId});
}

void CDVDMuxer::BeginPendingCell(std::vector<TFinishedCell>& finished) {
  TCellRecord* ended = currentCell;
  MakeCurrent(std::move(pendingCell));
  if (ended) Report(*ended, finished);
}

HRESULT CDVDMuxer::ReceiveData(int32_t mode, ISampleData** out, std::vector<TFinishedCell>& finished) {
  if (out) *out = nullptr;
  if (!currentCell) return S_OK;
  const bool endOfInput = (mode & kModeEndOfInput) != 0;
  bool cellEnds = false;
  // Before the multiplexer has started no VOBU exists yet: the cell change waits for the first
  // group after the start (holding that group back now would keep the start from happening).
  if (((mode & kModeSectionEnd) || pendingCell) && mux.started) {
    holding = true;
    // The cell cannot end before the first video sample of the next one has arrived.
    if (heldVideo) {
      mux.Multiplex(kModeSectionEnd);
      cellEnds = endOfInput || !AudioAwaited();
    }
  }
  if (cellEnds) {
    const bool vobEnds = !pendingCell || pendingCell->vobId != currentCell->vobId;
    nav.FinishVobus(kFinishCellEnd | (vobEnds && pendingCell ? kFinishVobEnd : 0));
    if (pendingCell) {
      // A new VOB has its own start time.
      if (vobEnds) nav.vobStartPtm = -1;
      BeginPendingCell(finished);
    } else {
      Report(*currentCell, finished);
    }
    holding = false;
    heldVideo = false;
    nav.newHighlight = true;
    nav.cellStartFrames = static_cast<int64_t>(nav.frameCount);
    // The held group opens the new cell.
    FeedHeld();
  }
  if (!cellEnds || endOfInput) {
    mux.Multiplex(mode & kModeEndOfInput);
    nav.FinishVobus(mode & kModeEndOfInput);
  }
  if (endOfInput) {
    // Whatever is held now has no cell to go to: it is kept for a cell added later.
    Report(*currentCell, finished);
    holding = !heldSamples.empty();
    heldVideo = holding;
    nav.newHighlight = true;
  }
  return nav.TakeOutput(out);
}

void CDVDMuxer::CellAdd(int32_t vobId, int32_t cellId) {
  if (!pendingCell) pendingCell = std::make_unique<TCellRecord>();
  pendingCell->vobId = static_cast<uint16_t>(vobId);
  pendingCell->cellId = static_cast<uint8_t>(cellId);
  if (!currentCell) MakeCurrent(std::move(pendingCell));
}

void CDVDMuxer::SetVobId(int32_t v) {
  nav.vobId = static_cast<uint16_t>(v);
  if (currentCell) currentCell->vobId = nav.vobId;
}

void CDVDMuxer::SetCellId(int32_t v) {
  nav.cellId = static_cast<uint8_t>(v);
  if (currentCell) currentCell->cellId = nav.cellId;
}

void CDVDMuxer::SetShrinkMode(bool on) {
  for (const auto& s : mux.streams) {
    s->shrinkMode = on;
    if (on) {
      if (!s->IsVideo()) s->mayBeEmpty = true;
    } else if (s->streamClass != kStreamClassOther) {
      s->mayBeEmpty = false;
    }
  }
}

const TCellRecord* CDVDMuxer::Cell(int32_t index) const {
  if (index < 0 || index >= CellsCount()) return nullptr;
  return cells[static_cast<size_t>(index)].get();
}

const TVobuRecord* CDVDMuxer::Vobu(int32_t cell, int32_t vobu) const {
  const TCellRecord* c = Cell(cell);
  if (!c || vobu < 0 || static_cast<size_t>(vobu) >= c->vobus.size()) return nullptr;
  return &c->vobus[static_cast<size_t>(vobu)];
}

bool CDVDMuxer::ReadHighlight(THighlightValues& out) {
  IQELDVDHighlightPacket* h = highlight.Get();
  if (!h) return false;
  out = {};
  h->get_HighlightStatus(&out.status);
  h->get_HighlightStartPTS(&out.startPtm);
  h->get_HighlightEndPTS(&out.endPtm);
  h->get_ButtonSelectionEndPTS(&out.selectionEndPtm);
  h->get_ButtonsGroupCount(&out.groupCount);
  for (int32_t g = 0; g < kHighlightGroups; ++g) h->ButtonGroupTypeGetAt(g, &out.groupTypes[static_cast<size_t>(g)]);
  h->get_StartButtonNumber(&out.startButton);
  h->get_ButtonsCount(&out.buttonCount);
  h->get_NumSelectedButtonsCount(&out.numericButtons);
  h->get_ForceSelectButtonNumber(&out.forceSelect);
  h->get_ForceActionButtonNumber(&out.forceAction);
  for (int32_t t = 0; t < kHighlightColorTables; ++t) {
    for (int32_t v = 0; v < kNavColorValues; ++v) {
      const auto g = static_cast<size_t>(t);
      const auto k = static_cast<size_t>(v);
      h->GetSelectionColor(t, v, &out.selectionColor[g][k]);
      h->GetSelectionContr(t, v, &out.selectionContrast[g][k]);
      h->GetActionColor(t, v, &out.actionColor[g][k]);
      h->GetActionContr(t, v, &out.actionContrast[g][k]);
    }
  }
  // With two or three groups the entries split into halves or thirds, group g's buttons
  // starting at entry g x 18 or g x 12; each entry takes the button object of its own number,
  // and one without an object stays empty instead of moving the later ones up.
  const int32_t groups = std::clamp(out.groupCount & 3, 1, 3);
  const int32_t perGroup = kHighlightButtons / groups;
  // Players read as many entries as the count says: it is kept to the entries a group has.
  const int32_t used = std::clamp(out.buttonCount, 0, perGroup);
  out.buttonCount = used;
  for (int32_t g = 0; g < groups; ++g) {
    for (int32_t i = 0; i < used; ++i) {
      const int32_t entry = g * perGroup + i;
      RefPtr<IQELDVDButtonInfo> b;
      if (Failed(h->ButtonInfoGetAt(entry, b.Out())) || !b) continue;
      THighlightButton& e = out.buttons[static_cast<size_t>(entry)];
      // Colour table 1 and no automatic action, whatever the object holds.
      e.colorTable = 1;
      e.autoAction = false;
      b->get_StartX(&e.startX);
      b->get_EndX(&e.endX);
      b->get_StartY(&e.startY);
      b->get_EndY(&e.endY);
      b->get_Up(&e.up);
      b->get_Down(&e.down);
      b->get_Left(&e.left);
      b->get_Right(&e.right);
      SAFEARRAY* command = nullptr;
      if (Succeeded(b->get_VMCommand(&command)) && command) {
        // A shorter command is zero-filled to its 8 bytes.
        const uint32_t n = std::min<uint32_t>(SafeArrayCount(command), kNavCommandSize);
        const auto* bytes = static_cast<const uint8_t*>(command->pvData);
        if (bytes) std::copy_n(bytes, n, e.command.begin());
        SafeArrayDestroy(command);
      }
    }
  }
  return true;
}

}  // namespace qelps
