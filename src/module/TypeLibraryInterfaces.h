/*
 * Gives the interface and class descriptions external linkage, which const objects at namespace
 * scope lack by default, so tables in different sources can point at the same objects. Interfaces
 * refer to their base by address, and classes refer to their interfaces the same way.
 */
#pragma once
// The interface and class descriptions of the type library (defined in TypeLibraryData.cpp).

#include "module/TypeLibrary.h"

namespace qelps {

extern const TInterfaceInfo kIQELMuxerTemplate;
extern const TInterfaceInfo kIQELPSMuxer;
extern const TInterfaceInfo kIQELDVDMuxer;
extern const TInterfaceInfo kIQELPSMuxerParams;
extern const TInterfaceInfo kIQELDVDMuxerParams;
extern const TInterfaceInfo k_IQELDVDMuxerEvents;
extern const TInterfaceInfo kIQELDemuxerTemplate;
extern const TInterfaceInfo kIQELPSDemuxer;
extern const TInterfaceInfo kIQELm2vDemuxer;
extern const TInterfaceInfo kIQELPSDemuxerEx;
extern const TInterfaceInfo kIQELDVDPCIPacket;
extern const TInterfaceInfo kIQELDVDHighlightPacket;
extern const TInterfaceInfo kIQELDVDButtonInfo;
extern const TInterfaceInfo kIQELDVDDSIPacket;
extern const TInterfaceInfo kIQELDVDRDIPacket;

// Class descriptions carry no name or class identifier, so whoever uses one has to supply that
// pairing.
extern const TCoClassInfo kCoQELPSMuxer;
extern const TCoClassInfo kCoQELDVDMuxer;
extern const TCoClassInfo kCoQELm2vDemuxer;
extern const TCoClassInfo kCoQELPSDemuxer;
extern const TCoClassInfo kCoQELDVDPCIPacket;
extern const TCoClassInfo kCoQELDVDHighlightPacket;
extern const TCoClassInfo kCoQELDVDButtonInfo;
extern const TCoClassInfo kCoQELDVDDSIPacket;
extern const TCoClassInfo kCoQELDVDRDIPacket;

}  // namespace qelps
