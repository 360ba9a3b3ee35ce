#pragma once
// Drives a demultiplexer over a whole file: the program stream demultiplexer for program
// streams and VOBs, the raw video demultiplexer for MPEG-1/2 video elementary streams. Every
// frame the library hands out is passed to the caller in the order the library hands it out
// per stream.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Com.h"
#include "FileIO.h"
#include "syntax/CPackScanner.h"
#include "StreamIds.h"
#include "qelps/Demuxer.h"
#include "qelps/Samples.h"

namespace qelps::tool {

class Progress;

struct Frame {
  uint16_t streamId = 0;
  StreamKind kind = StreamKind::kOther;
  uint64_t index = 0;            // per stream, from 0
  const uint8_t* data = nullptr;  // the frame bytes (for audio: behind the format block)
  size_t size = 0;
  bool hasTime = false;
  double timeMs = 0;
  double durationMs = 0;
  int pictureType = 0;                  // video: 1 I, 2 P, 3 B
  const uint8_t* formatBlock = nullptr;  // audio: 18 bytes + extra
  size_t formatSize = 0;
  bool discontinuity = false;
  IUnknown* object = nullptr;  // the media sample itself, valid during the callback
};

// MPEG-4 video shares the video stream ids with MPEG-1/2: its samples say which it is.
bool IsMpeg4Video(IUnknown* sample);

struct NavPacket {
  uint16_t streamId = 0;
  StreamKind kind = StreamKind::kOther;
  uint64_t index = 0;
  IUnknown* object = nullptr;  // CQELDVDPCIPacket, CQELDVDDSIPacket or CQELDVDRDIPacket
};

using FrameHandler = std::function<void(const Frame&)>;
using NavHandler = std::function<void(const NavPacket&)>;
// Called after each piece of input has been fed and its frames handed out.
using ChunkHandler = std::function<void(uint64_t bytesFed)>;

class DemuxSession {
 public:
  // Opens the file ("-" is standard input; fails naming it) and picks the demultiplexer by its
  // first bytes.
  explicit DemuxSession(const std::string& path);
  // The same for an input opened by the caller (a DVD title read as one run of sectors).
  explicit DemuxSession(std::unique_ptr<InputFile> input);
  // A program stream demultiplexer fed by the caller (Feed, End); `name` is used in messages.
  // It counts no packs (Packs stays empty).
  struct FedByCaller {};
  DemuxSession(const std::string& name, FedByCaller);

  // Only these streams are handed out (empty: all); the others are disabled in the library.
  void Select(const std::set<uint16_t>& ids) { selected_ = ids; }

  // Feeds the whole file, then the end of input, handing out every frame. Fails when no stream
  // was found.
  void Run(const FrameHandler& onFrame, const NavHandler& onNav, Progress* progress,
           const ChunkHandler& onChunk = nullptr);
  // One piece of input, and every frame it completes.
  void Feed(const uint8_t* data, size_t size, const FrameHandler& onFrame, const NavHandler& onNav);
  // The same with a sample that already holds the piece (handed on as it is).
  void Feed(ComPtr<ISampleData> sample, const uint8_t* data, size_t size, const FrameHandler& onFrame,
            const NavHandler& onNav) {
    if (size) SendPiece(std::move(sample), data, size, onFrame, onNav);
  }
  // The end of input, and the frames it completes.
  void End(const FrameHandler& onFrame, const NavHandler& onNav);
  // The input (a file session only).
  const InputFile& Input() const { return *input_; }

  bool IsElementary() const { return elementary_; }
  // As given ("-" for standard input), and as named in messages.
  const std::string& Path() const { return path_; }
  const std::string& Name() const { return name_; }
  // 0 when not known (a pipe).
  uint64_t FileSize() const { return fileSize_; }
  const TPackStats& Packs() const { return packs_.Stats(); }
  // Streams in the order the library found them.
  const std::vector<uint16_t>& Streams() const { return streams_; }
  // The stream's format description object from the library (may be empty).
  ComPtr<IUnknown> Setting(uint16_t id) const;
  bool Wanted(uint16_t id) const {
    return !skipped_.count(id) && (selected_.empty() || selected_.count(id) != 0);
  }

 private:
  void Discover();
  void Drain(const FrameHandler& onFrame, const NavHandler& onNav);
  bool TakeOne(uint16_t id, const FrameHandler& onFrame, const NavHandler& onNav);
  void SendPiece(ComPtr<ISampleData> sample, const uint8_t* data, size_t size, const FrameHandler& onFrame,
                 const NavHandler& onNav);

  std::string path_, name_;
  std::unique_ptr<InputFile> input_;
  std::vector<uint8_t> head_;  // read to choose the demultiplexer, fed first
  uint64_t fileSize_ = 0;
  bool elementary_ = false;
  ComPtr<IQELPSDemuxer> ps_;
  ComPtr<IQELm2vDemuxer> m2v_;
  IQELDemuxerTemplate* demuxer_ = nullptr;
  CPackScanner packs_;
  bool countPacks_ = true;
  bool packsAhead_ = false;  // the reading thread walks the packs
  std::set<uint16_t> selected_;
  std::vector<uint16_t> streams_;
  std::vector<uint64_t> counts_;  // frames handed out, parallel to streams_
  std::set<uint16_t> skipped_;    // streams the library cannot hand out
  bool navUnreadable_ = false;
};

// A new SampleData object with room for `size` bytes; `buffer` receives where they go. Set the
// data size when fewer are filled.
ComPtr<ISampleData> NewSample(const std::string& file, size_t size, uint8_t** buffer);

// Wraps bytes into a new SampleData object (with a time when `timeMs` >= 0).
ComPtr<ISampleData> MakeSample(const std::string& file, const uint8_t* prefix, size_t prefixSize, const uint8_t* data,
                               size_t size, double timeMs = -1.0);

}  // namespace qelps::tool
