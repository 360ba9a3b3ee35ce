// A host built against the installed library: creates objects directly and through the
// registry store, and checks a few answers. Prints "ok" and exits 0 when all hold.
// (Kept as .cc: it is built by its own project, not as part of the test programs.)

#include <cstdio>
#include <string>

#include "qelps/AudioFormatBlock.h"
#include "qelps/ComHost.h"
#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Module.h"
#include "qelps/Muxer.h"
#include "qelps/ResultText.h"
#include "qelps/SampleFromBytes.h"
#include "qelps/Version.h"

using namespace qelps;

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "outside host: %s\n", what);
  ++failures;
}

}  // namespace

int main() {
  {
    IQELPSMuxer* muxer = nullptr;
    Check(QelCreateInstance(CLSID_QELPSMuxer, &muxer) == S_OK && muxer, "create the multiplexer");
    if (muxer) {
      int32_t sector = 0;
      Check(muxer->Reset(kMuxPresetMpeg1) == S_OK, "Reset");
      Check(muxer->get_SectorSize(&sector) == S_OK && sector == 2324, "the MPEG-1 preset's sector size");
      Check(DllCanUnloadNow() == S_FALSE, "a live object holds the module");
      muxer->Release();
    }
    {
      // The host layer as installed: smart pointer, typed preset, bytes to sample, result text.
      ComPtr<IQELPSMuxer> held;
      Check(QelCreateInstance(CLSID_QELPSMuxer, held.Out()) == S_OK && held, "create into a ComPtr");
      Check(held && held->Reset(QelValue(EMuxPreset::Dvd)) == S_OK, "Reset with a typed preset");
      const uint8_t bytes[] = {0xFF, 0xFD, 0x90, 0x00};
      ComPtr<ISampleData> sample;
      Check(QelMakeAudioSample(TAudioFormatBlock{}, bytes, 0.0, sample.Out()) == S_OK && sample, "bytes to sample");
      Check(QelResultText(E_POINTER).rfind("E_POINTER (0x80004003)", 0) == 0, "result text");
    }
    Check(DllCanUnloadNow() == S_OK, "no live object");
  }
  // Registration of the installed module, and creation through the store by ProgID.
  Check(DllRegisterServer() == S_OK, "DllRegisterServer");
  CLSID clsid{};
  std::string module;
  Check(QelResolveClass("QELPSCore3.QELPSDemuxer", &clsid, &module) == S_OK, "resolve the ProgID");
  Check(clsid == CLSID_QELPSDemuxer, "the class of the ProgID");
  Check(module.find("libqelpscore3.so") != std::string::npos && module[0] == '/', "the registered module path");
  IQELPSDemuxer* demuxer = nullptr;
  Check(QelCoCreateInstance("QELPSCore3.QELPSDemuxer.1", nullptr, IID_IQELPSDemuxer,
                            reinterpret_cast<void**>(&demuxer)) == S_OK && demuxer,
        "create through the registry store");
  if (demuxer) {
    int32_t streams = -1;
    Check(demuxer->get_StreamsCount(&streams) == S_OK && streams == 0, "a new demultiplexer has no streams");
    demuxer->Release();
  }
  Check(DllUnregisterServer() == S_OK, "DllUnregisterServer");
  Check(QelResolveClass("QELPSCore3.QELPSDemuxer", &clsid, &module) == CO_E_CLASSSTRING, "unregistered");
  if (failures) return 1;
  std::printf("ok %s %s\n", LibraryVersion(), module.c_str());
  return 0;
}
