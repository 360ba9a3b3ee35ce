#pragma once
// Where the DVD extension joins the scheduler while navigation packs are built: every pack
// belongs to a VOBU opened by a navigation pack, so the extension decides which head packets
// may go out now and sees every packet just before it is numbered.

namespace qelps {

class CESStream;
class CPacket;

class INavHooks {
 public:
  // Whether the head packet of stream s may be emitted now. endOfInput: no more data follows.
  virtual bool Admits(const CESStream& s, bool endOfInput) const = 0;
  // Called for the chosen packet just before it takes its pack number. True when a navigation
  // pack was queued ahead of it: that pack took a pack slot, so the clock must move on.
  virtual bool OnEmit(const CESStream& s, CPacket& head) = 0;

 protected:
  ~INavHooks() = default;
};

}  // namespace qelps
