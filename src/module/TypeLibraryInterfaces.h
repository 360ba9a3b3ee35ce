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

extern const TCoClassInfo kCoQELPSMuxer;
extern const TCoClassInfo kCoQELDVDMuxer;
extern const TCoClassInfo kCoQELm2vDemuxer;
extern const TCoClassInfo kCoQELPSDemuxer;

}  // namespace qelps
